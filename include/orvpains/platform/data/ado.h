// ADO-like data access: one front, a backend per engine. A SQLite database file
// ("Driver=SQLite3;Database=FILE") is reached through SQLite's own library; every other
// database (SQL Server through FreeTDS, any other driver, a data source name) through ODBC.
//
// The objects keep the names and numbers of the data-access interface that the component
// was written against (Connection, Recordset, Command, Parameter, Field, Error), so the
// component keeps its own calls and constants unchanged. All rows of a result are fetched into
// memory (client-side cursor): a Recordset stays open and usable after its Connection is
// closed or released, and can be handed to another component.
//
// Failures raise orv::ComError whose description is the driver's message; the driver's
// diagnostics of the last operation stay in Connection::Errors() (warnings included; each
// operation starts by clearing them). No connection string or password ever appears in an
// error text.
//
// Error numbers. A failure reported by the driver raises (and lists in Errors)
//   0x80040E14  when the DBMS refuses the statement as SQL: SQLSTATE class 42 or 37000, or
//               SQLite's native code 1 (syntax errors, missing tables and columns);
//   0x80004005  for every other driver failure (connect, constraint, time-out, ...).
// The driver's message is the description, its SQLSTATE and native code are in Errors.
// This layer's own errors (source "Data access") are listed below; connection strings
// that cannot be used raise 0x80004005.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column_store.h"
#include "platform/runtime/dispatch.h"

namespace orv::ado {

// Numeric constants of the interface.
inline constexpr int32_t adUseServer = 2;
inline constexpr int32_t adUseClient = 3;
inline constexpr int32_t adCmdUnspecified = -1;
inline constexpr int32_t adCmdText = 1;
inline constexpr int32_t adCmdStoredProc = 4;
inline constexpr int32_t adOpenUnspecified = -1;
inline constexpr int32_t adOpenForwardOnly = 0;
inline constexpr int32_t adOpenStatic = 3;
inline constexpr int32_t adLockUnspecified = -1;
inline constexpr int32_t adLockReadOnly = 1;
// Data types.
inline constexpr int32_t adSmallInt = 2;
inline constexpr int32_t adInteger = 3;
inline constexpr int32_t adDouble = 5;
inline constexpr int32_t adCurrency = 6;
inline constexpr int32_t adBoolean = 11;
inline constexpr int32_t adDBTimeStamp = 135;
inline constexpr int32_t adVarChar = 200;
inline constexpr int32_t adVarWChar = 202;
// Parameter directions.
inline constexpr int32_t adParamInput = 1;
inline constexpr int32_t adParamOutput = 2;
inline constexpr int32_t adParamInputOutput = 3;
inline constexpr int32_t adParamReturnValue = 4;
// Object states.
inline constexpr int32_t adStateClosed = 0;
inline constexpr int32_t adStateOpen = 1;

// Error numbers raised by this layer (besides the platform's own).
inline constexpr int32_t adErrItemNotFound = 3265;       // no such field/property/parameter
inline constexpr int32_t adErrObjectClosed = 3704;       // operation on a closed object
inline constexpr int32_t adErrNoCurrentRecord = 3021;    // BOF or EOF is True
inline constexpr int32_t adErrInvalidConnection = 3709;  // no open connection for the operation
inline constexpr int32_t adErrObjectOpen = 3705;         // Open on an object already open
inline constexpr int32_t adErrInvalidArgument = 3001;    // argument out of range or in conflict
// Empty or blank command text: "Command text was not set for the command object."
inline constexpr int32_t adErrNoCommandText = static_cast<int32_t>(0x80040E0Cu);
// A text parameter longer than its declared size (counted in characters).
inline constexpr int32_t adErrParameterTooLong = static_cast<int32_t>(0x80040E57u);
// The DBMS refused the statement as SQL (see above).
inline constexpr int32_t adErrErrorsInCommand = static_cast<int32_t>(0x80040E14u);
// The statement ran past the command time-out and was stopped (SQLSTATE HYT00, "Query
// timeout expired").
inline constexpr int32_t adErrQueryTimeout = static_cast<int32_t>(0x80040E31u);

class Connection;
class Recordset;

// One diagnostic record of the driver.
class Error : public Object {
 public:
  std::string type_name() const override { return "Error"; }
  const MemberTable* members() const override;
  int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }
  int32_t NativeError() const { return native_error_; }
  const std::string& SQLState() const { return sql_state_; }

  Error(int32_t number, std::string source, std::string description, int32_t native_error,
        std::string sql_state)
      : number_(number),
        source_(std::move(source)),
        description_(std::move(description)),
        native_error_(native_error),
        sql_state_(std::move(sql_state)) {}

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
  int32_t native_error_;
  std::string sql_state_;
};

