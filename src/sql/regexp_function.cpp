// RE2-backed regexp() for SQLite connections.
#include "sql/regexp_function.h"

#include <re2/re2.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace zarvo::sql {

namespace {

// Given to SQLite as the destructor for the cached pattern, so the RE2 is deleted when the engine
// drops the auxdata slot.
void delete_regex(void* p) { delete static_cast<RE2*>(p); }

// SQLite passes the pattern as argv[0] and the searched text as argv[1]. Auxdata slot 0 keeps the
// pattern compiled by an earlier row of the same statement.
void regexp_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
      sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // Null on a statement's first call, or after the engine has discarded slot 0; the pattern is
  // then compiled again.
  auto* cached = static_cast<RE2*>(sqlite3_get_auxdata(ctx, 0));
  std::unique_ptr<RE2> fresh;
  if (cached == nullptr) {
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int pattern_len = sqlite3_value_bytes(argv[0]);
    RE2::Options options;
    // A bad pattern is reported to the statement through sqlite3_result_error, not logged by RE2.
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    fresh =
        std::make_unique<RE2>(re2::StringPiece(pattern, static_cast<size_t>(pattern_len)), options);
    if (!fresh->ok()) {
      const std::string message = "invalid regular expression: " + fresh->error();
      // Length -1 makes SQLite read up to the terminating NUL and copy the text. The fresh RE2 is
      // freed on return.
      sqlite3_result_error(ctx, message.c_str(), -1);
      return;
    }
    cached = fresh.get();
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const int text_len = sqlite3_value_bytes(argv[1]);
  // This is an unanchored search, so pattern "b" matches "abc". The pattern needs ^ and $ to match
  // whole values.
  const bool matched =
      RE2::PartialMatch(re2::StringPiece(text, static_cast<size_t>(text_len)), *cached);
  sqlite3_result_int(ctx, matched ? 1 : 0);
  // Handing the compiled pattern to SQLite comes last: the engine may free it at once.
  if (fresh) sqlite3_set_auxdata(ctx, 0, fresh.release(), delete_regex);
}

}  // namespace

int register_regexp_function(sqlite3* db) {
  return sqlite3_create_function_v2(db, "regexp", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    regexp_function, nullptr, nullptr, nullptr);
}

}  // namespace zarvo::sql
