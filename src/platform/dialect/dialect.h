// SQL dialects of the databases behind a connection.
//
// The component writes every statement in SQL Server's dialect. A Dialect turns such a
// batch into the statements that the connected DBMS runs, in order, on one connection.
// SQL Server's dialect passes everything through unchanged; SQLite's rewrites each
// construct it knows and refuses, with a clear error naming it, what it cannot rewrite.
// Rewriting works on tokens: a literal or identifier that merely looks like a construct
// is left alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/variant.h"

namespace orv::dialect {

// Declared types of a database's columns ("integer", "varchar(80)", "datetime"), by
// lower-case table name and lower-case column name.
using TableColumns = std::unordered_map<std::string, std::string>;
using SchemaTables = std::unordered_map<std::string, TableColumns>;

// The database's tables and views as a connection asks for them, one name at a time (the
// database keeps its schema parsed already: nothing is read before it is asked for).
class SchemaSource {
 public:
  virtual ~SchemaSource() = default;
  // Whether `table` (lower case) is a table or view of the database.
  virtual bool HasTable(const std::string& table) const = 0;
  // The declared type of a column (lower-case names; a view's definition under the name of
  // kViewDefinition), or nullptr. The text lives as long as the source is not cleared.
  virtual const std::string* ColumnType(const std::string& table,
                                        const std::string& column) const = 0;
};

// What the rewriter knows of the tables a batch may name; either map may be absent.
struct Schema {
  const SchemaTables* tables = nullptr;       // the database's tables and views
  const SchemaTables* temp_tables = nullptr;  // the connection's "#" tables, by "#name"
  const SchemaSource* source = nullptr;       // instead of `tables`, when given
};

struct Statement {
  std::string sql;  // text to hand to the driver
  // For each "?" placeholder of `sql`, in order: the 0-based index of the caller's
  // parameter (the "?" of the original batch) that binds to it.
  std::vector<int> param_indices;
  // The "#" table that the statement creates, "" for none. With `rebuild`, the statement
  // is a CREATE TABLE ... AS SELECT, which keeps no collation: the runner then remakes
  // the table with the case-insensitive collation on every column, declaring the types
  // of `column_types` (by position; "" keeps the type SQLite gave).
  std::string temp_table{};
  bool rebuild = false;
  std::vector<std::string> column_types{};
  std::string dropped_temp_table{};  // the "#" table that the statement drops, "" for none
  // What the rewriter knows of each result column, by position: 'd' a date, 't' a text,
  // ' ' nothing (the values decide).
  std::string result_kinds{};
};

struct Plan {
  // Statements to run in order on one connection. The result of the batch is the last
  // row set produced by any of them (SQL Server semantics with row counts suppressed).
  std::vector<Statement> statements;
  // Whether the batch creates, alters or drops a table of the database itself.
  bool changes_schema = false;
};

// A stored procedure call to emulate on a DBMS without procedures.
struct ProcedureArg {
  int32_t direction = 1;  // 1 input, 2 output, 3 input/output, 4 return value
};

struct ProcedureDefinition {
  std::string name;
  // Declared parameters in order, as written in a T-SQL header:
  // "@Date datetime, @Year int output, @Period int output".
  std::string params;
  // The body: a T-SQL batch in the subset this dialect rewrites. The return value is the
  // variable @RETURN_VALUE (0 unless the body assigns it, or "return <expr>" ends it).
  std::string body;
};

// The table in which a SQLite database keeps the definitions of its emulated procedures,
// and the statement that creates it. FName is compared without regard to case; FParams is
// "" for a procedure without parameters.
inline constexpr const char* kSqliteProcedureTable = "orv_procedure";
inline constexpr const char* kSqliteProcedureTableDdl =
    "CREATE TABLE orv_procedure (FName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
    "FParams TEXT NOT NULL DEFAULT '', FBody TEXT NOT NULL)";

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual std::string_view name() const = 0;

  // Rewrites a batch. `param_count` is the number of parameters the caller binds; the
  // plan refers to them by index. `schema` tells the column types of the tables the
  // batch names, where meaning depends on them (a date literal against a datetime
  // column, a text against a number). Raises orv::ComError for a construct it cannot
  // rewrite faithfully and for a statement SQL Server refuses.
  virtual Plan PrepareBatch(std::string_view sql, int param_count, const Schema& schema) const = 0;
  // As above, knowing no column types.
  Plan PrepareBatch(std::string_view sql, int param_count) const {
    return PrepareBatch(sql, param_count, Schema{});
  }

  // Whether stored procedures are emulated (true) or called natively with the ODBC call
  // escape (false).
  virtual bool EmulatesProcedures() const = 0;

  // Plans an emulated procedure call. The arguments in `args` are the caller's parameters
  // in order (a return-value parameter, when present, is the first and is not a declared
  // parameter). Input values bind by index as in PrepareBatch. The plan's last statement
  // returns one row whose columns are the values of the output and return-value
  // parameters, in the order of `args` (when there is none, no such statement is added).
  // Raises orv::ComError for arguments that do not fit the declared parameters and for a
  // body it cannot rewrite. Native dialects return the ODBC call escape instead.
  virtual Plan PrepareProcedureCall(const ProcedureDefinition& def,
                                    const std::vector<ProcedureArg>& args) const = 0;

  // Name of the table that holds emulated procedure definitions
  // (columns FName, FParams, FBody); "" when procedures are native.
  virtual std::string_view ProcedureTable() const = 0;
};

// The dialect for a DBMS name as the driver reports it: "SQLite" (any case) gives the
// SQLite dialect, anything else SQL Server's pass-through.
std::unique_ptr<Dialect> DialectForDbms(std::string_view dbms_name);

}  // namespace orv::dialect
