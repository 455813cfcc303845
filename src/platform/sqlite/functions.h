// SQL Server's collation and functions for a SQLite connection (functions.cpp).
#pragma once

#include <string>

#include "platform/sqlite/collation.h"

struct sqlite3;

namespace orv::sqlite {

// Registers on `db` the collation NOCASE in the order of the database's setting
// (collation.h), like(), upper(), lower(), orv_replace(), datalength() and the orv_*
// conversions, replacing SQLite's own of those names. Returns SQLite's code of the first
// registration that failed, or SQLITE_OK; `error` gets why when the database's collation
// cannot be followed (then orv_version() fails with the same text, and no collation is
// registered: the connection must not be used). `registered`, when given, gets the order
// registered.
int RegisterFunctions(sqlite3* db, std::string* error = nullptr,
                      orv::sqlite_ext::Order* registered = nullptr);

// For a connection RegisterFunctions succeeded on, in the order `registered`: reads the
// database's collation setting again and registers anew only when the setting now names
// another order (then `registered` is updated). Fails as RegisterFunctions does.
int RefreshFunctions(sqlite3* db, orv::sqlite_ext::Order& registered, std::string* error);

}  // namespace orv::sqlite
