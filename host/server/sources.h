// The data sources a server lets its callers reach. A remote caller names its database in
// the "ConnectString" of its connection property string; the server compares it with the
// configured sources before the call runs, so that no caller can make it open another
// database, a file of its choice or a driver option such as an extension to load.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvhost::server {

struct DataSourceRule {
  enum class Kind { Sqlite, SqlServer };
  Kind kind = Kind::Sqlite;
  std::string path;      // SQLite: the file, made absolute with symbolic links resolved
  std::string host;      // SQL Server: host name in lower case
  int port = 1433;       // SQL Server
  std::string database;  // SQL Server: database name in lower case ("" for the default)
  std::string text;      // as configured, for messages (holds no password)
};

// Reads one configured source: "Driver=SQLite3;Database=PATH" for a SQLite file, or
// "Server=HOST;Port=N;Database=NAME" (also "Data Source=HOST[,PORT]" and "Initial
// Catalog=NAME") for a SQL Server database. Raises ComError (0x80004005, source
// "orvpains serve") for anything else, and for a configured source holding a password.
DataSourceRule ParseDataSourceRule(std::string_view text);

// Checks every "ConnectString" entry of the property string `dsn` against the rules.
// The caller's string is first translated as the data layer will translate it, then read
// with the same rules the driver uses; it must name a configured SQLite file (keys Driver
// and Database, and UID and PWD) or a configured SQL Server host, port and database (the keys the
// translation writes: server, port, database, user, password, TDS version, character set,
// application and workstation names). Returns "" when the call may go ahead, else a
// description of the refusal that shows no value of the caller's string beyond the
// database's name. With `require` set, a property string without a ConnectString is
// refused too (the component's methods all take one).
std::string CheckDataSources(std::string_view dsn, const std::vector<DataSourceRule>& rules,
                             bool require);

}  // namespace orvhost::server
