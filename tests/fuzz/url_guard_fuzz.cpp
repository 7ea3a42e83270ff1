// Fuzzes the URL guard. For the raw input and for an address assembled from the input's parts:
// the guarded text is the guarded host (with its port), the guarded path cut to its first 8192
// bytes, and one marker when the path was cut. Unique tokens planted in the credentials, the query
// and the fragment of the assembled address never appear in the guarded text. And two addresses
// whose paths agree in their first 8192 bytes and differ after them are guarded alike. (The host
// and path are compared with Node's URL over a sample of the corpus by scripts/fuzz.)
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/url_guard/http_url.h"
#include "app_infra/brokered_access/url_guard/percent_decode.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"
#include "fuzz/fuzz_check.h"
#include "secret_redaction/redact_text.h"

namespace zarvo {
namespace {

constexpr std::array<std::string_view, 4> kPlanted = {"qzxuser1", "qzxpass2", "qzxquery3",
                                                      "qzxfrag4"};

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Checks the shape of the guarded text; returns it (empty when the address is not shown).
std::string check_shape(const std::string& address) {
  const auto guarded = guard_url(address);
  const auto url = url_guard::parse_http_url(address);
  fuzz::check(guarded.has_value() == url.has_value(),
              "an address is shown exactly when it parses as http(s)", address);
  if (!url) return {};
  std::string host = url->host;
  if (url->port) host += ":" + std::to_string(*url->port);
  const std::string guarded_host = secret_redaction::redact_text(host).text;
  fuzz::check(guarded->starts_with(guarded_host), "the guarded text starts with the guarded host",
              address, *guarded);
  std::string_view rest = std::string_view(*guarded).substr(guarded_host.size());
  const bool cut = url->path.size() > kUrlGuardPathCap;
  if (cut) {
    fuzz::check(rest.ends_with(kUrlGuardRedactionMarker), "a cut path ends in the marker", address,
                *guarded);
    rest.remove_suffix(kUrlGuardRedactionMarker.size());
  }
  fuzz::check(std::ranges::all_of(url->path, [](unsigned char c) { return c < 0x80; }),
              "the serialized path is ASCII", address, url->path);
  const std::size_t kept = cut ? kUrlGuardPathCap : url->path.size();
  fuzz::check(rest == redact_path(std::string_view(url->path).substr(0, kept)),
              "after the host comes the guarded path and nothing else", address, *guarded);
  return *guarded;
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  check_shape(std::string(fuzz::as_text(data, size)));

  FuzzedDataProvider input(data, size);
  constexpr std::array<std::string_view, 6> kSchemes = {"http://", "https://",   "HTTPS://",
                                                        "http:",   "https:\\\\", "hTtP:/"};
  const std::string_view scheme = kSchemes[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
  const std::string host = input.ConsumeRandomLengthString(64);
  const std::string port = input.ConsumeBool() ? ":" + input.ConsumeRandomLengthString(8) : "";
  const std::string path = input.ConsumeRandomLengthString(256);
  const bool check_cap = input.ConsumeBool();
  const auto pad = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string tail = input.ConsumeRandomLengthString(64);

  // The tokens are looked for only where the input could not have written them itself.
  std::string own = url_guard::percent_decode(lowercase(host + port + path));
  std::erase_if(own, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  const bool input_has_token = own.find("qzx") != std::string::npos;
  const std::string address = std::string(scheme) + std::string(kPlanted[0]) + ":" +
                              std::string(kPlanted[1]) + "@" + host + port + "/" + path + "?" +
                              std::string(kPlanted[2]) + "#" + std::string(kPlanted[3]);
  const std::string guarded = lowercase(check_shape(address));
  if (!input_has_token) {
    for (const std::string_view token : kPlanted) {
      fuzz::check(guarded.find(token) == std::string::npos,
                  "no credential, query or fragment text survives", address, guarded);
    }
  }

  // One input in two also pads its path so that it ends near the cap, then gives it two different
  // tails past it. The padding is pieces of 1023 letters, which the guard reads quickly.
  if (!check_cap) return 0;
  std::string padding;
  while (padding.size() < kUrlGuardPathCap) padding += std::string(1023, 'a') + "/";
  padding.resize(kUrlGuardPathCap - std::min(pad, path.size()));
  const std::string head = std::string(scheme) + host + port + "/" + padding + path;
  const std::string first = head + tail, second = head + "/" + std::string(300, 'Z');
  const auto first_url = url_guard::parse_http_url(first);
  const auto second_url = url_guard::parse_http_url(second);
  if (first_url && second_url && first_url->path.size() > kUrlGuardPathCap &&
      second_url->path.size() > kUrlGuardPathCap &&
      first_url->path.compare(0, kUrlGuardPathCap + 1, second_url->path, 0, kUrlGuardPathCap + 1) ==
          0 &&
      first_url->host == second_url->host && first_url->port == second_url->port) {
    fuzz::check(guard_url(first) == guard_url(second),
                "nothing past the first 8192 bytes of the path is looked at", first);
  }
  return 0;
}
