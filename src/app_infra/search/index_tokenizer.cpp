// The capture index's tokenizer, found through FTS5's own interface on a private in-memory
// connection that stays open for the life of the process (the tokenizer's context belongs to it).
#include "app_infra/search/index_tokenizer.h"

#include <sqlite3.h>

#include <climits>
#include <cstddef>
#include <string_view>

#include "text/utf8_step.h"

namespace zarvo::search {

fts5_api* fts5_api_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  return api;
}

namespace {

// The desktop app declares search_documents_fts without a tokenize option, which FTS5 reads as
// unicode61 with no arguments: its default token characters (categories L*, N* and Co), diacritics
// removed. A change of that declaration is a change here.
constexpr const char* kIndexTokenizer = "unicode61";

struct Module {
  fts5_tokenizer tokenizer{};
  void* context = nullptr;
  bool found = false;
};

Module find_module() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return {};
  }
  fts5_api* api = fts5_api_of(db);
  Module module;
  if (api == nullptr ||
      api->xFindTokenizer(api, kIndexTokenizer, &module.context, &module.tokenizer) != SQLITE_OK) {
    sqlite3_close(db);
    return {};
  }
  module.found = true;
  return module;  // `db` stays open: the module's context lives in it
}

const Module& index_module() {
  static const Module module = find_module();
  return module;
}

// The most tokens a text of this many characters can hold: one per character, a separator
// between each two.
IndexTokens most_tokens(std::string_view text) {
  std::size_t chars = 0;
  for (const char byte : text) chars += text::is_utf8_trail_byte(byte) ? 0 : 1;
  return {(chars + 1) / 2, 0};
}

struct Counting {
  IndexTokens tokens;
  std::size_t cap;
};

int on_token(void* context, int /*flags*/, const char* token, int size, int /*start*/,
             int /*end*/) {
  auto& counting = *static_cast<Counting*>(context);
  if (counting.tokens.count == 0) {
    for (const char byte : std::string_view(token, static_cast<std::size_t>(size))) {
      counting.tokens.first_length += text::is_utf8_trail_byte(byte) ? 0 : 1;
    }
  }
  ++counting.tokens.count;
  return counting.tokens.count > counting.cap ? SQLITE_DONE : SQLITE_OK;
}

}  // namespace

IndexTokenizer::~IndexTokenizer() {
  if (instance_ != nullptr) index_module().tokenizer.xDelete(instance_);
}

IndexTokens IndexTokenizer::read(std::string_view text, std::size_t cap) {
  if (instance_ == nullptr && !unavailable_) {
    const Module& module = index_module();
    unavailable_ = !module.found ||
                   module.tokenizer.xCreate(module.context, nullptr, 0, &instance_) != SQLITE_OK ||
                   instance_ == nullptr;
  }
  if (unavailable_ || text.size() > static_cast<std::size_t>(INT_MAX)) return most_tokens(text);
  Counting counting{{}, cap};
  const int rc =
      index_module().tokenizer.xTokenize(instance_, &counting, FTS5_TOKENIZE_QUERY, text.data(),
                                         static_cast<int>(text.size()), on_token);
  if (rc != SQLITE_OK) return most_tokens(text);
  return counting.tokens;
}

}  // namespace zarvo::search
