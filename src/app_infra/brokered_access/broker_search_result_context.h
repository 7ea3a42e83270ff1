// The capture context of a screen result, a screen interval or an activity's headline frame: the
// app and window it was captured in and the page address that the URL guard let through.
#pragma once

#include <optional>
#include <string>

namespace zarvo {

struct BrokerSearchResultContext {
  std::optional<std::string> app_bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  // Always the URL guard's output, never a stored address: callers guard it first.
  std::optional<std::string> url;

  bool operator==(const BrokerSearchResultContext&) const = default;
};

// The four parts unchanged, or no context at all when every part is absent.
std::optional<BrokerSearchResultContext> broker_search_result_context(
    std::optional<std::string> app_bundle_id, std::optional<std::string> app_name,
    std::optional<std::string> window_title, std::optional<std::string> guarded_url);

}  // namespace zarvo
