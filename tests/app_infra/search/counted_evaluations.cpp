// The counted tokenizer: FTS5's unicode61 with a count of the query texts it reads.
#include "counted_evaluations.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "app_infra/search/index_tokenizer.h"

namespace zarvo::search::testing {

namespace {

// Shared by every counted tokenizer instance on every connection, and never reset.
std::atomic<std::uint64_t> g_query_phrases{0};

// The wrapped tokenizer of one connection, owned by that connection's FTS5.
struct Inner {
  // The unicode61 function table and context returned by xFindTokenizer for this connection.
  fts5_tokenizer module{};
  void* context = nullptr;
};

// One tokenizer instance: the wrapped module and its own instance.
struct Instance {
  const Inner* inner;
  Fts5Tokenizer* tokenizer;
};

// The inner unicode61 instance is created first; if that fails, its code is returned and no
// wrapper is allocated. On success the Instance goes to FTS5 as an opaque Fts5Tokenizer pointer
// that delete_instance and tokenize cast back.
int create_instance(void* context, const char** args, int count, Fts5Tokenizer** out) {
  const auto* inner = static_cast<const Inner*>(context);
  Fts5Tokenizer* tokenizer = nullptr;
  const int rc = inner->module.xCreate(inner->context, args, count, &tokenizer);
  if (rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(new Instance{inner, tokenizer});
  return SQLITE_OK;
}

void delete_instance(Fts5Tokenizer* tokenizer) {
  auto* instance = reinterpret_cast<Instance*>(tokenizer);
  // The inner instance is freed through the wrapper's pointer before the wrapper itself is
  // deleted.
  instance->inner->module.xDelete(instance->tokenizer);
  delete instance;
}

int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
             int (*on_token)(void*, int, const char*, int, int, int)) {
  auto* instance = reinterpret_cast<Instance*>(tokenizer);
  // Only query-mode tokenizing is counted, so texts tokenized while rows are written leave the
  // count unchanged.
  if ((flags & FTS5_TOKENIZE_QUERY) != 0) g_query_phrases.fetch_add(1);
  return instance->inner->module.xTokenize(instance->tokenizer, context, flags, text, size,
                                           on_token);
}

fts5_tokenizer counted_module() {
  fts5_tokenizer module{};
  module.xCreate = create_instance;
  module.xDelete = delete_instance;
  module.xTokenize = tokenize;
  return module;
}

}  // namespace

sql::SqlResult<void> register_counted_tokenizer(sql::Connection& connection) {
  fts5_api* api = fts5_api_of(connection.handle());
  if (api == nullptr) return sql::SqlError::protocol("FTS5 is not available");
  auto inner = std::make_unique<Inner>();
  // Each early return leaves the unique_ptr to free Inner.
  if (api->xFindTokenizer(api, "unicode61", &inner->context, &inner->module) != SQLITE_OK) {
    return sql::SqlError::protocol("unicode61 is not available");
  }
  fts5_tokenizer module = counted_module();
  // The lambda lets FTS5 free Inner when the counted tokenizer is destroyed with its connection.
  const int rc = api->xCreateTokenizer(api, "counted", inner.get(), &module,
                                       [](void* p) { delete static_cast<Inner*>(p); });
  if (rc != SQLITE_OK) return sql::SqlError::protocol("the counted tokenizer was refused");
  // Released only once registration succeeded, so Inner has exactly one owner.
  inner.release();  // FTS5 owns it now
  return {};
}

void count_full_text_evaluations(const fixtures::CaptureIndexFixture& fixture) {
  // The tokenizer must be registered before the CREATE, because FTS5 looks it up when the table is
  // created.
  if (!register_counted_tokenizer(fixture.connection())) {
    throw std::runtime_error("cannot register the counted tokenizer");
  }
  fixture.exec(
      "DROP TABLE search_documents_fts; CREATE VIRTUAL TABLE search_documents_fts USING "
      "fts5(body_text, context_text, tokenize='counted')");
}

std::uint64_t query_phrases_read() { return g_query_phrases.load(); }

}  // namespace zarvo::search::testing
