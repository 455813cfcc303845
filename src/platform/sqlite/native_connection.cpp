#include "platform/sqlite/native_connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/data/column_types.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"
#include "platform/runtime/file_stamp.h"
#include "platform/runtime/text.h"
#include "platform/sqlite/functions.h"
#include "platform/sqlite/native_handles.h"
#include "platform/sqlite/native_numbers.h"
#include "platform/sqlite/sqlite_support.h"
#include "platform/sqlite/statement_deadline.h"

namespace orv::sqlite {
namespace {

// Connections that their owners let go, kept open for the next open of the same file: a
// new connection reads and parses the whole schema before its first statement, which is
// most of the cost of a small call. A connection is kept only when it is as a fresh one
// would be (no transaction, no statement, no temporary table, read_uncommitted off), and
// handed out again only while its file is untouched and has the same rights; with it goes
// what it read of the database (KnownState), which the next open reads again only when the
// file's change counter moved.
class IdleConnections {
 public:
  static IdleConnections& Get() {
    static auto* idle = new IdleConnections;  // never destroyed: used until exit
    return *idle;
  }

  struct Kept {
    sqlite3* db = nullptr;
    KnownState known;
  };

  // An idle connection to `file`, or one whose db is null.
  Kept Take(const std::string& file) {
    Identity now;
    const bool known = Identify(file, now);
    std::vector<sqlite3*> stale;
    Kept found;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = idle_.find(file);
      if (it == idle_.end()) return found;
      std::vector<Entry>& list = it->second;
      // The one this thread let go last, if any: its memory and pages are still near.
      const std::thread::id me = std::this_thread::get_id();
      for (size_t k = list.size(); k-- > 0;) {
        if (list[k].thread == me) {
          std::swap(list[k], list.back());
          break;
        }
      }
      while (!list.empty() && !found.db) {
        const Entry e = list.back();
        list.pop_back();
        if (known && e.identity == now) {
          found = {e.db, e.known};
        } else {
          stale.push_back(e.db);
        }
      }
    }
    for (sqlite3* db : stale) sqlite3_close_v2(db);
    return found;
  }

  // Keeps `db` for the next open of `file`, or closes it.
  void Give(const std::string& file, sqlite3* db, const KnownState& known) {
    Identity id;
    if (!AsFresh(db) || !Identify(file, id)) {
      sqlite3_close_v2(db);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<Entry>& list = idle_[file];
      if (list.size() < kMostIdlePerFile) {
        list.push_back({db, id, known, std::this_thread::get_id()});
        return;
      }
    }
    sqlite3_close_v2(db);
  }

 private:
  static constexpr size_t kMostIdlePerFile = 32;
  // The file as it was when its connection was let go: the same file with the same
  // rights, untouched since (its stamp). A file changed by another connection keeps its
  // connections only through SQLite's own locking and change counter; one written otherwise
  // (a database copied over it in place) would leave a kept connection's cached pages
  // stale, so a connection is kept only for a file untouched since.
  struct Identity {
    FileStamp stamp;
    bool writable = false;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    sqlite3* db;
    Identity identity;
    KnownState known;
    std::thread::id thread;  // that let it go
  };

  static bool Identify(const std::string& file, Identity& out) {
    out.stamp = FileStamp::Of(file);
    out.writable = out.stamp.exists && ::access(file.c_str(), W_OK) == 0;
    return out.stamp.exists;
  }

  static bool AsFresh(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0 || sqlite3_next_stmt(db, nullptr) != nullptr) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM temp.sqlite_master LIMIT 1", -1, &st, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(st);
      return false;
    }
    const bool temp_tables = sqlite3_step(st) != SQLITE_DONE;
    sqlite3_finalize(st);
    return !temp_tables &&
           sqlite3_exec(db, "PRAGMA read_uncommitted=0", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Entry>> idle_;
};

}  // namespace

void Database::reset() {
  if (!db_) return;
  sqlite3* db = std::exchange(db_, nullptr);
  if (!reuse_file_.empty()) {
    IdleConnections::Get().Give(std::exchange(reuse_file_, {}), db, known_);
    return;
  }
  // close_v2: the connection goes once its last statement is finalized, whatever the order.
  sqlite3_close_v2(db);
}

