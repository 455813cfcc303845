// Internals of the demo database: script splitting, the row generator and the build
// with its test hooks. Used by db/*.cpp and by the tests of db/; not part of the
// interface that the host sees (that is demo_data.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/demo_data.h"
#include "platform/runtime/variant.h"

namespace orv::demo::detail {

// Splits an SQLite script into single statements at the semicolons that end them.
// Semicolons inside quoted texts, quoted or bracketed names and comments do not split;
// comments are dropped; statements made only of blanks and comments are left out.
// Returns the statements in script order, each without its semicolon and trimmed.
std::vector<std::string> SplitSqlStatements(std::string_view script);

// Splits a T-SQL script into its batches at the lines that hold only "GO" (any case,
// blanks around it allowed). Returns the batches in order, trimmed; a batch made only of
// blanks and "--" comment lines is left out.
std::vector<std::string> SplitSqlBatches(std::string_view script);

// The ODBC connection string of an SQLite database file ("Driver=SQLite3;Database=...").
// Raises orv::ComError (5) for a path that a connection string cannot carry: empty, with
// ';', '{' or '}', or with a blank at either end.
std::string SqliteOdbcString(const std::string& database_path);

// How a generated column is bound when it is written.
enum class ColumnKind {
  kInteger,  // 32-bit integer
  kMoney,    // amount in currency units (a double with at most two decimals)
  kReal,     // other decimal numbers (rates)
  kText,     // text
  kDate,     // date as the text "YYYY-MM-DD HH:MM:SS"
  kGuid,     // GUID as upper-case text without braces
};

struct Column {
  std::string_view name;
  ColumnKind kind;
};

// Receives the generated rows. DefineTable is called once per table before its first
// row and returns a handle for Insert; rows of several tables may interleave.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual int DefineTable(std::string_view table, const std::vector<Column>& columns) = 0;
  // `values` holds one value per column of the table, in column order (Null allowed).
  virtual void Insert(int table, const std::vector<Variant>& values) = 0;
  // Called once after the last row of a table has been written.
  virtual void EndTable(int table) = 0;
};

// Raises orv::ComError (5) for options out of range: employees < 0 or > 100000, years
// < 1 or > 50, first_year outside 1900..9000, periods_per_year outside 1..366.
void CheckDemoOptions(const DemoOptions& options);

// Produces every demo row for `options` into `sink`, table after table. The same options
// always give the same rows in the same order. Checks the options first.
void GenerateDemoRows(const DemoOptions& options, RowSink& sink);

struct BuildHooks {
  // Called after the rows of each table have been written, with the table's name; an
  // exception thrown here aborts the build like any other failure.
  std::function<void(std::string_view table)> after_table;
  // Called every few thousand rows of a table and once when it is done, with the rows
  // written so far. An exception thrown here (an interruption) aborts the build like any
  // other failure: nothing is left behind.
  std::function<void(std::string_view table, int64_t rows)> progress;
  // Called once after the generated rows and before the indexes are built, with the sink
  // they went to: a test adds rows of its own to the schema's tables (DefineTable, Insert,
  // EndTable). An exception thrown here aborts the build like any other failure.
  std::function<void(RowSink& sink)> more_rows;
};

// CreateDemoDatabase with hooks for tests.
void BuildDemoDatabase(const std::string& path, const DemoOptions& options,
                       const BuildHooks& hooks);

// The name the database is built under before it is renamed to `path`.
std::string TemporaryBuildPath(const std::string& path);

}  // namespace orv::demo::detail
