// The data sources a server lets its callers reach. A remote caller names its database in
// the "ConnectString" of its connection property string; the server compares what that
// string opens, as the data layer's one reading resolves it, with the configured sources
// before the call runs, so that no caller can make it open another database, a file of
// its choice, a library of its choice or a driver option such as an extension to load.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/connect_string.h"

namespace orvhost {

struct DataSourceRule {
  enum class Kind { Sqlite, SqlServer };
  Kind kind = Kind::Sqlite;
  std::string driver;    // the configured driver name ("SQLite3"; "" for a SQL Server)
  std::string path;      // SQLite: the file, absolute with symbolic links resolved
  std::string host;      // SQL Server: host name in lower case
  int port = 1433;       // SQL Server
  std::string database;  // SQL Server: database name in lower case ("" for the default)
  std::string text;      // as configured, for messages (holds no password)
};

// Reads one configured source: "Driver=SQLite3;Database=PATH" for a SQLite file, or
// "Server=HOST;Port=N;Database=NAME" (also "Data Source=HOST[,PORT]" and "Initial
// Catalog=NAME") for a SQL Server database. Raises ComError (0x80004005, source
// "orvpains serve") for anything else: a configured source holding a password or user, an
// option, a driver given as a library path, a key given twice.
DataSourceRule ParseDataSourceRule(std::string_view text);

// Checks every "ConnectString" entry of the property string `dsn` against the rules.
// Each is read once, by the data layer's reader (orv::ado::connstr::ReadConnectString),
// and what that reading opens must be a configured source: the same SQLite file (by its
// resolved path) through the same driver name, or the same SQL Server host, port and
// database through the driver the translation names. Beside the target only credentials
// and the names of the client may stand: an option (LoadExt, NoCreat, DSN=...) or a
// driver given as a library path is refused. Returns "" when the call may go ahead, else a
// description of the refusal that shows no value of the caller's string and no path of
// the server's. With `require` set, a property string without a ConnectString is refused
// too (the component's methods all take one).
std::string CheckDataSources(std::string_view dsn, const std::vector<DataSourceRule>& rules,
                             bool require);

}  // namespace orvhost
