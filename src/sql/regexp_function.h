// The SQL function regexp(pattern, value) behind SQLite's REGEXP operator, run with RE2 so that a
// client-supplied pattern always matches in linear time.
#pragma once

struct sqlite3;

namespace zarvo::sql {

// Registers regexp/2 on the connection: an unanchored search of `value` for `pattern` (pattern
// first, as SQLite calls it for "value REGEXP pattern"). Either argument NULL gives NULL; a pattern
// RE2 refuses fails the statement. The compiled pattern is cached per statement.
// Returns the engine's result code.
int register_regexp_function(sqlite3* db);

}  // namespace zarvo::sql
