// The embedded demo database: schema and a deterministic demo-data generator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orv::ado {
class Connection;
}

namespace orv::demo {

struct DemoOptions {
  int employees = 40;     // payroll employees linked to insured persons
  int first_year = 2024;  // years first_year .. first_year + years - 1
  int years = 3;
  int periods_per_year = 12;  // accounting periods 1..periods_per_year of each year
  uint32_t seed = 20240101;   // same options and seed give the same database
  // The collation the database follows (the row "collation" of orv_settings, which the
  // data layer reads when a SQLite connection opens, as the loadable extension does when
  // it loads): a payroll database's Chinese one orders texts by pinyin. Empty: no setting
  // (texts that differ beyond case order by their characters' code points).
  std::string collation = "Chinese_PRC_CI_AS";
};

// Creates (or replaces) an SQLite database file at `path` holding the schema, the
// emulated procedures and the demo rows. Raises orv::ComError on failure and leaves no
// half-written file behind (the database is built under a temporary name and renamed).
void CreateDemoDatabase(const std::string& path, const DemoOptions& options = {});

// CreateDemoDatabase that reports its progress: `progress(table, rows)` is called every
// few thousand rows of a table and when the table is done. An exception thrown by
// `progress` (an interruption) aborts the build; no file is left behind.
void CreateDemoDatabase(const std::string& path, const DemoOptions& options,
                        const std::function<void(std::string_view table, int64_t rows)>& progress);

// About how many rows CreateDemoDatabase writes for `options`, the total its progress
// calls count towards (before the indexes). The rows of a few hundred employees are
// generated, not written, and the count scaled to `options.employees`.
int64_t EstimateDemoRows(const DemoOptions& options);

// Applies the SQLite schema (tables and emulated procedure definitions) to an open
// connection on an empty database. Tests use it to build their fixtures.
void ApplySqliteSchema(orv::ado::Connection& cn);

// The SQLite schema script and the SQL Server script as shipped in db/.
std::string_view SqliteSchemaScript();
std::string_view SqlServerSchemaScript();

// Where the host keeps its demo database when none is named:
// "$XDG_DATA_HOME/orvpains/demo.db" (or "~/.local/share/orvpains/demo.db").
std::string DefaultDemoDatabasePath();

// The connection property string for a SQLite database file, in the form the payroll
// client sends: ConnectString (brace-quoted ODBC string), DBMS Name, DBMS Version,
// Language, UserName, UserID, IP, MachineName.
std::string SqliteDsn(const std::string& database_path, std::string_view language = "CHS");

}  // namespace orv::demo