void Statement::reset() {
  if (st_) sqlite3_finalize(std::exchange(st_, nullptr));
}

}  // namespace orv::sqlite

namespace orv::ado::detail {

namespace {

// SQLite counts the memory it holds under one process-wide lock that every allocation of
// every connection takes, so threads that open connections and parse the schema at once
// queue on it; nothing here reads the count. Set when the library is loaded, before
// SQLite starts (once started, SQLite refuses the setting and keeps counting).
const bool kMemoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The one judge of SQLite's return codes on a connection: OK, ROW and DONE pass; any
// other code raises, and is recorded in the sink's Errors, as the ODBC backend reports the
// SQLite driver's diagnostics: source "ODBC driver", SQLSTATE HY000, SQLite's primary code
// as the native error, the description "[SQLite]" + SQLite's message + " (code)", number
// 0x80040E14 for SQL errors (code 1) and 0x80004005 for every other failure.
int Check(int rc, sqlite3* db, const odbc::Sink& sink) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
  const int code = rc & 0xff;
  std::string message = "[SQLite]" + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) +
                        " (" + std::to_string(code) + ")";
  message = odbc::Scrub(std::move(message), sink.secrets);
  if (code == SQLITE_IOERR) message += odbc::IoErrorCauses();
  const int32_t number = code == SQLITE_ERROR ? adErrErrorsInCommand : err::kDataAccess;
  if (sink.errors) {
    sink.errors->Append(
        std::make_shared<Error>(number, std::string(odbc::kDriverSource), message, code, "HY000"));
  }
  throw ComError(number, std::string(odbc::kDriverSource), message);
}

// Binds one parameter as the ODBC backend binds it for the SQLite driver: whole numbers as
// integers, doubles and Currency as doubles, truth values as 1 and 0, dates as the text
// "YYYY-MM-DD HH:MM:SS", everything else as its text; Null and Empty as NULL.
void BindOne(sqlite3_stmt* st, int index, const Binding& b, const odbc::Sink& sink) {
  sqlite3* db = sqlite3_db_handle(st);
  const Parameter& p = *b.param;
  const Variant& value = p.Value();
  if (value.is_null() || value.is_empty()) {
    Check(sqlite3_bind_null(st, index), db, sink);
    return;
  }
  switch (EffectiveType(p)) {
    case adInteger:
      Check(sqlite3_bind_int(st, index, value.to_i4()), db, sink);
      return;
    case adSmallInt:
      Check(sqlite3_bind_int(st, index, value.to_i2()), db, sink);
      return;
    case adDouble:
    case adCurrency:
      Check(sqlite3_bind_double(st, index, value.to_r8()), db, sink);
      return;
    case adBoolean:
      Check(sqlite3_bind_int(st, index, value.to_bool() ? 1 : 0), db, sink);
      return;
    case adDBTimeStamp: {
      const std::string text = DateText(value.to_date());
      Check(sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT),
            db, sink);
      return;
    }
    default: {
      const std::string text = value.to_string();
      RequireFittingText(p, b.position, text, sink);
      Check(sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
            db, sink);
      return;
    }
  }
}

// How one result column is read and typed.
struct NativeColumn {
  ColumnKind kind = ColumnKind::Infer;  // of a table column: by its declared type
  bool expression = false;              // no table column: typed by its values
  bool first_text = false;              // an expression whose first row holds a text
  bool bytes = false;                   // values kept as byte arrays
};

// The text SQLite gives for a number (sqlite3_column_text), made here without SQLite's
// own conversion, which formats and allocates for every value (see native_numbers.h);
// false for a value whose text only SQLite itself gives.
bool NumberAsSqliteWritesIt(sqlite3_stmt* st, int column, int storage, char (&buf)[32],
                            std::string_view& text) {
  if (storage == SQLITE_INTEGER) {
    text = SqliteIntegerText(sqlite3_column_int64(st, column), buf);
    return true;
  }
  return storage == SQLITE_FLOAT && SqliteRealText(sqlite3_column_double(st, column), buf, text);
}

