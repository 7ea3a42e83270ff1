// What the broker takes from the process environment: variables by name and the home directory of
// the current user's account. Tests hand in their own values and never touch the real environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct BrokerEnvironment {
  // The raw bytes of an environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The home directory that the system's user database records for the current user id, or
  // nullopt when the lookup fails.
  std::function<std::optional<std::string>()> user_database_home;

  // The running process: getenv and getpwuid_r.
  static BrokerEnvironment from_current_process();
};

}  // namespace zarvo
