// Connection, its Errors and its Properties.
#include <algorithm>

#include "platform/data/connect_string.h"
#include "platform/data/connection_impl.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/sqlite/native_connection.h"
#include "platform/sqlite/sqlite_support.h"

namespace orv::ado {

using odbc::Check;

namespace {

// The first call tries a 256-byte buffer, and a longer value costs a second call with a buffer of
// the size the driver reported. Callers get the text without its terminator; a failure of either
// call leaves through Check as a ComError.
std::string InfoText(const odbc::Handle& dbc, SQLUSMALLINT info, const odbc::Sink& sink) {
  std::vector<char> buf(256);
  SQLSMALLINT length = 0;
  Check(SQLGetInfo(dbc.get(), info, buf.data(), static_cast<SQLSMALLINT>(buf.size()), &length), dbc,
        sink, "reading the data source information");
  // The reported length leaves out the terminator, so a length equal to the buffer size is already
  // a cut value: 256 characters need 257 bytes.
  if (static_cast<size_t>(length) >= buf.size()) {
    buf.resize(static_cast<size_t>(length) + 1);
    Check(SQLGetInfo(dbc.get(), info, buf.data(), static_cast<SQLSMALLINT>(buf.size()), &length),
          dbc, sink, "reading the data source information");
  }
  // The cap keeps the copy inside the buffer even if the second call reports a greater length than
  // the first.
  return std::string(buf.data(), std::min(static_cast<size_t>(length), buf.size() - 1));
}

// The cast keeps the bit pattern, so a mask with its top bit set reads as a negative number; test
// single bits rather than comparing sizes.
int32_t InfoMask(const odbc::Handle& dbc, SQLUSMALLINT info, const odbc::Sink& sink) {
  SQLUINTEGER mask = 0;
  Check(SQLGetInfo(dbc.get(), info, &mask, sizeof mask, nullptr), dbc, sink,
        "reading the data source information");
  return static_cast<int32_t>(mask);
}

// Runs `body`; an error it raises also stands in `errors` afterwards.
template <class F>
auto Recorded(Errors& errors, F&& body) {
  try {
    return body();
  } catch (const ComError& e) {
    // RecordRaised appends only to an empty collection, so a failure that Check or RaiseLayerError
    // has already recorded is not listed twice. Exceptions other than ComError pass through
    // unrecorded.
    detail::RecordRaised(errors, e);
    throw;
  }
}

}  // namespace

// --- Error, Errors ---------------------------------------------------------------------

std::shared_ptr<Error> Errors::Item(int32_t index) const {
  // Valid indexes run from 0 to Count() - 1, so an empty collection refuses all of them. The
  // negative test must come before the cast, which would turn -1 into a huge position.
  if (index < 0 || index >= Count()) Raise(err::kSubscriptRange, "Errors");
  return items_[static_cast<size_t>(index)];
}

// --- Properties ------------------------------------------------------------------------

void Properties::Refresh() {
  Errors& errors = owner_->GetErrors();
  // This also discards warnings left by earlier steps, which is why Open copies them before it
  // calls Refresh.
  errors.Clear();
  Recorded(errors, [&] {
    detail::RequireOpen(owner_);
    Connection::Impl& im = owner_->impl();
    if (im.native) {
      // A native connection has no ODBC handle to question, so its list comes from the SQLite
      // layer and the SQLGetInfo calls below are skipped.
      items_ = detail::NativeSqliteProperties();
      return;
    }
    const odbc::Sink sink = im.sink(&errors);
    // The list is built aside and replaces items_ only after the last read, so an error halfway
    // leaves the previous properties in place.
    std::vector<std::shared_ptr<Property>> items;
    auto text = [&](const char* name, SQLUSMALLINT info) {
      items.push_back(std::make_shared<Property>(name, Variant(InfoText(im.dbc, info, sink))));
    };
    // A "Y"/"N" capability that its readers take as a truth value.
    auto flag = [&](const char* name, SQLUSMALLINT info) {
      items.push_back(
          std::make_shared<Property>(name, Variant(InfoText(im.dbc, info, sink) == "Y")));
    };
    auto mask = [&](const char* name, SQLUSMALLINT info) {
      items.push_back(std::make_shared<Property>(name, Variant(InfoMask(im.dbc, info, sink))));
    };
    text("DBMS Name", SQL_DBMS_NAME);
    text("DBMS Version", SQL_DBMS_VER);
    flag("Multiple Results", SQL_MULT_RESULT_SETS);
    text("Like Escape Clause", SQL_LIKE_ESCAPE_CLAUSE);
    flag("Integrity Enhancement Facility", SQL_INTEGRITY);
    mask("Numeric Functions", SQL_NUMERIC_FUNCTIONS);
    mask("String Functions", SQL_STRING_FUNCTIONS);
    mask("System Functions", SQL_SYSTEM_FUNCTIONS);
    mask("Time/Date Functions", SQL_TIMEDATE_FUNCTIONS);
    items_ = std::move(items);
  });
}

std::shared_ptr<Property> Properties::Item(std::string_view name) const {
  // Case is ignored and the first match wins: "dbms name" finds "DBMS Name".
  for (const auto& p : items_)
    if (EqualsNoCase(p->Name(), name)) return p;
  Raise(adErrItemNotFound, "Properties",
        "Item cannot be found in the collection corresponding to the requested name or "
        "ordinal.");
}

// --- Connection ------------------------------------------------------------------------

Connection::Connection()
    : impl_(std::make_unique<Impl>()),
      errors_(std::make_shared<Errors>()),
      properties_(new Properties(this)) {}

Connection::~Connection() = default;

int32_t Connection::State() const { return impl_->open ? adStateOpen : adStateClosed; }

// The reference points into *impl_, which Open assigns to in place, so its text changes when the
// connection is opened again. Copy it to keep the old name.
const std::string& Connection::DbmsName() const { return impl_->dbms_name; }

namespace {

// What to say when the driver manager knows no driver (or cannot load it) for the string.
std::string MissingDriverMessage(std::string_view odbc_string) {
  std::string driver;
  // Keys match in any case, and if Driver stands more than once the last entry is the one named.
  for (const auto& e : connstr::Parse(odbc_string).entries)
    if (EqualsNoCase(e.key, "Driver")) driver = e.value;
  if (driver.empty()) {
    return "The connection string names no ODBC driver (Driver=) and no data source the "
           "driver manager knows.";
  }
  std::string text = "The ODBC driver \"" + driver +
                     "\" is not installed or not listed in the driver manager's driver list "
                     "(odbcinst -q -d shows the list).";
  if (InStr(driver, "sqlite", CompareMode::Text) != 0) {
    text += " Install the Debian package libsqliteodbc; it registers the driver as SQLite3.";
  } else if (InStr(driver, "tds", CompareMode::Text) != 0) {
    text += " Install the Debian package tdsodbc and register it as FreeTDS (odbcinst -i -d).";
  }
  return text;
}

}  // namespace

// Everything is assembled in a local Impl and moved into impl_ only once the connection stands. A
// failure before that leaves this object closed, as it was, and the half-built state goes away
// with the local.
void Connection::Open(std::string_view connect_string, std::string_view user,
                      std::string_view password, int32_t /*options*/) {
  errors_->Clear();
  Recorded(*errors_, [&] {
    if (impl_->open) {
      odbc::RaiseLayerError(impl_->sink(errors_.get()), adErrObjectOpen,
                            "Operation is not allowed when the object is open.");
    }
    const connstr::Reading reading = connstr::ReadConnectString(connect_string);
    connstr::RequireExistingDatabase(reading);
    const std::string plain_string = connstr::WithCredentials(reading.odbc, user, password);
    const std::optional<detail::SqliteTarget> sqlite = detail::NativeSqliteTarget(reading);
    // The native route needs both a recognised SQLite target and no request for the ODBC route;
    // anything else goes through the driver manager.
    const bool native = sqlite && !detail::SqliteOdbcRouteAsked();
    std::string odbc_string = native ? plain_string : detail::WithSqliteExtension(plain_string);
    Impl fresh;
    fresh.secrets = connstr::Secrets(odbc_string);
    if (!password.empty()) fresh.secrets.emplace_back(password);
    // Longest first, so that a secret holding a shorter one is scrubbed whole.
    std::stable_sort(
        fresh.secrets.begin(), fresh.secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Sink holds plain pointers, so this one must not be used after fresh has been moved from.
    const odbc::Sink sink = fresh.sink(errors_.get());
    if (native) {
      // SQLite through its own library: no driver manager, nothing loaded from a path.
      detail::OpenNativeSqlite(fresh, *sqlite, sink);
      // The flag must be set before the move, because Refresh calls RequireOpen and would refuse a
      // closed connection.
      fresh.open = true;
      *impl_ = std::move(fresh);
      properties_->Refresh();
      return;
    }
    // The strings differ only when the extension was added to the connection string, so its file
    // is demanded here, before the driver is asked to load it.
    if (odbc_string != plain_string) detail::RequireSqliteExtensionFile(sink);
    fresh.env = odbc::Allocate(SQL_HANDLE_ENV, nullptr, sink);
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it. The number itself travels in the pointer argument.
    Check(SQLSetEnvAttr(fresh.env.get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0),
          fresh.env, sink, "setting the ODBC version");
    fresh.dbc = odbc::Allocate(SQL_HANDLE_DBC, &fresh.env, sink);
    // Marks where the connect's own diagnostics begin: with one earlier warning in Errors, the
    // search below starts at index 1.
    const size_t errors_before = static_cast<size_t>(errors_->Count());
    try {
      Check(
          SQLDriverConnect(fresh.dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(odbc_string.data()),
                           static_cast<SQLSMALLINT>(odbc_string.size()), nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          fresh.dbc, sink, "connecting");
    } catch (const ComError& e) {
      // A driver that is not installed, or missing from the driver list, gets a message
      // that says which one and what to install instead of the driver manager's.
      for (int32_t i = static_cast<int32_t>(errors_before); i < errors_->Count(); ++i) {
        const std::string& state = errors_->Item(i)->SQLState();
        const std::string& text = errors_->Item(i)->Description();
        // IM002 means that the data source was not found and there is no default driver, IM003
        // that the driver could not be loaded. The text test catches the same failure under
        // another state.
        if (state == "IM002" || state == "IM003" ||
            text.find("Can't open lib") != std::string::npos) {
          odbc::RaiseLayerError(sink, err::kDataAccess, MissingDriverMessage(odbc_string));
        }
      }
      // The SQLite driver's bare "connect failed" gets what is wrong with the file.
      if (e.description().find("connect failed") != std::string::npos) {
        const std::string cause = detail::SqliteOpenFailureCause(odbc_string);
        // The number and source stay the same and the cause is added after the driver's message;
        // without a known cause the original error goes on unchanged.
        if (!cause.empty()) throw ComError(e.number(), e.source(), e.description() + cause);
      }
      throw;
    }
    fresh.dbms_name = InfoText(fresh.dbc, SQL_DBMS_NAME, sink);
    // Equal strings mean that nothing in the connection string gave SQLite away, so only the
    // connected driver's answer reveals it.
    if (EqualsNoCase(fresh.dbms_name, "SQLite") && odbc_string == plain_string) {
      // SQLite reached through a data source name: connect again with the extension.
      odbc_string = detail::WithSqliteExtension(plain_string, true);
      detail::RequireSqliteExtensionFile(sink);
      // The same handle is used again, and ODBC refuses to connect one that is still connected.
      SQLDisconnect(fresh.dbc.get());
      Check(
          SQLDriverConnect(fresh.dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(odbc_string.data()),
                           static_cast<SQLSMALLINT>(odbc_string.size()), nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          fresh.dbc, sink, "connecting");
    }
    fresh.traits = odbc::TraitsForDbms(fresh.dbms_name);
    // Execute in statement.cpp fetches in blocks only when this is true and the text is a plain
    // SELECT, since a cut value makes it run the statement again.
    fresh.one_result_per_statement = InfoText(fresh.dbc, SQL_MULT_RESULT_SETS, sink) == "N";
    fresh.dialect = dialect::DialectForDbms(fresh.dbms_name);
    fresh.open = true;
    *impl_ = std::move(fresh);
    try {
      // The data source information is there from the start, as after a Refresh; the
      // warnings of the connect stay in Errors.
      std::vector<std::shared_ptr<Error>> warnings;
      // Refresh empties Errors, so the shared pointers are held here and appended again
      // afterwards: two connect warnings are still there when Open returns.
      for (int32_t i = 0; i < errors_->Count(); ++i) warnings.push_back(errors_->Item(i));
      if (impl_->dialect->EmulatesProcedures()) detail::RequireSqliteExtension(*this);
      properties_->Refresh();
      for (auto& w : warnings) errors_->Append(std::move(w));
    } catch (...) {
      // By now impl_ is marked open, so any failure must reset it or the caller would hold an open
      // connection from a failed Open.
      impl_->Reset();
      throw;
    }
  });
}

void Connection::Close() {
  errors_->Clear();
  Recorded(*errors_, [&] {
    if (!impl_->open) {
      odbc::RaiseLayerError(impl_->sink(errors_.get()), adErrObjectClosed,
                            "Operation is not allowed when the object is closed.");
    }
    impl_->Reset();
  });
}

std::shared_ptr<Recordset> Connection::Execute(std::string_view command_text, int32_t options) {
  errors_->Clear();
  return Recorded(*errors_, [&]() -> std::shared_ptr<Recordset> {
    detail::RequireOpen(this);
    if (detail::IsBlank(command_text)) detail::RaiseNoCommandText(*this);
    constexpr int32_t adExecuteNoRecords = 0x80;
    // The result is null when no statement of the batch returned columns; otherwise it holds the
    // rows of the last one that did.
    auto rs = detail::RunBatch(*this, command_text, {}, command_timeout_);
    // The value -1 has every bit set and would pass the mask test, so it is excluded first. With
    // 129, 129 & 128 is 128 and the rows are dropped, though the batch has run in full.
    if (options != -1 && (options & adExecuteNoRecords)) return nullptr;
    return rs;
  });
}

}  // namespace orv::ado
