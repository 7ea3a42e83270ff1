// The URL guard: what of a captured page address a client may see. Only the host (with a
// non-default port) and the path of an http or https address are shown; path pieces that look like
// secrets become a fixed marker, and the host and every other piece pass through the redactor.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The redactor's marker for the access-token kind.
inline constexpr std::string_view kUrlGuardRedactionMarker = "[REDACTED_SECRET: ACCESS_TOKEN]";
// At most this many bytes of a path are guarded; the rest is cut and marked.
inline constexpr std::size_t kUrlGuardPathCap = 8192;
inline constexpr std::string_view kUrlGuardLogTarget = "app_infra::brokered_access::url_guard";

// Keyword forms after which a piece of 12 or more characters is replaced by the marker.
inline constexpr std::array<std::string_view, 33> SECRET_PATH_KEYWORDS = {
    "reset",        "resetpassword", "passwordreset", "forgotpassword",
    "forgot",       "verify",        "verifyemail",   "emailverification",
    "verification", "confirm",       "confirmemail",  "confirmaccount",
    "activate",     "activation",    "recover",       "recovery",
    "invite",       "invitation",    "magic",         "magiclink",
    "otp",          "token",         "auth",          "jsessionid",
    "sessionid",    "phpsessid",     "sid",           "session",
    "click",        "login",         "signin",        "share",
    "link"};

// Keyword forms after which an id-shaped piece is a public identifier, handed to the redactor.
inline constexpr std::array<std::string_view, 11> PUBLIC_ID_CONTEXTS = {
    "d", "id", "raw", "blob", "tree", "user", "users", "commit", "commits", "objects", "document"};

// The guarded address: host, ":" and the port when it is not the scheme's default, then the
// guarded path (always starting with "/"). Scheme, credentials, query and fragment are dropped.
// None when `page_address` is not an absolute http or https address.
std::optional<std::string> guard_url(std::string_view page_address);

// Guards a serialized path of at most kUrlGuardPathCap bytes piece by piece and emits one debug
// record with the counts of redacted and passed pieces (never any text of the path).
std::string redact_path(std::string_view path);

// Whether one path piece (percent-decoded first) looks like a secret token.
bool is_backstop_token(std::string_view piece);

// A UUID (8-4-4-4-12 hexadecimal digits), or a non-empty run of hexadecimal digits.
bool is_public_id_shape(std::string_view text);

// The text with everything but ASCII letters and digits removed, lowercased.
std::string normalize_keyword(std::string_view text);

}  // namespace zarvo