// The diagnostics (errors and warnings) of the connection's last operation.
class Errors : public Object {
 public:
  std::string type_name() const override { return "Errors"; }
  const MemberTable* members() const override;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Position 0..Count-1; 9 when out of range.
  std::shared_ptr<Error> Item(int32_t index) const;
  void Clear() { items_.clear(); }
  void Append(std::shared_ptr<Error> e) { items_.push_back(std::move(e)); }

 private:
  std::vector<std::shared_ptr<Error>> items_;
};

// One dynamic property of the data source.
class Property : public Object {
 public:
  Property(std::string name, Variant value) : name_(std::move(name)), value_(std::move(value)) {}
  std::string type_name() const override { return "Property"; }
  const MemberTable* members() const override;
  const std::string& Name() const { return name_; }
  const Variant& Value() const { return value_; }

 private:
  std::string name_;
  Variant value_;
};

// The data source information of an open connection, read from the driver.
// Items: "DBMS Name", "DBMS Version" (texts); "Multiple Results" and "Integrity
// Enhancement Facility" (Booleans: True when the driver answers "Y"); "Like Escape Clause"
// (the driver's "Y"/"N" text, which its readers compare with "Y"); "Numeric Functions",
// "String Functions", "System Functions", "Time/Date Functions" (32-bit masks).
class Properties : public Object {
 public:
  std::string type_name() const override { return "Properties"; }
  const MemberTable* members() const override;
  void Refresh();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // By name, compared without regard to case; 3265 when absent.
  std::shared_ptr<Property> Item(std::string_view name) const;

 private:
  friend class Connection;
  explicit Properties(Connection* owner) : owner_(owner) {}
  Connection* owner_;
  std::vector<std::shared_ptr<Property>> items_;
};

class Connection : public Object {
 public:
  Connection();
  ~Connection() override;
  std::string type_name() const override { return "Connection"; }
  const MemberTable* members() const override;

  // Opens the connection. `connect_string` is an ODBC string ("Driver=...;Database=...")
  // or an OLE DB style string for SQL Server ("Provider=SQLOLEDB;Data Source=...;Initial
  // Catalog=...;User ID=...;Password=..."), translated for the FreeTDS ODBC driver.
  // `user` and `password`, when not empty, override the string's own. `options` is
  // accepted and ignored (-1: the open completes before the call returns). A SQLite
  // string without "Database=" is refused (the driver would create a stray file). Raises
  // 3705 when already open; on failure the connection stays closed. Properties are read
  // at once, as after Properties::Refresh.
  void Open(std::string_view connect_string, std::string_view user = {},
            std::string_view password = {}, int32_t options = -1);
  void Close();
  int32_t State() const;

  // Runs a statement (or a batch) through the DBMS's dialect, statement by statement on
  // this connection. Returns the last row set produced (a new recordset the caller owns,
  // independent of the connection), or nullptr when none was. Empty or blank text raises
  // adErrNoCommandText; a closed connection 3709. The time-out is CommandTimeout().
  std::shared_ptr<Recordset> Execute(std::string_view command_text, int32_t options = -1);

  int32_t CursorLocation() const { return cursor_location_; }
  void SetCursorLocation(int32_t location) { cursor_location_ = location; }
  // Seconds; 0 means no limit. Applied as the ODBC query time-out of later statements.
  int32_t CommandTimeout() const { return command_timeout_; }
  void SetCommandTimeout(int32_t seconds) { command_timeout_ = seconds; }

  Errors& GetErrors() { return *errors_; }
  std::shared_ptr<Errors> ErrorsRef() { return errors_; }
  Properties& GetProperties() { return *properties_; }

  // The DBMS name the driver reports ("SQLite", "SQL Server", ...).
  const std::string& DbmsName() const;

  struct Impl;  // ODBC handles and the dialect; see odbc_connection.cpp
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  int32_t cursor_location_ = adUseServer;
  int32_t command_timeout_ = 30;
  std::shared_ptr<Errors> errors_;
  std::shared_ptr<Properties> properties_;
};

class Field : public Object {
 public:
  std::string type_name() const override { return "Field"; }
  const MemberTable* members() const override;
  const std::string& Name() const;
  // The current row's value; 3021 when the recordset is at BOF or EOF.
  const Variant& Value() const;
  int32_t Type() const;  // ADO data type code of the column

 private:
  friend class Recordset;
  friend class Fields;
  Field(Recordset* rs, int32_t index, ObjectRef keep_alive)
      : rs_(rs), index_(index), keep_alive_(std::move(keep_alive)) {}
  Recordset* rs_;
  int32_t index_;
  ObjectRef keep_alive_;  // the recordset, when it is shared: a Field keeps it alive
};