// Steps through the rows of a prepared statement that has columns, into a row set typed
// as the ODBC backend types the rows of the SQLite driver: a table column by its declared
// type, an expression as a text when its first row holds a text and otherwise by what its
// values are (or as `result_kinds` says).
RowSet FetchRows(sqlite3_stmt* st, int columns, std::string_view result_kinds,
                 const odbc::Sink& sink) {
  sqlite3* db = sqlite3_db_handle(st);
  RowSet rs;
  std::vector<NativeColumn> plans(static_cast<size_t>(columns));
  rs.data.resize(plans.size());
  // Columns of numbers take them as SQLite stores them, until a value comes whose text
  // only SQLite gives: then they go on with texts. An expression's is known at its first
  // row.
  std::vector<std::optional<NumberColumn>> numbers(plans.size());
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(st, c);
    rs.columns.push_back({name ? name : "", adVarChar});
    NativeColumn& p = plans[static_cast<size_t>(c)];
    if (sqlite3_column_table_name(st, c)) {
      const char* declared = sqlite3_column_decltype(st, c);
      p.kind = KindOfDeclaredType(declared ? declared : "");
      p.bytes = p.kind == ColumnKind::Binary;
      // The texts of numbers are read once, to become numbers: not worth sharing.
      rs.data[static_cast<size_t>(c)].set_share_texts(p.kind == ColumnKind::Text ||
                                                      p.kind == ColumnKind::WideText ||
                                                      p.kind == ColumnKind::Infer);
      if (NumberColumn::ServesKind(p.kind)) numbers[static_cast<size_t>(c)].emplace(p.kind);
    } else {
      p.expression = true;
    }
  }
  char digits[32];
  for (bool first = true;; first = false) {
    if (Check(sqlite3_step(st), db, sink) == SQLITE_DONE) break;
    for (int c = 0; c < columns; ++c) {
      NativeColumn& p = plans[static_cast<size_t>(c)];
      ColumnStore& out = rs.data[static_cast<size_t>(c)];
      std::optional<NumberColumn>& number = numbers[static_cast<size_t>(c)];
      const int storage = sqlite3_column_type(st, c);
      if (first && p.expression) {
        p.first_text = storage == SQLITE_TEXT;
        p.bytes = storage == SQLITE_BLOB;
        out.set_share_texts(p.first_text);
        if (!p.bytes && KindOfExpression(p.first_text, result_kinds, static_cast<size_t>(c)) ==
                            ColumnKind::Infer)
          number.emplace(ColumnKind::Infer);
      }
      if (number) {
        bool taken = true;
        if (storage == SQLITE_NULL) {
          number->TakeNull();
        } else if (storage == SQLITE_INTEGER) {
          number->TakeInteger(sqlite3_column_int64(st, c));
        } else if (storage == SQLITE_FLOAT) {
          taken = number->TakeReal(sqlite3_column_double(st, c));
        } else {
          taken = false;
        }
        if (taken) continue;
        out = number->Texts(out.share_texts());
        number.reset();
      }
      if (storage == SQLITE_NULL) {
        out.AppendNull();
      } else if (p.bytes) {
        const void* v = sqlite3_column_blob(st, c);
        out.AppendBytes(v, static_cast<size_t>(sqlite3_column_bytes(st, c)));
      } else if (std::string_view text; NumberAsSqliteWritesIt(st, c, storage, digits, text)) {
        out.AppendText(text);
      } else {
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        out.AppendText(
            std::string_view(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(st, c))));
      }
    }
  }
  for (size_t c = 0; c < plans.size(); ++c) {
    if (numbers[c]) {
      rs.columns[c].type = numbers[c]->Finish(rs.data[c]);
      numbers[c].reset();  // its memory back before the next column is made
      continue;
    }
    const NativeColumn& p = plans[c];
    const ColumnKind kind = p.bytes        ? ColumnKind::Binary
                            : p.expression ? KindOfExpression(p.first_text, result_kinds, c)
                                           : p.kind;
    rs.columns[c].type = TypeTextColumn(rs.data[c], kind);
  }
  return rs;
}

// Makes `im` a connection on `db`.
void Prepared(Connection::Impl& im, sqlite::Database db) {
  im.native = std::move(db);
  im.dbms_name = "SQLite";
  im.traits = odbc::TraitsForDbms(im.dbms_name);
  im.traits.streams_only_without_parameters = false;  // every result streams
  im.one_result_per_statement = true;
  im.dialect = dialect::DialectForDbms(im.dbms_name);
}

}  // namespace

