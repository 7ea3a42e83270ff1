// Parses http and https addresses as browsers do (the WHATWG URL Standard, not RFC 3986), keeping
// what the URL guard may show: host, port and path. Addresses of other schemes are not parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::url_guard {

struct HttpUrl {
  // "http" or "https", lowercase.
  std::string scheme;
  // The serialized host (see parse_url_host).
  std::string host;
  // Absent when the address names no port or the scheme's default one.
  std::optional<std::uint16_t> port;
  // The serialized path: starts with "/", dot segments resolved, percent-encoded (ASCII only).
  std::string path;
};

// None when `text` is not an absolute http or https address. As in a browser, leading and
// trailing C0 controls and spaces are ignored and tabs and newlines anywhere are removed; "\" acts
// as "/"; credentials, query and fragment are read past and dropped.
std::optional<HttpUrl> parse_http_url(std::string_view text);

}  // namespace zarvo::url_guard
