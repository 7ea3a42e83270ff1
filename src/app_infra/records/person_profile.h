// PersonProfile: a named person of the person_profiles table, with the number of voice samples the
// query counted for them, and its reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo {

struct PersonProfile {
  std::int64_t id = 0;
  std::string display_name;
  std::optional<std::string> notes;
  std::int64_t embedding_count = 0;
  bool is_account_owner = false;
  std::string created_at;
  std::string updated_at;

  bool operator==(const PersonProfile&) const = default;
};

// Reads a profile; is_account_owner is true for any non-zero stored integer.
AppResult<PersonProfile> map_person_profile(const sql::Row& row);

}  // namespace zarvo
