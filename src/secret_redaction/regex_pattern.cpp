// The expression engine behind the redactor: PCRE2 in UTF and UCP mode, so that \b, \d, \s and
// (?i) follow Unicode, with DOLLAR_ENDONLY so that `$` means the end of the subject only.
#include "secret_redaction/regex_pattern.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "text/utf8_step.h"

namespace zarvo::secret_redaction {
namespace {

[[noreturn]] void stop_on_fault(std::string_view what, int code) {
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(code, message, sizeof message);
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(),
               reinterpret_cast<const char*>(message));
  std::abort();
}

// One match block per thread, shared by every pattern: only the whole match's offsets are read,
// and the interpreter keeps its backtracking frames here between calls.
pcre2_match_data* thread_match_data() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  if (holder.data == nullptr) {
    std::fputs("secret redaction match data could not be allocated\n", stderr);
    std::abort();
  }
  return holder.data;
}

std::size_t next_char_boundary(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && text::is_utf8_trail_byte(text[at])) ++at;
  return at;
}

// How one search from an offset ended.
enum class SearchEnd { FOUND, NONE, ENGINE_STOPPED };

}  // namespace

struct RegexPattern::Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }

  // Runs one search from `offset` and fills `found` on a match. The subject was checked to be
  // valid UTF-8 before it reached here, so PCRE2 does not check it again on every call. A JIT
  // stack overflow is retried by the interpreter. Any other engine failure (a match, depth or heap
  // limit, or memory running out) leaves undecided whether a match starts at or after `offset`.
  SearchEnd search(std::string_view subject, std::size_t offset, ByteRange& found) const {
    pcre2_match_data* data = thread_match_data();
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK, data, nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data,
                       nullptr);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return SearchEnd::NONE;
    if (rc < 0) return SearchEnd::ENGINE_STOPPED;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    found = ByteRange{ovector[0], ovector[1]};
    return SearchEnd::FOUND;
  }
};

RegexPattern::RegexPattern(std::string_view source) : compiled_(std::make_unique<Compiled>()) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr)
    stop_on_fault("secret redaction pattern should compile", PCRE2_ERROR_NOMEMORY);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  compiled_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (compiled_->code == nullptr) {
    stop_on_fault("secret redaction pattern should compile: " + std::string(source), error);
  }
  // JIT is an optimisation only: where it is unavailable, pcre2_match interprets the pattern.
  pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
}

RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

std::optional<std::size_t> RegexPattern::find_all(std::string_view subject, std::size_t shift,
                                                  std::vector<ByteRange>& out) const {
  std::size_t offset = 0;
  ByteRange found;
  while (offset <= subject.size()) {
    const SearchEnd end = compiled_->search(subject, offset, found);
    if (end == SearchEnd::NONE) break;
    if (end == SearchEnd::ENGINE_STOPPED) return offset + shift;
    out.push_back(ByteRange{found.start + shift, found.end + shift});
    // An empty match would be found again at the same place: step over one character instead.
    if (found.end > found.start) {
      offset = found.end;
    } else if (found.end < subject.size()) {
      offset = next_char_boundary(subject, found.end);
    } else {
      break;
    }
  }
  return std::nullopt;
}

bool RegexPattern::matches_anywhere(std::string_view subject) const {
  ByteRange found;
  return compiled_->search(subject, 0, found) == SearchEnd::FOUND;
}

}  // namespace zarvo::secret_redaction