std::optional<SqliteTarget> NativeSqliteTarget(const connstr::Reading& reading) {
  const connstr::Target& t = reading.target;
  if (t.kind != connstr::Target::Kind::SqliteFile || t.driver_is_path ||
      !EqualsNoCase(TrimSpaces(t.driver), "SQLite3")) {
    return std::nullopt;
  }
  SqliteTarget target;
  target.file = t.file;
  target.may_create = reading.may_create;
  for (const auto& e : reading.entries) {
    if (!EqualsNoCase(e.key, "Timeout")) continue;
    // Digits only, at most nine of them (no overflow); anything else keeps the default.
    const std::string v = TrimSpaces(e.value);
    bool digits = !v.empty() && v.size() <= 9;
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    if (digits) target.busy_milliseconds = std::stoi(v);
  }
  return target;
}

bool SqliteOdbcRouteAsked() {
  const char* v = std::getenv("ORVPAINS_SQLITE_ODBC");
  return v && v[0] == '1' && v[1] == '\0';
}

namespace {

// Ends the read transaction of ReadWhatTheConnectionNeeds however it is left.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() {
    if (began_ && sqlite3_get_autocommit(db_) == 0)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  void Commit() {
    if (began_ && sqlite3_get_autocommit(db_) == 0)
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    began_ = false;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
};

// The change counter of the database file's header (bytes 24 to 27), read from the file
// directly, without a lock; false when it cannot be read, or the file is in WAL mode (bytes
// 18 and 19 are 2), where the counter does not follow every change. In the other modes
// every transaction that changes the database changes the counter: it is how SQLite itself
// sees that pages it keeps are stale. A read that races a commit sees the counter either
// before the commit or after it.
bool ReadChangeCounter(sqlite3* db, uint32_t& counter) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return false;
  }
  unsigned char header[28];
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
  if (header[18] != 1 || header[19] != 1) return false;
  counter = (uint32_t{header[24]} << 24) | (uint32_t{header[25]} << 16) |
            (uint32_t{header[26]} << 8) | uint32_t{header[27]};
  return true;
}

// Reads what a connection needs of its database before the first statement, in one read
// transaction, so that an open locks and checks the file once instead of once for each
// read: the collation setting (registering the functions on a new connection, and again on
// a kept one only when the setting changed), the schema (a statement that reads the file
// brings the connection's parsed schema up to date, from which the rewriter's questions
// are answered), and the change counter, which tells the next open of a kept connection
// whether any of it may have changed. Busy waits of `target` apply from the schema's read
// on; the setting's read waits on its own.
void ReadWhatTheConnectionNeeds(sqlite::Database& db, bool fresh, sqlite::KnownState& known,
                                const SqliteTarget& target, const odbc::Sink& sink) {
  ReadTransaction transaction(db.get());
  std::string why;
  const int rc = fresh ? orv::sqlite::RegisterFunctions(db.get(), &why, &known.order)
                       : orv::sqlite::RefreshFunctions(db.get(), known.order, &why);
  if (rc != SQLITE_OK) {
    // A database whose collation setting cannot be followed is not to be used.
    if (!why.empty()) odbc::RaiseLayerError(sink, err::kDataAccess, why);
    Check(sqlite3_errcode(db.get()) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db.get()),
          db.get(), sink);
  }
  Check(sqlite3_busy_timeout(db.get(), target.busy_milliseconds), db.get(), sink);
  known.header_known = false;
  known.schema.reset();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA schema_version", -1, &raw, nullptr) == SQLITE_OK) {
    sqlite::Statement st(raw);
    // A lock held too long, say, leaves the counter unknown: the next open reads anew.
    if (sqlite3_step(st.get()) == SQLITE_ROW) {
      // Read under the transaction's lock: no change can be committed meanwhile.
      auto views = sqlite::ReadViewDefinitions(db.get());
      known.header_known = views && ReadChangeCounter(db.get(), known.change_counter);
      known.schema = std::make_shared<sqlite::NativeSchema>(db.get(), std::move(views));
    }
  } else {
    sqlite3_finalize(raw);
  }
  transaction.Commit();
}

}  // namespace

