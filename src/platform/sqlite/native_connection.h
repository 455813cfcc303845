// The SQLite backend of the data layer: a connection through SQLite's own library
// (private to the data-access layer). A connection string "Driver=SQLite3;Database=FILE"
// (the driver's name in any case) opens FILE here, never creating it; every statement is
// prepared, bound and stepped on that connection, and its rows are typed as the ODBC
// backend types the same rows from the SQLite ODBC driver, so that a recordset does not
// show which way it came. The collation and functions of functions.cpp are registered on
// every connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/connect_string.h"
#include "platform/data/connection_impl.h"

namespace orv::ado::detail {

// What a connection string that opens a SQLite database file through the driver named
// SQLite3 asks of SQLite's own library: the file (as the reading resolved it), whether it
// may be made (the caller wrote NoCreat=0), and how long a statement waits for another
// connection's lock (Timeout=, in milliseconds, as the SQLite ODBC driver reads it;
// 100,000 by default). Nothing for any other target: a data source name, another driver,
// a driver named by its file, an in-memory database.
struct SqliteTarget {
  std::string file;
  bool may_create = false;
  int busy_milliseconds = 100000;
};
std::optional<SqliteTarget> NativeSqliteTarget(const connstr::Reading& reading);

// Whether SQLite3 strings are to go through the SQLite ODBC driver instead of SQLite's own
// library: ORVPAINS_SQLITE_ODBC=1, which the tests set to run the data layer's cases
// through the driver as well, so that the ODBC backend stays under test with a real
// driver. Read at each open.
bool SqliteOdbcRouteAsked();

// Opens the target's file into `im` (its native connection, DBMS name, traits and dialect). Raises
// what SQLite refuses, as the ODBC backend reports the driver's failure to connect.
void OpenNativeSqlite(Connection::Impl& im, const SqliteTarget& target, const odbc::Sink& sink);

// The data source information of a native connection, as Properties lists it.
std::vector<std::shared_ptr<Property>> NativeSqliteProperties();

// Runs one statement text (or several, one after the other) on the native connection;
// as RunStatement. A `timeout` of more than 0 seconds stops the text once it has run that
// long, with the ODBC backend's time-out error (see statement_deadline.h).
std::optional<RowSet> RunNativeStatement(Connection& cn, std::string_view sql,
                                         const std::vector<Binding>& bindings, int32_t timeout,
                                         std::string_view result_kinds);

}  // namespace orv::ado::detail
