// Connection internals and the statement runner (private to the data-access layer).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/dialect/dialect.h"
#include "platform/runtime/error.h"
#include "platform/sqlite/native_handles.h"
#include "platform/sqlite/native_schema.h"

namespace orv::ado {

// One open connection: through the ODBC driver manager (env, dbc) or, for SQLite, through
// SQLite's own library (native); never both.
struct Connection::Impl {
  odbc::Handle env;
  odbc::Handle dbc;
  sqlite::Database native;
  bool open = false;
  std::string dbms_name;
  std::unique_ptr<dialect::Dialect> dialect;
  odbc::DriverTraits traits;
  // The data source gives at most one result per statement (SQL_MULT_RESULT_SETS "N"), so
  // a statement that begins with SELECT is one query, which may run again.
  bool one_result_per_statement = false;
  std::vector<std::string> secrets;  // password values of the connection string
  // SQLite: the column types of the database's tables (shared, read-only) and of the
  // connection's "#" tables.
  std::shared_ptr<const dialect::SchemaTables> schema;
  dialect::SchemaTables temp_tables;
  // SQLite natively: the tables' declared types, asked of the connection as they are needed
  // (instead of `schema`); kept with the connection while its file is unchanged.
  std::shared_ptr<sqlite::NativeSchema> native_schema;

  odbc::Sink sink(Errors* errors) const { return {errors, &secrets, &traits}; }

  // Disconnects and frees the handles, the connection's before its environment's.
  void Reset() {
    native_schema.reset();
    native.reset();
    dbc.reset();
    env.reset();
    *this = Impl();
  }
  Impl() = default;
  Impl(Impl&&) = default;
  Impl& operator=(Impl&&) = default;
  ~Impl() { dbc.reset(); }
};

namespace detail {

// The rows of one result, typed as the recordset hands them out.
struct RowSet {
  std::vector<ColumnInfo> columns;
  std::vector<ColumnStore> data;  // one per column, all of one length
  size_t RowTotal() const { return data.empty() ? 0 : data.front().size(); }
  // A copy of the rows as Variants (for the small results the layer reads itself).
  std::vector<std::vector<Variant>> Rows() const {
    std::vector<std::vector<Variant>> rows(RowTotal());
    for (size_t r = 0; r < rows.size(); ++r)
      for (const auto& column : data) rows[r].push_back(column.Get(r));
    return rows;
  }
};

// One "?" of a statement: the parameter bound to it, and whether it is bound with its
// own direction (a native procedure call) or as an input only.
struct Binding {
  Parameter* param = nullptr;
  int32_t position = 0;  // 1-based position among the caller's parameters, for messages
  bool use_direction = false;
};

// The parameter's type, or for a type this layer does not bind by name, the type its
// value suggests.
int32_t EffectiveType(const Parameter& p);
bool IsTextType(int32_t type);
// A date as the text "YYYY-MM-DD HH:MM:SS", the form SQLite stores and compares.
std::string DateText(const Date& d);
// Raises adErrParameterTooLong when `text`, the value of text parameter `p` (at 1-based
// `position`), has more characters than its size.
void RequireFittingText(const Parameter& p, int32_t position, const std::string& text,
                        const odbc::Sink& sink);

// Raises 3709 (recorded in the connection's Errors when there is one) unless `cn` is
// open.
void RequireOpen(Connection* cn);

// Whether a command text has nothing to run (empty or blanks only).
bool IsBlank(std::string_view text);

// The first word of a statement text (letters, digits and "_"), after blanks, opening
// brackets "(" and comments; empty when the text begins otherwise, nothing when a comment
// is not closed. Says what kind of statement a text is ("select", "with", "insert", ...).
std::optional<std::string_view> LeadingWord(std::string_view sql);

// Raises 0x80040E0C "Command text was not set for the command object."
[[noreturn]] void RaiseNoCommandText(Connection& cn);

// Runs one statement text on the connection, binding `bindings` to its "?" in order.
// Returns the last row set the statement produced, or nothing. Output parameters are
// filled once all results have been read.
// `result_kinds` says, by position, which expression columns are dates ('d') or texts
// ('t') whatever their values look like (see dialect::Statement).
std::optional<RowSet> RunStatement(Connection& cn, std::string_view sql,
                                   const std::vector<Binding>& bindings, int32_t timeout,
                                   std::string_view result_kinds = {});

// Runs a batch through the connection's dialect; "?" of the batch bind to `params` in
// order. Returns the last row set of the batch as a recordset, or nullptr.
std::shared_ptr<Recordset> RunBatch(Connection& cn, std::string_view sql,
                                    const std::vector<std::shared_ptr<Parameter>>& params,
                                    int32_t timeout);

// Calls a stored procedure (natively or emulated, as the dialect says), filling the
// output and return-value parameters. Returns the procedure's last row set, or nullptr.
std::shared_ptr<Recordset> RunProcedure(Connection& cn, std::string_view name,
                                        const std::vector<std::shared_ptr<Parameter>>& params,
                                        int32_t timeout);

// Makes sure an error raised by a public operation also stands in the connection's
// Errors (the driver's diagnostics are recorded where they arise).
void RecordRaised(Errors& errors, const ComError& e);

}  // namespace detail
}  // namespace orv::ado