class Fields : public Object {
 public:
  std::string type_name() const override { return "Fields"; }
  const MemberTable* members() const override;
  int32_t Count() const;
  // By 0-based position (9 when out of range) or by name without regard to case (3265).
  std::shared_ptr<Field> Item(int32_t index) const;
  std::shared_ptr<Field> Item(std::string_view name) const;

 private:
  friend class Recordset;
  explicit Fields(Recordset* rs) : rs_(rs) {}
  Recordset* rs_;
};

// Column description of a result.
struct ColumnInfo {
  std::string name;
  int32_t type = adVarChar;  // ADO data type code
};

// All rows in memory. Values are typed per column: Null stays Null; integers I4 (Double
// when a value is beyond 32 bits or has a fraction); floats Double; money and decimals with
// at most four decimals Currency (else Double); dates Date; texts String (UTF-8, read
// whole). On SQLite, whose described types are a guess from the first row, values are read
// as text and typed by the column's declared type (a declared text stays text: "001"), or
// for an expression by what its values are; a column whose values do not all fit the type
// stays text, so nothing is lost.
class Recordset : public Object {
 public:
  Recordset();
  std::string type_name() const override { return "Recordset"; }
  const MemberTable* members() const override;

  // Opens on a statement. `active_connection` is a Connection object, a connection string
  // (a private connection is opened and closed again), or Empty to use the connection set
  // with SetActiveConnection. Cursor, lock and options are accepted as the interface
  // defines them: -1/-1/-1, 3/1/-1 or 0/1/1.
  // A statement that returns no rows leaves the recordset closed; options 4
  // (adCmdStoredProc) calls `source` as a procedure. Raises 3705 when already open, 3709
  // without an open connection.
  void Open(std::string_view source, const Variant& active_connection = {},
            int32_t cursor_type = -1, int32_t lock_type = -1, int32_t options = -1);
  void SetActiveConnection(std::shared_ptr<Connection> cn) { active_ = std::move(cn); }
  void SetCursorLocation(int32_t location) { cursor_location_ = location; }
  int32_t CursorLocation() const { return cursor_location_; }
  void Close();
  int32_t State() const { return open_ ? adStateOpen : adStateClosed; }

  bool Eof() const;     // True after the last row and for an empty result ("EOF")
  bool Bof() const;     // True before the first row and for an empty result ("BOF")
  void MoveNext();      // 3021 when already at EOF
  void MovePrevious();  // 3021 when already at BOF
  void MoveFirst();     // 3021 on an empty result
  void MoveLast();      // 3021 on an empty result
  // The cursor members, RecordCount, the values and Close raise 3704 when closed.
  int32_t RecordCount() const;
  int32_t AbsolutePosition() const { return pos_ + 1; }

  Fields& GetFields() { return *fields_; }
  // The Fields collection; when the recordset is shared, the reference keeps it alive.
  std::shared_ptr<Fields> FieldsRef();

  // Building and reading the buffered result (used by the data layer and by tests).
  // Load opens the recordset on the rows given (one value per column in every row, else
  // 5), LoadColumns on whole columns (one per column, all of one length, else 5); both at
  // the first row.
  void Load(std::vector<ColumnInfo> columns, std::vector<std::vector<Variant>> rows);
  void LoadColumns(std::vector<ColumnInfo> columns, std::vector<ColumnStore> data);
  const std::vector<ColumnInfo>& Columns() const { return columns_; }
  // A copy of every row as Variants (empty when closed): for small results and tests;
  // readers of large results use RowTotal and Cell, or Data.
  std::vector<std::vector<Variant>> Rows() const;
  // Number of rows held (0 when closed); does not trap.
  size_t RowTotal() const { return row_total_; }
  // The value at a 0-based row and column, made on demand; 9 when either is out of range.
  Variant Cell(size_t row, size_t column) const;
  // The stored column at a 0-based position; 9 when out of range.
  const ColumnStore& Data(size_t column) const;
  // Value of a column in the current row; 3021 at BOF/EOF, 9 for a bad column. The
  // reference stays valid until the same column is read on another row or the recordset
  // is closed.
  const Variant& ValueAt(int32_t column) const;
  int32_t ColumnIndex(std::string_view name) const;  // -1 when absent

 private:
  void require_open() const;

  bool open_ = false;
  std::vector<ColumnInfo> columns_;
  std::vector<ColumnStore> data_;  // one per column, each row_total_ long
  size_t row_total_ = 0;
  // The values of the current row read so far, made from data_ when read.
  mutable std::vector<Variant> current_;
  mutable std::vector<int64_t> current_row_;  // row of each current_ value, -1 none
  int32_t pos_ = 0;                           // 0-based row; -1 = BOF, row_total_ = EOF
  int32_t cursor_location_ = adUseServer;
  std::shared_ptr<Connection> active_;
  std::shared_ptr<Fields> fields_;
};

