// UTF-8 validity, as the row reader needs it for TEXT columns.
#pragma once

#include <string_view>

namespace zarvo::sql {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zarvo::sql
