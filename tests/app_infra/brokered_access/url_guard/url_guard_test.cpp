// The URL guard: which addresses are shown at all, how host and path are normalized, which path
// pieces become the marker, the path cap, and the counts-only log record. The parser's agreement
// with a browser-grade URL parser is checked separately against Node over url_corpus.txt.
#include "app_infra/brokered_access/url_guard/url_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture_runtime/logging.h"

namespace zarvo {
namespace {

const std::string kMarker(kUrlGuardRedactionMarker);

// Tokens are assembled from parts so that this source holds none literally.
const std::string kGithubToken = "gh" + std::string("p_") + "abcdefghijklmnopqrstuvwxyz0123456789";

// Collects every record of the logging facade while alive.
class LogCapture {
 public:
  LogCapture() {
    logging::set_sink([this](const logging::Record& record) {
      records.push_back({record.level, std::string(record.target), std::string(record.message)});
    });
  }
  ~LogCapture() { logging::set_sink({}); }

  struct Line {
    logging::Level level;
    std::string target;
    std::string message;
  };
  std::vector<Line> records;
};

struct Case {
  const char* what;
  std::string input;
  std::optional<std::string> expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(guard_url(c.input), c.expected) << c.what << ": " << c.input;
  }
}

TEST(GuardUrl, ShowsNothingOfAddressesThatAreNotAbsoluteHttpOrHttps) {
  expect_cases({
      {"empty", "", std::nullopt},
      {"only spaces", "   ", std::nullopt},
      {"no scheme", "example.com/account", std::nullopt},
      {"scheme-relative", "//example.com/account", std::nullopt},
      {"ftp", "ftp://example.com/pub/file.txt", std::nullopt},
      {"file", "file:///etc/hosts", std::nullopt},
      {"browser page", "chrome://settings/passwords", std::nullopt},
      {"about", "about:blank", std::nullopt},
      {"script", "javascript:alert(1)", std::nullopt},
      {"scheme that starts with http", "https+x://example.com/", std::nullopt},
      {"no host", "http://", std::nullopt},
      {"credentials but no host", "http://user@/a", std::nullopt},
      {"port but no host", "http://:80/", std::nullopt},
      {"port out of range", "http://example.com:65536/", std::nullopt},
      {"port not a number", "http://example.com:8a/", std::nullopt},
      {"space in host", "http://exa mple.com/", std::nullopt},
      {"unclosed IPv6", "http://[::1/", std::nullopt},
      {"IPv4 part over 255", "http://256.0.0.1/", std::nullopt},
      {"numeric last label that is no IPv4", "http://foo.09/", std::nullopt},
      {"zero-width joiner out of context", "http://a\u200Db.com/", std::nullopt},
      {"invalid punycode", "http://xn--a.com/", std::nullopt},
  });
}

TEST(GuardUrl, KeepsOnlyTheNormalizedHostPortAndPath) {
  expect_cases({
      {"no path gives /", "http://example.com", "example.com/"},
      {"host lowercased, path case kept", "HTTPS://Example.COM/Path/To", "example.com/Path/To"},
      {"credentials dropped", "https://user:pass@example.com/a", "example.com/a"},
      {"last @ ends the credentials", "https://a@b:c@example.com/a", "example.com/a"},
      {"query and fragment dropped", "https://example.com/search?q=weather#top",
       "example.com/search"},
      {"https default port dropped", "https://example.com:443/a", "example.com/a"},
      {"http default port dropped", "http://example.com:0080/", "example.com/"},
      {"other port kept", "https://example.com:8443/a", "example.com:8443/a"},
      {"443 on http kept", "http://example.com:443/", "example.com:443/"},
      {"empty port", "http://example.com:/a", "example.com/a"},
      {"percent-encoded path", "http://example.com/a b/\"q\"/<x>/`{}`/\u00fc",
       "example.com/a%20b/%22q%22/%3Cx%3E/%60%7B%7D%60/%C3%BC"},
      {"existing escapes kept", "http://example.com/a%2fb/%zz", "example.com/a%2fb/%zz"},
      {"IDNA host", "http://B\u00dcCHER.de/", "xn--bcher-kva.de/"},
      {"IDNA keeps sharp s", "http://fa\u00df.de/", "xn--fa-hia.de/"},
      {"full-width host",
       "http://\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25\uff0e\uff43\uff4f\uff4d/",
       "example.com/"},
      {"percent-encoded host", "http://%41BC.com/", "abc.com/"},
      {"short hexadecimal IPv4", "http://0x7f.1/", "127.0.0.1/"},
      {"octal IPv4", "http://0177.0.0.01/", "127.0.0.1/"},
      {"single-number IPv4", "http://2130706433/", "127.0.0.1/"},
      {"IPv6 compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "[::1]:8080/"},
      {"IPv6 with IPv4 tail", "http://[::FFFF:192.168.0.1]/", "[::ffff:c0a8:1]/"},
      {"dot segments", "http://example.com/a/./b/../%2e%2E/c", "example.com/c"},
      {"dot segment at the end", "http://example.com/a/b/%2e.", "example.com/a/"},
      {"dots above the root", "http://example.com/../../a", "example.com/a"},
      {"backslashes", "http:\\\\example.com\\a\\b", "example.com/a/b"},
      {"no slashes", "http:example.com/a", "example.com/a"},
      {"controls and spaces trimmed, tabs and newlines removed",
       " \x01 http://exa\tmple.com/a\nb\r \x1f", "example.com/ab"},
  });
}

TEST(GuardUrl, RedactsPathPiecesByPositionByBackstopAndThroughTheRedactor) {
  const std::string host = "https://example.com";
  const std::string out = "example.com";
  expect_cases({
      {"16 mixed after reset", host + "/reset/aB3dE5fG7hJ9kL2m", out + "/reset/" + kMarker},
      {"12 lowercase after reset", host + "/reset/abcdefghijkl", out + "/reset/" + kMarker},
      {"11 after reset reaches the backstop", host + "/reset/aB3dE5fG7hJ",
       out + "/reset/aB3dE5fG7hJ"},
      {"value after token=", host + "/token=abcdefghijkl", out + "/token=" + kMarker},
      {"value after ;", host + "/login;jsessionid=abcdefghijkl",
       out + "/login;jsessionid=" + kMarker},
      {"value after %2F", host + "/token%2Fabcdefghijkl", out + "/token%2F" + kMarker},
      {"value after %2f", host + "/token%2fabcdefghijkl", out + "/token%2f" + kMarker},
      {"keyword with hyphen", host + "/Reset-Password/abcdefghijkl",
       out + "/Reset-Password/" + kMarker},
      {"keyword with underscore", host + "/reset_password/abcdefghijkl",
       out + "/reset_password/" + kMarker},
      {"keyword upper case", host + "/RESETPASSWORD/abcdefghijkl",
       out + "/RESETPASSWORD/" + kMarker},
      {"keyword survives an empty segment", host + "/reset//abcdefghijkl",
       out + "/reset//" + kMarker},
      {"keyword survives empty pieces", host + "/token==;abcdefghijkl",
       out + "/token==;" + kMarker},
      {"keyword arms only the next piece", host + "/reset/docs/abcdefghijkl",
       out + "/reset/docs/abcdefghijkl"},
      {"commit id after commit passes", host + "/commit/0123456789abcdef0123456789abcdef01234567",
       out + "/commit/0123456789abcdef0123456789abcdef01234567"},
      {"same id after token is replaced", host + "/token/0123456789abcdef0123456789abcdef01234567",
       out + "/token/" + kMarker},
      {"UUID anywhere passes", host + "/files/550e8400-e29b-41d4-a716-446655440000",
       out + "/files/550e8400-e29b-41d4-a716-446655440000"},
      {"id context does not pass what is not id-shaped", host + "/user/aB3dE5fG7hJ9kL2m",
       out + "/user/" + kMarker},
      {"slug passes", host + "/docs/getting-started-part2", out + "/docs/getting-started-part2"},
      {"12 lowercase letters pass", host + "/docs/abcdefghijkl", out + "/docs/abcdefghijkl"},
      {"24 mixed letters with encoded padding", host + "/docs/AbCdEfGhIjKlMnOpQrStUvWx%3D%3D",
       out + "/docs/" + kMarker},
      {"24 mixed letters then = separators",
       host + "/docs/AbCdEfGhIjKlMnOpQrStUvWx==", out + "/docs/" + kMarker + "=="},
      {"token judged decoded", host + "/docs/Ab12Cd34Ef56%2B", out + "/docs/" + kMarker},
      {"passed piece keeps its encoding", host + "/docs/hello%20World%20again42",
       out + "/docs/hello%20World%20again42"},
      {"first piece judged by the backstop", host + "/aB3dE5fG7hJ9kL2m/x",
       out + "/" + kMarker + "/x"},
      {"e-mail address with digits", host + "/users/john.doe42@example.com/profile",
       out + "/users/" + kMarker + "/profile"},
      {"e-mail address after a keyword", host + "/invite/jane.doe@example.com",
       out + "/invite/" + kMarker},
      {"e-mail address of letters only passes", host + "/users/jane.doe@example.com",
       out + "/users/jane.doe@example.com"},
      {"redactor on a passed piece", host + "/files/password%20hunter2hunter2",
       out + "/files/[REDACTED_SECRET: PASSWORD]"},
      {"redactor on the host", "https://" + kGithubToken + ".example.com:8443/",
       "[REDACTED_SECRET: ACCESS_TOKEN].example.com:8443/"},
  });
}

TEST(GuardUrl, GuardsAtMostTheCapOfTheSerializedPathAndMarksTheCut) {
  const std::string at_cap = "/" + std::string(kUrlGuardPathCap - 1, 'a');
  EXPECT_EQ(guard_url("http://example.com" + at_cap), "example.com" + at_cap);

  const std::string over = at_cap + "b";
  EXPECT_EQ(guard_url("http://example.com" + over), "example.com" + at_cap + kMarker);

  // The cap applies to the path as serialized: dot segments can bring a long text under it, and
  // percent-encoding can take a short one over it.
  EXPECT_EQ(guard_url("http://example.com/" + std::string(20000, 'a') + "/../b"), "example.com/b");
  std::string wide;
  std::string wide_encoded = "/";
  for (int i = 0; i < 1500; ++i) {
    wide += "\u00fc";
    wide_encoded += "%C3%BC";
  }
  EXPECT_EQ(guard_url("http://example.com/" + wide),
            "example.com" + wide_encoded.substr(0, kUrlGuardPathCap) + kMarker);

  // A piece cut by the cap is judged by what is left of it (here still 17 characters).
  const std::string filler = "/" + std::string(kUrlGuardPathCap - 25, 'a') + "/reset/";
  EXPECT_EQ(guard_url("http://example.com" + filler + "aB3dE5fG7hJ9kL2mN4pQr5sT"),
            "example.com" + filler + kMarker + kMarker);
}

TEST(GuardUrl, LogsOneDebugRecordWithCountsOnlyAndNothingOfTheAddress) {
  struct CountCase {
    std::string address;
    std::string message;
  };
  const std::vector<CountCase> cases = {
      {"https://user:hunter2@private-host.example.com/reset/aB3dE5fG7hJ9kL2m/docs/"
       "550e8400-e29b-41d4-a716-446655440000?q=secret-query#frag",
       "brokered url_guard positional-arming: redacted=1 passed=3"},
      {"https://example.com/", "brokered url_guard positional-arming: redacted=0 passed=0"},
      {"https://example.com/token=abcdefghijkl;aB3dE5fG7hJ9kL2m",
       "brokered url_guard positional-arming: redacted=2 passed=1"},
      // The marker for a cut path is not counted.
      {"https://example.com/" + std::string(kUrlGuardPathCap + 10, 'a'),
       "brokered url_guard positional-arming: redacted=0 passed=1"},
  };
  for (const CountCase& c : cases) {
    LogCapture log;
    ASSERT_TRUE(guard_url(c.address).has_value()) << c.address;
    ASSERT_EQ(log.records.size(), 1u) << c.address;
    EXPECT_EQ(log.records[0].level, logging::Level::Debug);
    EXPECT_EQ(log.records[0].target, "app_infra::brokered_access::url_guard");
    EXPECT_EQ(log.records[0].message, c.message);
  }
}

TEST(IsBackstopToken, NeedsTwelveTokenCharactersOfMixedKindThatAreNoSlugOrId) {
  struct TokenCase {
    const char* piece;
    bool token;
  };
  const TokenCase cases[] = {
      {"aB3dE5fG7hJ9", true},                           // 12, mixed case and digits
      {"aB3dE5fG7hJ", false},                           // 11
      {"abcdefghijkl", false},                          // one case, no digit
      {"ABCDEFGHIJKL", false},                          // one case, no digit
      {"abcdefghijk1", true},                           // letter and digit
      {"123456789012", false},                          // digits only: also hexadecimal
      {"AbCdEfGhIjKl", true},                           // lower and upper
      {"aB3dE5fG7hJ9====", true},                       // trailing "=" ignored
      {"aB3dE5fG7hJ=", false},                          // 11 before the "="
      {"aB3dE5fG7h J9", false},                         // space
      {"aB3dE5fG7h/J9", false},                         // slash
      {"aB3dE5fG7h#J9", false},                         // "#"
      {"aB3dE5fG7h\u00e9J9", false},                    // non-ASCII
      {"aB3d!$&'()*+,-.:[]^_~|@E5", true},              // every allowed punctuation mark
      {"aB3dE5fG7h%4A9", true},                         // decodes to aB3dE5fG7hJ9
      {"aB3dE5fG7h%20J9", false},                       // decodes to a space
      {"aB3dE5fG7h%zzJ9", false},                       // "%" without hex digits stays "%"
      {"aB3dE5fG7h%C3J9", false},                       // decodes to an ill-formed byte
      {"getting-started-part2", false},                 // slug
      {"Getting-Started-Part2", false},                 // slug, mixed case
      {"v2-3a-4b-5c-6d", true},                         // no part made only of letters
      {"part2-", false},                                // too short anyway
      {"aB3dE5-fG7hJ9-", true},                         // empty part: no slug
      {"550e8400-e29b-41d4-a716-446655440000", false},  // UUID
      {"0123456789abcdefABCDEF", false},                // hexadecimal
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(is_backstop_token(c.piece), c.token) << c.piece;
  }
}

TEST(IsPublicIdShape, AcceptsUuidsAndHexadecimalRunsOnly) {
  EXPECT_TRUE(is_public_id_shape("550e8400-e29b-41d4-a716-446655440000"));
  EXPECT_TRUE(is_public_id_shape("550E8400-E29B-41D4-A716-446655440000"));
  EXPECT_TRUE(is_public_id_shape("deadBEEF"));
  EXPECT_FALSE(is_public_id_shape(""));
  EXPECT_FALSE(is_public_id_shape("550e8400-e29b-41d4-a716-44665544000g"));
  EXPECT_FALSE(is_public_id_shape("550e8400e-29b-41d4-a716-446655440000"));
  EXPECT_FALSE(is_public_id_shape("550e8400-e29b-41d4-a716"));
  EXPECT_FALSE(is_public_id_shape("0xdeadbeef"));
}

TEST(NormalizeKeyword, KeepsAsciiLettersAndDigitsLowercased) {
  EXPECT_EQ(normalize_keyword("Reset-Password"), "resetpassword");
  EXPECT_EQ(normalize_keyword("JSESSIONID"), "jsessionid");
  EXPECT_EQ(normalize_keyword("v2.%41\u00e9_x"), "v241x");
  EXPECT_EQ(normalize_keyword("--"), "");
}

}  // namespace
}  // namespace zarvo
