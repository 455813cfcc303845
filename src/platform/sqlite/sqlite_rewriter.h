// Rewriting of SQL Server statements into SQLite's dialect (internal to the dialect).
//
// Rules the rewriter follows, each chosen to give the rows SQL Server gives:
//  - Expressions: isnull -> ifnull, getdate() -> local datetime('now'), datediff/dateadd
//    by calendar arithmetic, convert/cast by target type (texts are cut to their length),
//    len -> length(rtrim()), charindex -> instr on lower-cased texts, left/right/
//    substring -> substr, N'x' -> 'x', [x] -> "x", #t -> "#t", top N -> LIMIT N.
//  - "+" is text concatenation ("||") when either side is known to be text: a text literal,
//    a concatenation already known to be text, a text-valued function (convert to a
//    character type, substring, upper, replace, ...) or a variable declared with a
//    character type. Otherwise "+" stays addition: a column of unknown type added to a
//    number or to another column is left alone. SQL Server's equal precedence of
//    + - & | is kept by parenthesising where SQLite's precedence differs.
//  - "name = expr" in a select list becomes "expr AS name".
//  - Text comparison ignores case, as with SQL Server's default collation: a text
//    literal, a "?" placeholder, a variable or a column of a "#" table that is compared
//    with = <> < > <= >= gets COLLATE NOCASE (columns of the schema carry NOCASE
//    themselves; LIKE already ignores ASCII case).
//  - Variables (DECLARE @v type, SET @v = ..., SELECT @v = ... [FROM ...]) live in the
//    connection's temporary table orv_vars, cleared at the start of each batch; a use of
//    @v reads it back cast to the declared type, so that comparisons convert as SQL
//    Server converts them.
//  - SELECT ... INTO #t -> CREATE TEMP TABLE "#t" AS SELECT ...; temporary tables are
//    private to their connection and live as long as it.
//  - "/" and "%" check their divisor (orv_div, orv_mod), "+ - *" of two whole numbers and
//    conversions to an integer type check the type's range (orv_range, orv_cast_range).
//  - DELETE and UPDATE through a view of one table change the table (view_changes.h).
// What SQL Server refuses before running a statement is refused with SQL Server's number
// and message (statement_checks.h). Whatever it cannot rewrite raises orv::ComError with
// the data-access number and a description naming the construct.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/dialect.h"
#include "platform/dialect/tsql_tokenizer.h"

namespace orv::dialect::sqlite {

// Name of the per-connection table of variables and the statements that prepare it.
inline constexpr const char* kVariableTable = "temp.orv_vars";
inline constexpr const char* kCreateVariableTable =
    "CREATE TEMP TABLE IF NOT EXISTS orv_vars (orv_name TEXT PRIMARY KEY, orv_value)";
inline constexpr const char* kClearVariables = "DELETE FROM temp.orv_vars";

// Among the columns the schema lists for a view: the view's definition (CREATE VIEW ...) as
// SQLite keeps it, under a key no column can have.
inline constexpr const char* kViewDefinition =
    "\x01"
    "definition";

// A declared SQL Server data type, reduced to what the rewriting needs.
struct SqlType {
  enum class Kind { kText, kInteger, kReal, kDecimal, kDate, kDateTime, kBinary };
  Kind kind = Kind::kText;
  int length = 0;               // characters of a text type; 0 = no limit
  int scale = 0;                // decimals of a decimal type
  const char* integer = "int";  // of an integer type: SQL Server's name (int, bigint, ...)
};

// Variables declared so far in the batch or procedure being rewritten, and what is known
// of the tables it names.
class Scope {
 public:
  Scope() = default;
  explicit Scope(const Schema& schema) : schema_(schema) {}
  // Raises for a variable declared twice.
  void Declare(const std::string& name, SqlType type);
  // The declared type; raises for a variable that was not declared.
  const SqlType& Lookup(const std::string& name) const;
  bool empty() const { return vars_.empty(); }

  // Whether `table` (lower case; "#t" for a temporary table) is a known table.
  bool KnowsTable(const std::string& table) const;
  // The declared type of a column of a known table, or nullptr.
  const std::string* ColumnType(const std::string& table, const std::string& column) const;
  // Records the columns of a "#" table made earlier in the batch (declared types, "" for
  // unknown), or forgets it (`columns` null).
  void MadeTempTable(const std::string& table, const TableColumns* columns);

 private:
  const SchemaTables* TablesFor(const std::string& table) const;

  std::map<std::string, SqlType> vars_;  // by lower-case name
  Schema schema_;
  SchemaTables batch_temp_;  // "#" tables made by the batch itself
  std::vector<std::string> batch_dropped_;
};

// Where a statement stands: plain batch or procedure body, last statement or not.
struct StatementRole {
  bool in_procedure = false;
  bool last = false;
};

// Rewrites one statement of `tokens` into zero or more SQLite statements.
std::vector<Statement> RewriteStatement(const std::vector<Token>& tokens, TokenRange range,
                                        Scope& scope, StatementRole role);

// Parses a type name starting at tokens[i] (word with optional "(n[,m])" or "(max)");
// advances `i` past it. A text type without a length gets `default_length`.
SqlType ParseType(const std::vector<Token>& tokens, size_t& i, size_t end, int default_length);

// The SQLite text that reads variable `name` with its declared type.
std::string ReadVariable(const std::string& name, const SqlType& type);

// Lower-case form of a variable name, as stored in the variable table.
std::string VariableKey(const std::string& name);

}  // namespace orv::dialect::sqlite
