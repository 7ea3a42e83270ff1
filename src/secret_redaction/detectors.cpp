// The detector expressions. Vendor prefixes, the chat service's webhook host and the PEM armour
// markers are the published literals of those formats.
#include "secret_redaction/detectors.h"

#include <iterator>
#include <optional>

namespace zarvo::secret_redaction {
namespace {

// A PEM private-key block, plain, RSA, EC, OPENSSH or DSA, closed by the next private-key end
// marker of any of those forms. (*COMMIT) keeps a text full of unclosed begin markers linear:
// when no end marker follows the first one, none follows any later one either, so giving up the
// search there changes no result.
constexpr std::string_view kPrivateKeyBlock =
    R"((?s)-----BEGIN (?:RSA |EC |OPENSSH |DSA )?PRIVATE KEY-----(*COMMIT).*?)"
    R"(-----END (?:RSA |EC |OPENSSH |DSA )?PRIVATE KEY-----)";

// A JSON Web Token: three dot-separated segments, the first opening with the encoded '{"'.
// (*SKIP) resumes a failed search after the first segment: every later "eyJ" inside that segment
// reaches the same segment end and the same remainder, so it would fail as well, and a run such as
// "eyJ-eyJ-eyJ-..." is not rescanned from each of its starts.
constexpr std::string_view kJsonWebToken =
    R"(\beyJ[A-Za-z0-9_\-]{10,}(*SKIP)\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)";

std::vector<Detector> build_detectors() {
  struct Entry {
    SecretKind kind;
    bool needs_evidence;
    std::string_view source;
  };
  const Entry entries[] = {
      {SecretKind::PRIVATE_KEY, false, kPrivateKeyBlock},
      {SecretKind::CONNECTION_STRING, false,
       R"((?i)\b(?:postgres(?:ql)?|mysql|mariadb|mongodb(?:\+srv)?|redis)://[A-Za-z0-9._%+\-~]+:[^@\s/]+@[^\s]+)"},
      // OpenAI secret key, with or without its project marker.
      {SecretKind::API_KEY, false, R"(\bsk-(?:proj-)?[A-Za-z0-9_\-]{24,}\b)"},
      // GitHub personal, OAuth, user-to-server, server-to-server and refresh tokens.
      {SecretKind::ACCESS_TOKEN, false, R"(\bgh[pousr]_[A-Za-z0-9_]{30,}\b)"},
      {SecretKind::ACCESS_TOKEN, false, kJsonWebToken},
      // Slack bot, app, user, refresh and legacy tokens.
      {SecretKind::ACCESS_TOKEN, false, R"(\bxox[baprs]-[A-Za-z0-9\-]{20,}\b)"},
      {SecretKind::ACCESS_TOKEN, false, R"((?i)\bBearer\s+[A-Za-z0-9_\-./+=]{20,}\b)"},
      // AWS access key id, SendGrid key, Stripe restricted live key.
      {SecretKind::API_KEY, false,
       R"(\b(?:(?:AKIA|ASIA)[A-Z0-9]{16}|SG\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,}|rk_live_[A-Za-z0-9]{24,})\b)"},
      // Google API key, Google OAuth access token, GitLab personal access token, webhook signing
      // secret.
      {SecretKind::API_KEY, false,
       R"(\b(?:AIza[A-Za-z0-9_\-]{35}|ya29\.[A-Za-z0-9_\-]{40,}|glpat-[A-Za-z0-9_\-]{20,}|whsec_[A-Za-z0-9]{24,})\b)"},
      // Slack incoming-webhook address.
      {SecretKind::ACCESS_TOKEN, false,
       R"(https://hooks\.slack\.com/services/[A-Za-z0-9_/+\-]{24,})"},
      {SecretKind::API_KEY, true,
       R"((?i)\b(?:api\s*[_-]?\s*key|secret\s*[_-]?\s*key)\b\s*[:=\-]?\s*['"]?[A-Za-z0-9_\-./+=]{20,}['"]?)"},
      {SecretKind::ACCESS_TOKEN, true,
       R"((?i)\b(?:access\s*[_-]?\s*token|auth\s*[_-]?\s*token|bearer|webhook\s*[_-]?\s*secret)\b\s*[:=\-]?\s*['"]?[A-Za-z0-9_\-./+=]{20,}['"]?)"},
      {SecretKind::PASSWORD, true,
       R"((?i)\b(?:password|passwd|pwd|client\s*[_-]?\s*secret|db\s*[_-]?\s*password)\b\s*[:=]?\s*['"]?[^'"\s]{8,}['"]?)"},
      {SecretKind::AUTH_CODE, true,
       R"((?i)\b(?:otp|mfa(?: code)?|2fa(?: code)?|auth(?:entication)? code|verification code)\b\s*[:=]?\s*\d{6,8}\b)"},
      {SecretKind::SEED_SECRET, true,
       R"((?i)\b(?:seed phrase|mnemonic|recovery phrase)\b\s*[:=]\s*(?:[a-z]{3,10}\s+){11,23}[a-z]{3,10}\b)"},
  };
  std::vector<Detector> detectors;
  detectors.reserve(std::size(entries));
  for (const Entry& entry : entries) {
    detectors.push_back(Detector{RegexPattern(entry.source), entry.kind, entry.needs_evidence});
  }
  return detectors;
}

}  // namespace

const std::vector<Detector>& DETECTORS() {
  static const std::vector<Detector> detectors = build_detectors();
  return detectors;
}

void collect_detector_matches(const Detector& detector, std::string_view text,
                              const std::vector<EvidenceWindow>& windows, std::vector<Match>& out) {
  std::vector<ByteRange> found;
  const auto search = [&](std::size_t start, std::size_t end) {
    found.clear();
    const std::optional<std::size_t> stopped_at =
        detector.regex.find_all(text.substr(start, end - start), start, found);
    for (const ByteRange& range : found)
      out.push_back(Match{range.start, range.end, detector.kind});
    if (stopped_at) out.push_back(Match{*stopped_at, end, detector.kind, true});
  };
  if (!detector.needs_evidence) {
    search(0, text.size());
    return;
  }
  for (const EvidenceWindow& window : windows) search(window.start, window.end);
}

std::vector<Match> collect_matches(std::string_view text,
                                   const std::vector<EvidenceWindow>& windows) {
  std::vector<Match> matches;
  for (const Detector& detector : DETECTORS()) {
    collect_detector_matches(detector, text, windows, matches);
  }
  return matches;
}

}  // namespace zarvo::secret_redaction
