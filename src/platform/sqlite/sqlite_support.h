// What the data layer adds to a SQLite connection so that it answers as SQL Server
// would (private to the data-access layer): the extension of our own that every SQLite
// connection loads, the column types the SQLite dialect rewrites by, and the temporary
// tables it makes.
//
// The rule: every statement of the kinds the component sends gives on SQLite the rows,
// values and types SQL Server gives, or fails as SQL Server fails; a construct the
// dialect cannot carry faithfully is refused with an error naming it. The accepted
// differences are listed in docs/sqlite-semantics.md.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/dialect/dialect.h"

namespace orv::ado::detail {

// The extension's path, WithSqliteExtension, WithParameterCalls, RequireSqliteExtension*
// and FirstRowStorageClasses serve SQLite reached through its ODBC driver only (the
// tests' route, ORVPAINS_SQLITE_ODBC=1, and a data source name mapped to the driver); a
// native connection (native_connection.h) has its functions registered and its storage
// classes at hand.

// The file of the extension: $ORVPAINS_SQLITE_EXT when set, else liborvsqlite.so in the
// folder orvpains/ beside the data layer's own library (an installed tree) or else next to it.
std::string SqliteExtensionPath();

// `odbc_string` with the extension added to its LoadExt entry when the string names the
// SQLite driver (Driver=SQLite3, any case) or `sqlite` says it reaches SQLite (a data
// source name), and with StepAPI=1 unless the string sets StepAPI itself (the driver then
// hands rows over as SQLite steps through them instead of reading the whole result into
// memory during execution); other strings come back unchanged.
std::string WithSqliteExtension(const std::string& odbc_string, bool sqlite = false);

// The text of a statement with `count` "?" placeholders in which the k-th "?" reads
// orv_param(k), the value that "select orv_set_params(?, ...)" handed over beforehand;
// nothing when the statement returns no rows (it does not begin with SELECT or WITH), or
// when its placeholders cannot be told apart with certainty (numbered or named ones, or
// another number than `count`). Quoted texts, quoted names and comments are left as
// they are.
std::optional<std::string> WithParameterCalls(std::string_view sql, size_t count);

// Why the SQLite driver could not open the database file that `odbc_string` names, for
// its bare "connect failed": " (the directory of FILE does not exist)" or " (the file FILE
// cannot be read: REASON)", found by looking at the file system; empty when neither is the
// case, for an in-memory or "file:" database, and for strings of other drivers. Does not
// trap.
std::string SqliteOpenFailureCause(const std::string& odbc_string);

// Checks that the extension answers on the open SQLite connection; raises the
// data-access error naming the file otherwise.
void RequireSqliteExtension(Connection& cn);

// Before connecting: raises the same error, through `sink`, when the extension's file does
// not exist (so that the driver is not asked to load what is not there).
void RequireSqliteExtensionFile(const odbc::Sink& sink);

// The storage classes (SQLite's type codes: 1 integer, 2 float, 3 text, 4 blob, 5 null)
// of the first row of the latest statement that gave a row on the calling thread, as
// the extension recorded them, and a number that grows with each row so recorded.
// False when the extension is not loaded in this process (or is one without the record).
bool FirstRowStorageClasses(uint64_t& serial, std::vector<int>& classes);

// The column types of the connection's database (read once per database file and schema
// version, shared by the process) and of its "#" tables.
dialect::Schema SchemaOf(Connection& cn);

// What the runner does after statement `s` of a plan has run: remakes a "#" table made by
// CREATE TABLE ... AS SELECT with the case-insensitive collation, and keeps the column
// types of the connection's "#" tables up to date. Raises what the driver raises.
void AfterSqliteStatement(Connection& cn, const dialect::Statement& s, int32_t timeout);

// Forgets the connection's knowledge of the database's tables after a batch that changed
// them.
void ForgetSchema(Connection& cn);

}  // namespace orv::ado::detail
