// The URL Standard's basic parser, reduced to an absolute http or https address without a base:
// scheme, authority (credentials skipped, host, port) and path, stopping at the query or
// fragment. The path is kept serialized as it is built, each segment preceded by "/", so that a
// ".." segment drops the last one by cutting the string back to where it started.
#include "app_infra/brokered_access/url_guard/http_url.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app_infra/brokered_access/url_guard/url_host.h"
#include "text/utf8_step.h"

namespace zarvo::url_guard {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
bool is_slash(char c) { return c == '/' || c == '\\'; }
// Ends the authority and the host; "?" and "#" also end the path.
bool ends_authority(char c) { return is_slash(c) || c == '?' || c == '#'; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The path percent-encode set, for ASCII: C0 controls, space, '"', '#', '<', '>', '?', '`', '{',
// '}' and DEL. Every non-ASCII code point is encoded too.
bool in_path_encode_set(unsigned char c) {
  constexpr std::string_view kEncoded = " \"#<>?`{}\x7f";
  return c < 0x20 || kEncoded.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kUpperHex[byte >> 4]);
  out.push_back(kUpperHex[byte & 0xF]);
}

// Appends the path form of the code point at text[i] and returns the index after it. A byte
// sequence that is not well-formed UTF-8 reads as U+FFFD, as it would once decoded to text.
std::size_t append_path_code_point(std::string& out, std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    if (in_path_encode_set(c)) {
      append_encoded_byte(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    return i + 1;
  }
  const text::Utf8Step step = text::utf8_step(text, i);
  if (!step.valid) {
    out += "%EF%BF%BD";
  } else {
    for (std::size_t k = 0; k < step.length; ++k) {
      append_encoded_byte(out, static_cast<unsigned char>(text[i + k]));
    }
  }
  return i + step.length;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

// The path from `p` (just past the authority) to the query, fragment or end, serialized.
std::string parse_path(std::string_view input, std::size_t p) {
  std::string path;
  // Where each kept segment's "/" stands in `path`.
  std::vector<std::size_t> starts;
  if (p < input.size() && is_slash(input[p])) ++p;
  std::size_t segment_start = 0;
  path.push_back('/');
  for (;;) {
    const bool at_end = p >= input.size() || input[p] == '?' || input[p] == '#';
    if (!at_end && !is_slash(input[p])) {
      p = append_path_code_point(path, input, p);
      continue;
    }
    const std::string_view segment = std::string_view(path).substr(segment_start + 1);
    bool dropped = true;
    if (is_double_dot(segment)) {
      path.resize(segment_start);
      if (!starts.empty()) {
        path.resize(starts.back());
        starts.pop_back();
      }
    } else if (is_single_dot(segment)) {
      path.resize(segment_start);
    } else {
      starts.push_back(segment_start);
      dropped = false;
    }
    if (at_end) {
      // A dot segment at the very end leaves an empty last segment ("/a/.." is "/").
      if (dropped) path.push_back('/');
      return path;
    }
    ++p;
    segment_start = path.size();
    path.push_back('/');
  }
}

}  // namespace

std::optional<HttpUrl> parse_http_url(std::string_view text) {
  while (!text.empty() && is_c0_control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_control_or_space(text.back())) text.remove_suffix(1);
  std::string without_breaks;
  std::string_view input = text;
  if (std::any_of(text.begin(), text.end(), is_tab_or_newline)) {
    without_breaks.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(without_breaks),
                 [](char c) { return !is_tab_or_newline(c); });
    input = without_breaks;
  }

  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < input.size() && is_scheme_char(input[i])) ++i;
  if (i == input.size() || input[i] != ':') return std::nullopt;
  HttpUrl url;
  url.scheme.resize(i);
  std::transform(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(i), url.scheme.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  ++i;

  // Any run of "/" and "\" leads to the authority, which ends at the next "/", "\", "?" or "#".
  while (i < input.size() && is_slash(input[i])) ++i;
  std::size_t authority_end = i;
  while (authority_end < input.size() && !ends_authority(input[authority_end])) ++authority_end;

  // Credentials run up to the last "@" and are never read.
  std::size_t host_begin = i;
  const std::size_t at = input.substr(i, authority_end - i).rfind('@');
  if (at != std::string_view::npos) host_begin = i + at + 1;

  // The host ends at a ":" outside brackets.
  std::size_t host_end = host_begin;
  for (bool in_brackets = false; host_end < authority_end; ++host_end) {
    const char c = input[host_end];
    if (c == ':' && !in_brackets) break;
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
  }
  if (host_end == host_begin) return std::nullopt;
  auto host = parse_url_host(input.substr(host_begin, host_end - host_begin));
  if (!host) return std::nullopt;
  url.host = std::move(*host);

  if (host_end < authority_end) {
    // Decimal digits only, any number of leading zeros, at most 65535; may be empty.
    std::uint32_t port = 0;
    for (std::size_t k = host_end + 1; k < authority_end; ++k) {
      if (!is_digit(input[k])) return std::nullopt;
      port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(input[k] - '0'), 65536);
    }
    if (port > 65535) return std::nullopt;
    const std::uint32_t default_port = url.scheme == "http" ? 80 : 443;
    if (host_end + 1 < authority_end && port != default_port) {
      url.port = static_cast<std::uint16_t>(port);
    }
  }

  url.path = parse_path(input, authority_end);
  return url;
}

}  // namespace zarvo::url_guard
