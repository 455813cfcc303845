// The one seam over the ODBC driver manager (private to the data-access layer).
//
// Handle owns one ODBC handle and frees it. Check() is the only place where ODBC return
// codes are judged: success passes, warnings are kept in the connection's Errors, and a
// failure raises orv::ComError whose description is the driver's first message. Every
// message is scrubbed of the connection's secrets before it is kept or raised.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/ado.h"

namespace orv::ado::odbc {

// Source of the errors raised with a driver's message, and of this layer's own errors.
inline constexpr std::string_view kDriverSource = "ODBC driver";
inline constexpr std::string_view kLayerSource = "Data access";

// Error numbers of driver failures: statements the DBMS refuses as SQL (SQLSTATE class
// 42, ODBC 2's 37000, or the driver's own native code for SQL errors) get
// adErrErrorsInCommand; a statement stopped by its query time-out (HYT00)
// adErrQueryTimeout; every other failure gets err::kDataAccess.

// How one driver deviates from plain ODBC, as named switches.
struct DriverTraits {
  // The described column type is a guess from the first row (SQLite): values are read as
  // text and typed by the column's declared type or by what the texts are.
  bool column_types_from_first_row = false;
  // Date parameters go as text "YYYY-MM-DD HH:MM:SS", the form the database compares.
  bool dates_bound_as_text = false;
  // Unicode texts travel as UTF-16 (SQL_C_WCHAR) rather than as the client character set.
  bool wide_texts_as_utf16 = false;
  // The driver streams a result (hands rows over as the database produces them) only for
  // statements without parameters, and reads the whole result of any other statement
  // into memory during execution (SQLite with StepAPI=1): the values of a query's
  // parameters are handed to the database's extension beforehand instead. (SQLite through
  // its ODBC driver is the tests' route and that of a data source name; the embedded
  // default goes through SQLite's own library, platform/sqlite/native_connection.h, which
  // needs none of this driver's workarounds: StepAPI, LoadExt, the hand-over, the typing
  // of expression columns by the first row's record.)
  bool streams_only_without_parameters = false;
  // Native error code with which the driver reports SQL errors under SQLSTATE HY000
  // (0: none).
  int32_t sql_error_native = 0;
  // Native error code with which the driver reports that the database file could not be
  // read or written (SQLite's 10, "disk I/O error", which names no cause; 0: none). Its
  // message gains the likely causes (see Check).
  int32_t io_error_native = 0;
};

DriverTraits TraitsForDbms(std::string_view dbms_name);

class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept { *this = std::move(other); }
  Handle& operator=(Handle&& other) noexcept;
  ~Handle() { reset(); }

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  void reset();

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Where the outcome of ODBC calls is reported.
struct Sink {
  Errors* errors = nullptr;                           // may be null
  const std::vector<std::string>* secrets = nullptr;  // values to hide; may be null
  const DriverTraits* traits = nullptr;               // may be null (before connecting)
};

// Judges `rc` of an ODBC call on `handle`. Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or
// SQL_NO_DATA (warnings appended to the sink's Errors); raises ComError for SQL_ERROR,
// SQL_INVALID_HANDLE and anything unexpected. `action` names the step for the rare
// failure that carries no diagnostic.
SQLRETURN Check(SQLRETURN rc, const Handle& handle, const Sink& sink, std::string_view action);

// Allocates a child handle of `parent` (an environment when parent is empty).
Handle Allocate(SQLSMALLINT type, const Handle* parent, const Sink& sink);

// Replaces the secrets in `text` by "***": a secret under six bytes where it stands as a
// word of its own, a longer one wherever it stands.
std::string Scrub(std::string text, const std::vector<std::string>* secrets);

// What a failed read or write of a database file may come from, appended to a message
// that names no cause (SQLite's "disk I/O error").
std::string IoErrorCauses();

// Raises one of this layer's own errors and records it in the sink's Errors.
[[noreturn]] void RaiseLayerError(const Sink& sink, int32_t number, std::string description);

// UTF-8 <-> UTF-16 for wide texts.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view s);

}  // namespace orv::ado::odbc
