// The filters that drop detector matches which are not secrets: the redactor's own version tags,
// and placeholder values such as "<your-token>", "changeme" or a bare word after a password label.
#pragma once

#include <string_view>

#include "secret_redaction/detectors.h"
#include "secret_redaction/regex_pattern.h"

namespace zarvo::secret_redaction {

// The two filter expressions, built on first use. An expression the engine stops on finds
// nothing, so a match it could not judge is kept.
const RegexPattern& PLACEHOLDER_SECRET_VALUE();
const RegexPattern& NON_SECRET_DIAGNOSTIC_TEXT();

// True when the matched text holds a version tag of the redactor ("secret-redaction-v2", in any
// letter case): such a match is dropped.
bool is_non_secret_diagnostic_match(std::string_view text, const Match& match);

// True when the matched text is a placeholder and the match is dropped: a placeholder expression
// anywhere in it (its `$` being the end of the match), a "password@" credential, or, for a
// PASSWORD match, a value without ":", "=" or an ASCII digit.
bool is_placeholder_match(std::string_view text, const Match& match);

}  // namespace zarvo::secret_redaction
