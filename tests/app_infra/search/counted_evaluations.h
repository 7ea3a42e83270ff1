// A full-text table whose evaluations are counted. Its tokenizer is the index's own (unicode61)
// behind a wrapper that counts the texts the engine hands it to read as a query: the engine reads
// each phrase of a MATCH expression once every time it evaluates the expression, so the count
// shows how often a statement evaluated it, which the page counts of one statement cannot tell
// apart from the rows it read.
#pragma once

#include <cstdint>

#include "fixtures/capture_index_fixture.h"
#include "sql/connection.h"
#include "sql/sql_error.h"

namespace zarvo::search::testing {

// Registers the counted tokenizer on a connection; every connection that reads or writes the
// counted table needs it (a pool's check hook registers it on each new connection).
sql::SqlResult<void> register_counted_tokenizer(sql::Connection& connection);

// Replaces the fixture's search_documents_fts, still empty, with the same table on the counted
// tokenizer, and registers the tokenizer on the fixture's writer. Throws on failure.
void count_full_text_evaluations(const fixtures::CaptureIndexFixture& fixture);

// Phrases read as a query so far, on every connection of the process.
std::uint64_t query_phrases_read();

}  // namespace zarvo::search::testing