void OpenNativeSqlite(Connection::Impl& im, const SqliteTarget& target, const odbc::Sink& sink) {
  const std::string& file = target.file;
  sqlite::KnownState known;
  sqlite::Database db;
  bool fresh = false;
  if (const auto kept = orv::sqlite::IdleConnections::Get().Take(file); kept.db) {
    db = sqlite::Database(kept.db);
    known = kept.known;
  } else {
    sqlite3* raw = nullptr;
    // SQLITE_OPEN_CREATE only when the caller asked for it: a file the caller names is
    // never made otherwise. Each connection is used by one thread at a time, so SQLite's
    // own per-connection lock is not needed.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (target.may_create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    db = sqlite::Database(raw);
    if (rc != SQLITE_OK) {
      // As the SQLite driver reports it, with what is wrong with the file.
      const std::string cause =
          SqliteOpenFailureCause("Driver=SQLite3;Database=" + connstr::QuoteOdbcValue(file));
      const std::string message = "[SQLite]connect failed" + cause;
      if (sink.errors) {
        sink.errors->Append(std::make_shared<Error>(
            err::kDataAccess, std::string(odbc::kDriverSource), message, rc & 0xff, "HY000"));
      }
      throw ComError(err::kDataAccess, std::string(odbc::kDriverSource), message);
    }
    fresh = true;
  }
  // A kept connection whose file has not changed since it last read it (the same change
  // counter) knows all of it still: it locks the file only for its statements.
  uint32_t counter = 0;
  if (!fresh && known.header_known && ReadChangeCounter(db.get(), counter) &&
      counter == known.change_counter) {
    Check(sqlite3_busy_timeout(db.get(), target.busy_milliseconds), db.get(), sink);
  } else {
    ReadWhatTheConnectionNeeds(db, fresh, known, target, sink);
  }
  if (!known.schema) known.schema = std::make_shared<sqlite::NativeSchema>(db.get(), nullptr);
  im.native_schema = known.schema;
  db.ReuseFor(file, known);
  Prepared(im, std::move(db));
}

std::vector<std::shared_ptr<Property>> NativeSqliteProperties() {
  std::vector<std::shared_ptr<Property>> items;
  auto add = [&](const char* name, Variant v) {
    items.push_back(std::make_shared<Property>(name, std::move(v)));
  };
  // What the SQLite ODBC driver answers, with the library's own version.
  add("DBMS Name", Variant(std::string("SQLite")));
  add("DBMS Version", Variant(std::string(sqlite3_libversion())));
  add("Multiple Results", Variant(false));
  add("Like Escape Clause", Variant(std::string("N")));
  add("Integrity Enhancement Facility", Variant(false));
  add("Numeric Functions", Variant(int32_t{0}));
  add("String Functions", Variant(int32_t{0}));
  add("System Functions", Variant(int32_t{0}));
  add("Time/Date Functions", Variant(int32_t{0}));
  return items;
}

std::optional<RowSet> RunNativeStatement(Connection& cn, std::string_view sql,
                                         const std::vector<Binding>& bindings, int32_t timeout,
                                         std::string_view result_kinds) {
  Connection::Impl& im = cn.impl();
  const odbc::Sink sink = im.sink(&cn.GetErrors());
  sqlite3* db = im.native.get();
  std::optional<RowSet> last;
  size_t bound = 0;  // bindings taken by the statements before
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  // The time-out counts for the whole text; a reused connection keeps no deadline.
  const orv::sqlite::StatementDeadline deadline(db, timeout, sink);
  try {
    while (next < end) {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      const int rc = sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail);
      sqlite::Statement st(raw);
      Check(rc, db, sink);
      next = tail ? tail : end;
      if (!st) continue;  // blanks, a comment or a lone ";"
      const int count = sqlite3_bind_parameter_count(st.get());
      for (int k = 1; k <= count && bound + static_cast<size_t>(k) <= bindings.size(); ++k)
        BindOne(st.get(), k, bindings[bound + static_cast<size_t>(k) - 1], sink);
      bound += static_cast<size_t>(count);
      const int columns = sqlite3_column_count(st.get());
      if (columns > 0) {
        last = FetchRows(st.get(), columns, result_kinds, sink);
      } else {
        while (Check(sqlite3_step(st.get()), db, sink) == SQLITE_ROW) {
        }
      }
    }
  } catch (const ComError&) {
    deadline.RaiseIfStopped();  // the time-out, in place of SQLite's "interrupted"
    throw;
  }
  return last;
}

}  // namespace orv::ado::detail
