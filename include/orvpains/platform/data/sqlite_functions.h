// The data layer's SQL Server semantics for a SQLite connection that a program opened
// itself with SQLite's library (sqlite3_open_v2), as the data layer's own connections get
// them on every open.
#pragma once

#include <string>

struct sqlite3;

namespace orv::ado {

// Registers on `db` what the data layer's SQLite connections carry: the collation NOCASE
// in the order of the database's collation setting (the row "collation" of orv_settings,
// read now: a program that writes the setting registers after writing it), like(),
// upper(), lower() and the data layer's conversion functions, replacing SQLite's own of
// those names. A program that writes a database registers them before it builds an index
// over a text column, so that the index is ordered as the readers compare. Returns
// SQLite's code: SQLITE_OK (`reason`, when given, emptied), or the code of the first
// registration that failed with `reason` saying why (a collation setting that cannot be
// followed, or SQLite's message), and the connection must then not be used to write or
// compare texts; SQLITE_MISUSE for a null `db`. Safe to call again on the same connection
// (after the setting changed). Does not trap.
int RegisterSqliteFunctions(sqlite3* db, std::string* reason = nullptr);

}  // namespace orv::ado
