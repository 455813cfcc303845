// The public entry point to the functions and collation that every native SQLite
// connection of the data layer registers (functions.cpp), for programs that open a SQLite
// database themselves.
#include "platform/data/sqlite_functions.h"

#include <sqlite3.h>

#include "platform/sqlite/functions.h"

namespace orv::ado {

int RegisterSqliteFunctions(sqlite3* db, std::string* reason) {
  if (db == nullptr) {
    if (reason) *reason = "No SQLite connection was given.";
    return SQLITE_MISUSE;
  }
  std::string why;
  const int rc = orv::sqlite::RegisterFunctions(db, &why);
  if (reason) {
    // A collation setting that cannot be followed says why itself; a registration that
    // SQLite refused (a statement of the connection still running, no memory) leaves its
    // message on the connection.
    if (rc == SQLITE_OK) {
      reason->clear();
    } else {
      *reason = why.empty() ? std::string(sqlite3_errmsg(db)) : why;
    }
  }
  return rc;
}

}  // namespace orv::ado
