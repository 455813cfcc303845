// SQL Server's collation and functions for a SQLite connection (functions.cpp).
#pragma once

#include <string>

struct sqlite3;

namespace orv::sqlite {

// Registers on `db` the collation NOCASE in the order of the database's setting
// (collation.h), like(), upper(), lower(), orv_replace(), datalength() and the orv_*
// conversions, replacing SQLite's own of those names. Returns SQLite's code of the first
// registration that failed, or SQLITE_OK; `error` gets why when the database's collation
// cannot be followed (then orv_version() fails with the same text, and no collation is
// registered: the connection must not be used).
int RegisterFunctions(sqlite3* db, std::string* error = nullptr);

}  // namespace orv::sqlite
