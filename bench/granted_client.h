// The client that the process benchmarks run `zarvo` as: "Bench Client", holding a standing grant
// of all retained history in an app configuration directory of the benchmark's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/desktop_app_double.h"
#include "generated_index.h"

namespace zarvo::bench {

inline constexpr const char* kBenchClient = "Bench Client";

// Writes the grant, used now, into `home`/config and returns the program's environment for the
// generated index: ZARVO_APP_CONFIG_DIR, ZARVO_SAVE_DIRECTORY, ZARVO_CAPTURE_INDEX_KEY_DIR, HOME
// and PATH. The grant holds the `recent_days` last days, or all retained history.
inline std::vector<std::string> granted_client_environment(
    const GeneratedIndexConfig& index, const std::filesystem::path& home,
    std::optional<std::uint32_t> recent_days = std::nullopt) {
  const auto config_dir = home / "config";
  testing::DesktopAppDouble app(config_dir);
  testing::AppGrant grant;
  grant.id = "bench-grant";
  grant.label = kBenchClient;
  grant.normalized_label = "bench client";
  grant.recent_days = recent_days;
  grant.created_at_unix_ms = grant.last_used_at_unix_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  app.write_grants({grant});
  return {"ZARVO_APP_CONFIG_DIR=" + config_dir.string(),
          "ZARVO_SAVE_DIRECTORY=" + index.save_dir().string(),
          "ZARVO_CAPTURE_INDEX_KEY_DIR=" + index.key_dir().string(), "HOME=" + home.string(),
          "PATH=/usr/bin:/bin"};
}

}  // namespace zarvo::bench
