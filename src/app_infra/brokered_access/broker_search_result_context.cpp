// Building the capture context of a brokered result.
#include "app_infra/brokered_access/broker_search_result_context.h"

namespace zarvo {

std::optional<BrokerSearchResultContext> broker_search_result_context(
    std::optional<std::string> app_bundle_id, std::optional<std::string> app_name,
    std::optional<std::string> window_title, std::optional<std::string> guarded_url) {
  // The context is dropped only when all four parts are absent. A present but empty string still
  // yields a context. For example, only a window title gives a context with the other three parts
  // absent.
  if (!app_bundle_id && !app_name && !window_title && !guarded_url) return std::nullopt;
  return BrokerSearchResultContext{std::move(app_bundle_id), std::move(app_name),
                                   std::move(window_title), std::move(guarded_url)};
}

}  // namespace zarvo
