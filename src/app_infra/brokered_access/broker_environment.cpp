// The broker's view of the running process's environment and user database.
#include "app_infra/brokered_access/broker_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zarvo {

namespace {

std::optional<std::string> process_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> process_user_database_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
  // The buffer grows until the record fits; ERANGE is the only reason to try again.
  for (;;) {
    std::vector<char> buffer(size);
    passwd record{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && size < (1u << 20)) {
      size *= 2;
      continue;
    }
    if (rc != 0 || found == nullptr || record.pw_dir == nullptr) return std::nullopt;
    return std::string(record.pw_dir);
  }
}

}  // namespace

BrokerEnvironment BrokerEnvironment::from_current_process() {
  return BrokerEnvironment{process_variable, process_user_database_home};
}

}  // namespace zarvo
