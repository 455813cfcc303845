// The demo database: applying the SQLite schema and building the database file.
//
// The build writes the file with SQLite itself rather than through the data layer: it is
// a fixed schema and generated rows into a new file, and a prepared insert per table is
// what makes a large demo database take seconds instead of minutes.
#include "db/demo_data.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "db/demo_build.h"
#include "platform/data/ado.h"
#include "platform/data/sqlite_functions.h"
#include "platform/runtime/error.h"

namespace orv::demo {
namespace {

constexpr const char* kSource = "orv.DemoDatabase";

[[noreturn]] void Fail(std::string description) {
  Raise(err::kInvalidCall, kSource, std::move(description));
}

// Writes the generated rows straight into the SQLite file: one prepared insert per table,
// bound and stepped per row, all inside the one transaction of the build. (The file is
// built under a temporary name and renamed, so the build needs no journal of its own.)
class SqliteSink : public detail::RowSink {
 public:
  SqliteSink(sqlite3* db, const detail::BuildHooks& hooks) : db_(db), hooks_(hooks) {}
  ~SqliteSink() override {
    for (Table& t : tables_) sqlite3_finalize(t.stmt);
  }
  SqliteSink(const SqliteSink&) = delete;
  SqliteSink& operator=(const SqliteSink&) = delete;

  int DefineTable(std::string_view table, const std::vector<detail::Column>& columns) override {
    Table t;
    t.name = std::string(table);
    std::string sql = "INSERT INTO " + t.name + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) {
        sql += ", ";
        marks += ", ";
      }
      sql += columns[i].name;
      marks += "?";
    }
    sql += ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &t.stmt, nullptr) !=
        SQLITE_OK) {
      Fail("cannot prepare the rows of " + t.name + ": " + sqlite3_errmsg(db_));
    }
    t.columns = columns.size();
    tables_.push_back(std::move(t));
    return static_cast<int>(tables_.size()) - 1;
  }

  void Insert(int table, const std::vector<Variant>& values) override {
    Table& t = tables_.at(static_cast<size_t>(table));
    if (values.size() != t.columns) {
      Fail("row of " + t.name + " has " + std::to_string(values.size()) + " values for " +
           std::to_string(t.columns) + " columns");
    }
    for (size_t i = 0; i < values.size(); ++i) Bind(t, static_cast<int>(i) + 1, values[i]);
    if (sqlite3_step(t.stmt) != SQLITE_DONE) {
      Fail("cannot write a row of " + t.name + ": " + sqlite3_errmsg(db_));
    }
    sqlite3_reset(t.stmt);
    ++t.rows;
    if (t.rows % kProgressEvery == 0) Progress(t);
  }

  void EndTable(int table) override {
    Table& t = tables_.at(static_cast<size_t>(table));
    Progress(t);
    if (hooks_.after_table) hooks_.after_table(t.name);
  }

 private:
  static constexpr int64_t kProgressEvery = 5000;

  struct Table {
    std::string name;
    sqlite3_stmt* stmt = nullptr;
    size_t columns = 0;
    int64_t rows = 0;
  };

  void Bind(Table& t, int at, const Variant& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
      case VarType::Null:
      case VarType::Empty:
        rc = sqlite3_bind_null(t.stmt, at);
        break;
      case VarType::I2:
      case VarType::I4:
      case VarType::UI1:
      case VarType::Bool:
        rc = sqlite3_bind_int(t.stmt, at, v.to_i4());
        break;
      case VarType::R4:
      case VarType::R8:
      case VarType::Currency:
        rc = sqlite3_bind_double(t.stmt, at, v.to_r8());
        break;
      default: {
        std::string text = v.to_string();
        rc = sqlite3_bind_text(t.stmt, at, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
      }
    }
    if (rc != SQLITE_OK) Fail("cannot bind a value of " + t.name + ": " + sqlite3_errmsg(db_));
  }

  void Progress(const Table& t) {
    if (hooks_.progress) hooks_.progress(t.name, t.rows);
  }

  sqlite3* db_;
  const detail::BuildHooks& hooks_;
  std::vector<Table> tables_;
};

// Runs one statement of the build; raises naming what it was doing.
void Exec(sqlite3* db, const std::string& sql, const char* what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    Fail(std::string("cannot ") + what + ": " + why);
  }
}

// Registers the data layer's SQLite collation and functions on the build's connection,
// before anything is indexed: they replace SQLite's ASCII-only collation NOCASE by the one
// the readers compare with (Unicode case folding, trailing blanks ignored, unequal texts in
// the order of the database's collation setting), and every index over a text column (the
// primary keys' too) must be ordered by the collation that queries search it with, or a
// look-up through it can miss rows (a text with a non-ASCII letter in another case, or
// with trailing blanks). The same registration as on the data layer's own connections:
// nothing is loaded from a file.
void RegisterDataLayerFunctions(sqlite3* db) {
  std::string why;
  if (ado::RegisterSqliteFunctions(db, &why) != SQLITE_OK) {
    Fail(
        "cannot give the demo database's connection the data layer's collation (without it "
        "the indexes would not be ordered as queries compare texts): " +
        why);
  }
}

// The database's collation setting, read by the registration (here and whenever a
// connection of the data layer opens).
void WriteCollationSetting(sqlite3* db, const std::string& collation) {
  Exec(db,
       "CREATE TABLE orv_settings (FName VARCHAR(40) NOT NULL PRIMARY KEY, FValue VARCHAR(255))",
       "write the collation setting");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "INSERT INTO orv_settings VALUES ('collation', ?)", -1, &stmt,
                              nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_text(stmt, 1, collation.data(), static_cast<int>(collation.size()),
                           SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE)
    Fail(std::string("cannot write the collation setting: ") + sqlite3_errmsg(db));
}

