// Processor names mapped to shared backends. Built once per opened capture index and held by
// AppInfra; nothing in this program looks a backend up.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "app_infra/processing/processor_backend.h"

namespace zarvo {

class ProcessorRegistry {
 public:
  // Adds the backend under its processor() name and returns the registry so that calls chain; a
  // backend already registered under that name is replaced and released.
  ProcessorRegistry with_backend(std::shared_ptr<const ProcessorBackend> backend) &&;

  // For tests: the backend registered under a name, or nullptr.
  std::shared_ptr<const ProcessorBackend> find(const std::string& processor) const;
  std::size_t size() const { return backends_.size(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<const ProcessorBackend>> backends_;
};

}  // namespace zarvo
