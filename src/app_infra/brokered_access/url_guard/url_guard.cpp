// The URL guard's rules. A path is cut at "/" into segments and each segment at "%2F", ";" and "="
// into pieces; since empty segments and empty pieces are both kept as they are and leave the
// previous keyword alone, one scan that treats all four separators alike gives the same result.
// The keyword form of the last non-empty piece decides how the next piece is judged.
#include "app_infra/brokered_access/url_guard/url_guard.h"

#include <algorithm>

#include "app_infra/brokered_access/url_guard/http_url.h"
#include "app_infra/brokered_access/url_guard/percent_decode.h"
#include "capture_runtime/logging.h"
#include "secret_redaction/redact_text.h"
#include "text/utf8_step.h"

namespace zarvo {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_hex_digit(char c) { return url_guard::hex_digit_value(c) >= 0; }

// The characters a token may consist of.
bool is_token_char(char c) {
  constexpr std::string_view kPunctuation = "@!$&'()*+,-.:[]^_~|";
  return is_ascii_alnum(c) || kPunctuation.find(c) != std::string_view::npos;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view keyword) {
  return std::find(list.begin(), list.end(), keyword) != list.end();
}

// Unicode scalar values of UTF-8 text: the bytes that do not continue a sequence.
std::size_t count_characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !text::is_utf8_trail_byte(c); }));
}

void assign_keyword_form(std::string& out, std::string_view text) {
  out.clear();
  for (const char c : text) {
    if (is_ascii_alnum(c)) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
}

// The length of the separator at path[i]: "/", ";" and "=" are one byte, "%2F" (either case)
// three; 0 when none starts there.
std::size_t separator_length(std::string_view path, std::size_t i) {
  const char c = path[i];
  if (c == '/' || c == ';' || c == '=') return 1;
  if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' &&
      (path[i + 2] == 'F' || path[i + 2] == 'f')) {
    return 3;
  }
  return 0;
}

// Parts at "-" that are all non-empty and alphanumeric, at least one only letters: a slug such as
// "getting-started-part2".
bool is_slug(std::string_view text) {
  if (text.find('-') == std::string_view::npos) return false;
  bool any_letters_only = false;
  for (std::size_t start = 0;;) {
    const std::size_t dash = text.find('-', start);
    const std::string_view part =
        text.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ascii_alnum)) return false;
    any_letters_only = any_letters_only || std::all_of(part.begin(), part.end(), is_ascii_letter);
    if (dash == std::string_view::npos) return any_letters_only;
    start = dash + 1;
  }
}

class PathGuard {
 public:
  explicit PathGuard(std::size_t path_size) { out_.reserve(path_size + 32); }

  void guard_piece(std::string_view piece) {
    if (piece.empty()) return;
    bool replace = false;
    if (contains(SECRET_PATH_KEYWORDS, previous_) && count_characters(piece) >= 12) {
      replace = true;
    } else if (contains(PUBLIC_ID_CONTEXTS, previous_) && is_public_id_shape(piece)) {
      replace = false;
    } else {
      replace = is_backstop_token(piece);
    }
    if (replace) {
      out_ += kUrlGuardRedactionMarker;
      ++redacted_;
    } else {
      out_ += secret_redaction::redact_text(piece).text;
      ++passed_;
    }
    assign_keyword_form(previous_, piece);
  }

  void keep(std::string_view separator) { out_ += separator; }

  std::string finish() {
    if (logging::enabled(logging::Level::Debug)) {
      logging::emit(logging::Level::Debug, kUrlGuardLogTarget,
                    "brokered url_guard positional-arming: redacted=" + std::to_string(redacted_) +
                        " passed=" + std::to_string(passed_));
    }
    return std::move(out_);
  }

 private:
  std::string out_;
  // The keyword form of the last non-empty piece; empty before the first, which no list holds.
  std::string previous_;
  std::size_t redacted_ = 0;
  std::size_t passed_ = 0;
};

}  // namespace

std::optional<std::string> guard_url(std::string_view page_address) {
  auto url = url_guard::parse_http_url(page_address);
  if (!url) return std::nullopt;
  std::string host_part = std::move(url->host);
  if (url->port) host_part += ":" + std::to_string(*url->port);
  std::string guarded = secret_redaction::redact_text(host_part).text;

  std::string_view path = url->path;
  const bool over_cap = path.size() > kUrlGuardPathCap;
  if (over_cap) {
    std::size_t cut = kUrlGuardPathCap;
    while (cut > 0 && text::is_utf8_trail_byte(path[cut])) --cut;
    path = path.substr(0, cut);
  }
  guarded += redact_path(path);
  if (over_cap) guarded += kUrlGuardRedactionMarker;
  return guarded;
}

std::string redact_path(std::string_view path) {
  PathGuard guard(path.size());
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t separator = separator_length(path, i);
    if (separator == 0) {
      ++i;
      continue;
    }
    guard.guard_piece(path.substr(piece_start, i - piece_start));
    guard.keep(path.substr(i, separator));
    i += separator;
    piece_start = i;
  }
  guard.guard_piece(path.substr(piece_start));
  return guard.finish();
}

bool is_backstop_token(std::string_view piece) {
  std::string decoded_text;
  std::string_view decoded = piece;
  if (piece.find('%') != std::string_view::npos) {
    decoded_text = url_guard::percent_decode(piece);
    decoded = decoded_text;
  }
  std::string_view body = decoded;
  while (!body.empty() && body.back() == '=') body.remove_suffix(1);
  // Every allowed character is ASCII, and a byte of 0x80 or above belongs to a character (or to an
  // ill-formed sequence read as U+FFFD) that is not, so counting bytes counts the characters of
  // every text that can still pass.
  if (body.size() < 12 || !std::all_of(body.begin(), body.end(), is_token_char)) return false;
  const bool letter = std::any_of(body.begin(), body.end(), is_ascii_letter);
  const bool digit = std::any_of(body.begin(), body.end(), is_ascii_digit);
  const bool lower =
      std::any_of(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool upper =
      std::any_of(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!((letter && digit) || (lower && upper))) return false;
  return !is_slug(decoded) && !is_public_id_shape(decoded);
}

bool is_public_id_shape(std::string_view text) {
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
      text[23] == '-') {
    bool uuid = true;
    for (std::size_t i = 0; i < text.size() && uuid; ++i) {
      uuid = (i == 8 || i == 13 || i == 18 || i == 23) || is_hex_digit(text[i]);
    }
    if (uuid) return true;
  }
  return !text.empty() && std::all_of(text.begin(), text.end(), is_hex_digit);
}

std::string normalize_keyword(std::string_view text) {
  std::string keyword;
  assign_keyword_form(keyword, text);
  return keyword;
}

}  // namespace zarvo