// "CREATE [UNIQUE] INDEX ...", in any case.
bool IsCreateIndex(const std::string& statement) {
  std::string head;
  for (char c : statement.substr(0, 32))
    head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head.starts_with("CREATE INDEX") || head.starts_with("CREATE UNIQUE INDEX");
}

// Flushes a finished file to the disk before it is renamed into place.
void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void RemoveBuildFiles(const std::string& temp) {
  RemoveQuietly(temp);
  RemoveQuietly(temp + "-journal");
  RemoveQuietly(temp + "-wal");
  RemoveQuietly(temp + "-shm");
}

}  // namespace

int64_t EstimateDemoRows(const DemoOptions& options) {
  class Counter : public detail::RowSink {
   public:
    int DefineTable(std::string_view, const std::vector<detail::Column>&) override { return 0; }
    void Insert(int, const std::vector<Variant>&) override { ++rows; }
    void EndTable(int) override {}
    int64_t rows = 0;
  };
  constexpr int kSample = 300;
  auto count = [&](int employees) {
    DemoOptions o = options;
    o.employees = employees;
    Counter c;
    detail::GenerateDemoRows(o, c);
    return c.rows;
  };
  if (options.employees <= kSample) return count(options.employees);
  const int64_t fixed = count(0);
  const int64_t sample = count(kSample);
  return fixed + (sample - fixed) * options.employees / kSample;
}

// Removes what builds of the database at `path` left when their process was killed
// ("<path>.building-<pid>" and its journals, for a process that no longer runs).
static void RemoveLeftoverBuilds(const std::string& path) {
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = target.filename().string() + ".building-";
  std::error_code ec;
  std::vector<std::filesystem::path> gone;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) continue;
    const std::string tail = rest.substr(digits);
    if (!tail.empty() && tail != "-journal" && tail != "-wal" && tail != "-shm") continue;
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, digits)));
    if (pid == getpid()) continue;  // this build's own files are handled by the build
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) gone.push_back(entry.path());
  }
  for (const auto& file : gone) std::filesystem::remove(file, ec);
}

void ApplySqliteSchema(ado::Connection& cn) {
  for (const std::string& statement : detail::SplitSqlStatements(SqliteSchemaScript())) {
    cn.Execute(statement, ado::adCmdText);
  }
}

void CreateDemoDatabase(const std::string& path, const DemoOptions& options) {
  detail::BuildDemoDatabase(path, options, {});
}

void CreateDemoDatabase(const std::string& path, const DemoOptions& options,
                        const std::function<void(std::string_view, int64_t)>& progress) {
  detail::BuildHooks hooks;
  hooks.progress = progress;
  detail::BuildDemoDatabase(path, options, hooks);
}

namespace detail {

std::string TemporaryBuildPath(const std::string& path) {
  return path + ".building-" + std::to_string(static_cast<long>(getpid()));
}

void BuildDemoDatabase(const std::string& path, const DemoOptions& options,
                       const BuildHooks& hooks) {
  const std::string temp = TemporaryBuildPath(path);
  const std::string odbc = SqliteOdbcString(temp);
  CheckDemoOptions(options);  // refuse bad options before anything touches the disk
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  RemoveLeftoverBuilds(path);
  RemoveBuildFiles(temp);

  sqlite3* db = nullptr;
  auto close = [&db] {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  };
  try {
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail("cannot create " + temp + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    }
    // The collation setting comes first: the registration reads it, and every index is
    // built in its order.
    if (!options.collation.empty()) WriteCollationSetting(db, options.collation);
    RegisterDataLayerFunctions(db);
    Exec(db, "PRAGMA journal_mode=OFF", "set up the build");
    Exec(db, "PRAGMA synchronous=OFF", "set up the build");
    Exec(db, "PRAGMA cache_size=-65536", "set up the build");  // 64 MiB
    Exec(db, "BEGIN TRANSACTION", "begin the build");
    // Indexes are built once over the finished tables, which is much faster than keeping
    // them up to date row by row.
    std::vector<std::string> indexes;
    for (const std::string& statement : detail::SplitSqlStatements(SqliteSchemaScript())) {
      if (IsCreateIndex(statement)) {
        indexes.push_back(statement);
      } else {
        Exec(db, statement, "apply the schema");
      }
    }
    {
      SqliteSink sink(db, hooks);
      GenerateDemoRows(options, sink);
      if (hooks.more_rows) hooks.more_rows(sink);
    }
    for (size_t i = 0; i < indexes.size(); ++i) {
      Exec(db, indexes[i], "index the demo rows");
      if (hooks.progress) hooks.progress("indexes", static_cast<int64_t>(i) + 1);
    }
    Exec(db, "COMMIT TRANSACTION", "commit the demo rows");
    if (sqlite3_close(db) != SQLITE_OK) Fail("cannot close " + temp);
    db = nullptr;
    SyncFile(temp);
    std::filesystem::rename(temp, path);
  } catch (const std::filesystem::filesystem_error& e) {
    close();
    RemoveBuildFiles(temp);
    Fail(std::string("cannot put the demo database in place: ") + e.code().message());
  } catch (...) {
    close();
    RemoveBuildFiles(temp);
    throw;
  }
}

}  // namespace detail
}  // namespace orv::demo
