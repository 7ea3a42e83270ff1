// The host of an http or https address, read as browsers read it (the WHATWG URL Standard's host
// parser for special schemes): IPv6 in brackets, IDNA-mapped domains and the loose IPv4 forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::url_guard {

// Parses the host text that stands between the credentials and the port, still percent-encoded as
// written. Returns its serialization: an IPv6 address in brackets, in the shortest form with
// lowercase hexadecimal; a dotted IPv4 address; or a lowercase ASCII domain (non-ASCII labels in
// their "xn--" form). None when the text is no valid host.
std::optional<std::string> parse_url_host(std::string_view input);

}  // namespace zarvo::url_guard
