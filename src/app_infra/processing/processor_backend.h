// The interface of a content processor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/processing/processing_job.h"
#include "app_infra/processing/store/processing_store.h"
#include "app_infra/records/processing_result_draft.h"

namespace zarvo {

class ProcessorBackend {
 public:
  virtual ~ProcessorBackend() = default;

  // The processor name, also the value of processing_results.processor.
  virtual std::string_view processor() const = 0;

  // The job as an operation that does nothing until it is awaited. The store and the job are
  // taken by value (both are cheap handles and texts), so the operation never refers to objects
  // of its caller that may be gone by the time it runs.
  virtual boost::asio::awaitable<AppResult<ProcessingResultDraft>> process(
      ProcessingStore store, ProcessingJob job) const = 0;
};

}  // namespace zarvo