class Parameter : public Object {
 public:
  Parameter(std::string name, int32_t type, int32_t direction, int32_t size, Variant value)
      : name_(std::move(name)),
        type_(type),
        direction_(direction),
        size_(size),
        value_(std::move(value)) {}
  std::string type_name() const override { return "Parameter"; }
  const MemberTable* members() const override;
  const std::string& Name() const { return name_; }
  int32_t Type() const { return type_; }
  int32_t Direction() const { return direction_; }
  int32_t Size() const { return size_; }
  const Variant& Value() const { return value_; }
  void SetValue(Variant v) { value_ = std::move(v); }

 private:
  std::string name_;
  int32_t type_;
  int32_t direction_;
  int32_t size_;
  Variant value_;
};

class Parameters : public Object {
 public:
  std::string type_name() const override { return "Parameters"; }
  const MemberTable* members() const override;
  void Append(std::shared_ptr<Parameter> p) { items_.push_back(std::move(p)); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Delete(int32_t index);                            // 0-based; 9 when out of range
  std::shared_ptr<Parameter> Item(int32_t index) const;  // 0-based; 9 when out of range
  const std::vector<std::shared_ptr<Parameter>>& items() const { return items_; }

 private:
  std::vector<std::shared_ptr<Parameter>> items_;
};

class Command : public Object {
 public:
  Command();
  std::string type_name() const override { return "Command"; }
  const MemberTable* members() const override;

  void SetActiveConnection(std::shared_ptr<Connection> cn) { cn_ = std::move(cn); }
  const std::shared_ptr<Connection>& ActiveConnection() const { return cn_; }
  void SetCommandType(int32_t type) { command_type_ = type; }
  void SetCommandText(std::string text) { text_ = std::move(text); }
  void SetCommandTimeout(int32_t seconds) { timeout_ = seconds; }

  // A varying text parameter (200, 202) longer than `size` characters is refused by
  // Execute with adErrParameterTooLong (size 0: no limit). Raises 3001 for an unknown
  // direction or a negative size.
  std::shared_ptr<Parameter> CreateParameter(std::string name = {}, int32_t type = adVarChar,
                                             int32_t direction = adParamInput, int32_t size = 0,
                                             Variant value = {});
  Parameters& GetParameters() { return *params_; }

  // Text command: "?" placeholders are bound in the order of the parameters (dates go to
  // SQLite as the text "YYYY-MM-DD HH:MM:SS"; Null and Empty bind as NULL).
  // Stored procedure: return value (direction 4, position 0) and outputs are readable
  // from the parameters afterwards. Where the dialect emulates procedures, the definition
  // is read by name (any case, "dbo." and brackets dropped) from its procedure table and
  // a missing one raises adErrErrorsInCommand "Could not find stored procedure 'x'.";
  // otherwise the ODBC call escape "{? = call name(?,...)}" runs natively. A name with
  // characters other than letters, digits and _ . [ ] @ # $ is refused.
  // Returns the rows, or nullptr when there are none. Without an active connection
  // raises 3709; empty or blank text adErrNoCommandText.
  std::shared_ptr<Recordset> Execute();

 private:
  std::shared_ptr<Connection> cn_;
  int32_t command_type_ = adCmdUnspecified;
  int32_t timeout_ = 30;
  std::string text_;
  std::shared_ptr<Parameters> params_;
};

// Rewrites a connection string for the ODBC driver manager: ODBC strings pass unchanged,
// OLE DB strings for SQL Server ("Provider=SQLOLEDB[.n]"; keys Data Source/Server,
// Initial Catalog/Database, User ID/UID, Password/PWD, Application Name, Workstation ID,
// Persist Security Info) become "Driver=FreeTDS;Server=..;Port=..;Database=..;UID=..;
// PWD=..;TDS_Version=7.4;ClientCharset=UTF-8". Data Source is [tcp:]host[\instance][,port]
// (port 1433 unless an instance is named). Raises 0x80004005 with a clear message that
// never contains the string for what it cannot translate: another provider, Integrated
// Security, an unknown keyword, no server or user, a bad port, an unreadable string, or a
// SQLite string without a database.
std::string ToOdbcConnectString(std::string_view connect_string);

// A connection string with every password value replaced by "***", for messages and logs.
std::string MaskConnectString(std::string_view connect_string);

// The file of the SQLite extension that carries the data layer's collation and functions
// ($ORVPAINS_SQLITE_EXT when set, else liborvsqlite.so in orvpains/ beside the data layer's
// library or next to it; the file may not exist). The data layer's own SQLite connections
// have them registered and load nothing; the ODBC driver loads the file when SQLite is
// reached through it. A program that writes a SQLite database without the data layer
// loads it too, so that its indexes over text columns are ordered by the collation NOCASE
// that the readers compare with (the extension replaces SQLite's own). Does not trap.
std::string SqliteExtensionFile();

}  // namespace orv::ado
