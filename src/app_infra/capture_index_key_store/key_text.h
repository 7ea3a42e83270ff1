// How key texts from the keychain and the security tool are read: bytes decoded as UTF-8 with
// invalid sequences replaced, then trimmed of white space at both ends.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::key_store {

// Decodes `bytes` as UTF-8, putting U+FFFD in place of each maximal invalid subsequence.
std::string decode_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace zarvo::key_store
