// SQL Server's collation and functions for a SQLite connection (functions.cpp).
#pragma once

struct sqlite3;

namespace orv::sqlite {

// Registers on `db` the collation NOCASE, like(), upper(), lower(), orv_replace() and the
// orv_* conversions, replacing SQLite's own of those names. Returns SQLite's code of the
// first registration that failed, or SQLITE_OK.
int RegisterFunctions(sqlite3* db);

}  // namespace orv::sqlite
