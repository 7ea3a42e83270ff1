// Registration of processor backends by name.
#include "app_infra/processing/processor_registry.h"

namespace zarvo {

// The name is copied out before `backend` is moved into the map, because the pointer is no longer
// usable after the move. The `&&` qualifier means chained calls move the map along instead of
// copying it.
ProcessorRegistry ProcessorRegistry::with_backend(
    std::shared_ptr<const ProcessorBackend> backend) && {
  std::string name(backend->processor());
  backends_.insert_or_assign(std::move(name), std::move(backend));
  return std::move(*this);
}

std::shared_ptr<const ProcessorBackend> ProcessorRegistry::find(
    const std::string& processor) const {
  const auto it = backends_.find(processor);
  return it == backends_.end() ? nullptr : it->second;
}

}  // namespace zarvo
