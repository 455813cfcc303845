/*
 * Ties a SQLite connection to the loadable extension the rewritten SQL depends on, and tells the
 * rewriter which tables and columns exist. The extension's path is chosen in one place and used to
 * complete the connection string, to check the file and to find the loaded library again. Schemas
 * are read by query and shared across the process by file and schema version, while temporary
 * tables are tracked per connection. A statement that makes or drops a temporary table has to be
 * followed by AfterSqliteStatement, or later rewrites work from stale columns.
 */
#include "platform/sqlite/sqlite_support.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/data/connect_string.h"
#include "platform/data/connection_impl.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado::detail {
namespace {

std::string CellText(const Variant& v) { return v.is_null() ? std::string() : v.to_string(); }

// The process-wide cache of database schemas, by database file and schema version.
struct SchemaCache {
  // Guards by_file for the lookup and for the store, but is not held while the schema is queried.
  // Two connections may therefore both read the same schema; the later store replaces the earlier
  // one.
  std::mutex mutex;
  // One entry per file: a newer schema version overwrites the older, and connections still holding
  // the old tables keep them alive through their shared_ptr.
  std::map<std::string, std::pair<int64_t, std::shared_ptr<const dialect::SchemaTables>>> by_file;
};

SchemaCache& Cache() {
  static SchemaCache* cache = new SchemaCache;  // never destroyed: used until exit
  return *cache;
}

std::optional<RowSet> Query(Connection& cn, const std::string& sql) {
  return RunStatement(cn, sql, {}, 0);
}

// Expects rows shaped as cid, name, type, the order AfterSqliteStatement selects. Names are
// lower-cased because lookups use lower case, and a null type becomes "", which means unknown.
dialect::TableColumns ColumnsOf(const std::optional<RowSet>& rows) {
  dialect::TableColumns out;
  if (!rows) return out;
  for (const auto& r : rows->Rows()) out[LCase(CellText(r[1]))] = CellText(r[2]);
  return out;
}

}  // namespace

// The environment variable wins and is not checked for existence here. Otherwise dladdr finds the
// binary holding this very function, and the extension is looked for relative to it, so the result
// does not depend on the working directory.
std::string SqliteExtensionPath() {
  if (const char* env = getenv("ORVPAINS_SQLITE_EXT"); env && *env) return env;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&SqliteExtensionPath), &info) && info.dli_fname) {
    // An installed tree keeps it in the private folder orvpains/ beside the libraries.
    const std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path();
    std::error_code ec;
    if (std::filesystem::exists(dir / "orvpains" / "liborvsqlite.so", ec))
      return (dir / "orvpains" / "liborvsqlite.so").string();
    return (dir / "liborvsqlite.so").string();
  }
  return "liborvsqlite.so";
}

// Gives the likely reason an open failed, with a leading space so it can be appended to a message,
// or "" when nothing certain can be said. In-memory databases and "file:" names are left out
// because they are not plain paths to test.
std::string SqliteOpenFailureCause(const std::string& odbc_string) {
  const connstr::Parsed parsed = connstr::Parse(odbc_string);
  const connstr::Entry* driver = nullptr;
  const connstr::Entry* database = nullptr;
  for (const auto& e : parsed.entries) {
    if (EqualsNoCase(e.key, "Driver")) driver = &e;
    if (EqualsNoCase(e.key, "Database")) database = &e;
  }
  if (!driver || !database || InStr(driver->value, "sqlite", CompareMode::Text) == 0) return "";
  const std::string& name = database->value;
  if (name.empty() || name == ":memory:" ||
      EqualsNoCase(std::string_view(name).substr(0, 5), "file:")) {
    return "";
  }
  const std::filesystem::path file(name);
  std::error_code ec;
  if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), ec)) {
    return " (the directory of " + name + " does not exist)";
  }
  if (std::filesystem::exists(file, ec) && access(name.c_str(), R_OK) != 0) {
    // Saved at once, since building the string below could change errno.
    const int why = errno;
    return " (the file " + name + " cannot be read: " + std::strerror(why) + ")";
  }
  return "";
}

// For example, "Driver=SQLite3;Database=a.db" gains ";LoadExt=", the quoted extension path and
// ";StepAPI=1". A StepAPI entry the caller wrote is kept whatever its value, and a string not for
// SQLite comes back unchanged.
std::string WithSqliteExtension(const std::string& odbc_string, bool sqlite) {
  connstr::Parsed parsed = connstr::Parse(odbc_string);
  const connstr::Entry* load = nullptr;
  bool step = false;
  for (const auto& e : parsed.entries) {
    if (EqualsNoCase(e.key, "Driver") && EqualsNoCase(TrimSpaces(e.value), "SQLite3"))
      sqlite = true;
    if (EqualsNoCase(e.key, "LoadExt")) load = &e;
    if (EqualsNoCase(e.key, "StepAPI")) step = true;
  }
  if (!sqlite) return odbc_string;
  const std::string path = SqliteExtensionPath();
  std::string out;
  if (!load) {
    out = odbc_string;
    if (!out.empty() && out.back() != ';') out += ';';
    out += "LoadExt=" + connstr::QuoteOdbcValue(path);
  } else {
    // The caller's own extensions stay; ours joins them.
    for (const auto& e : parsed.entries) {
      // Entries are matched by address, so if LoadExt is repeated only the last one gets the path
      // added.
      std::string value = &e == load ? e.value + "," + path : e.value;
      out += e.key + "=" + connstr::QuoteOdbcValue(value) + ";";
    }
  }
  if (!step) {
    if (!out.empty() && out.back() != ';') out += ';';
    out += "StepAPI=1";
  }
  return out;
}

// Numbers each bare "?" from 1 and wraps it: "select a from t where b = ? and c = '?'" with count
// 1 becomes "select a from t where b = orv_param(1) and c = '?'". Returns nullopt whenever the
// scan cannot be sure of the placeholders, so the caller must be ready to use the original text.
std::optional<std::string> WithParameterCalls(std::string_view sql, size_t count) {
  // The first word says whether the statement returns rows.
  const std::optional<std::string_view> word = LeadingWord(sql);
  if (!word || (!EqualsNoCase(*word, "select") && !EqualsNoCase(*word, "with")))
    return std::nullopt;
  const size_t n = sql.size();

  std::string out;
  // "orv_param(1)" replaces one character with 12, and a two-digit number adds exactly 12, so up
  // to 99 placeholders need no reallocation.
  out.reserve(sql.size() + count * 12);
  size_t found = 0;
  for (size_t k = 0; k < n;) {
    const char c = sql[k];
    size_t end = k + 1;  // end of the piece copied as it is
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      end = k + 1;
      for (;;) {
        end = sql.find(close, end);
        if (end == std::string_view::npos) return std::nullopt;  // unclosed: not sure
        ++end;
        if (close != ']' && end < n && sql[end] == close) {
          ++end;  // a doubled quote stands for itself
          continue;
        }
        break;
      }
    } else if (c == '-' && k + 1 < n && sql[k + 1] == '-') {
      end = sql.find('\n', k);
      end = end == std::string_view::npos ? n : end;
    } else if (c == '/' && k + 1 < n && sql[k + 1] == '*') {
      end = sql.find("*/", k + 2);
      if (end == std::string_view::npos) return std::nullopt;
      end += 2;
    } else if (c == ':' || c == '@' || c == '$') {
      // A named placeholder, or a character of a name ("a$b"), of no concern unless a
      // name follows: then it is a placeholder this rewrite does not know.
      if (k + 1 < n && ((sql[k + 1] >= 'A' && sql[k + 1] <= 'Z') ||
                        (sql[k + 1] >= 'a' && sql[k + 1] <= 'z') || sql[k + 1] == '_')) {
        const bool in_name =
            k > 0 &&
            ((sql[k - 1] >= 'A' && sql[k - 1] <= 'Z') || (sql[k - 1] >= 'a' && sql[k - 1] <= 'z') ||
             (sql[k - 1] >= '0' && sql[k - 1] <= '9') || sql[k - 1] == '_');
        if (!in_name) return std::nullopt;
      }
    } else if (c == '?') {
      // A numbered placeholder such as "?2" picks its own parameter, so counting by position would
      // bind the wrong one.
      if (k + 1 < n && sql[k + 1] >= '0' && sql[k + 1] <= '9') return std::nullopt;
      ++found;
      out += "orv_param(" + std::to_string(found) + ")";
      k = end;
      continue;
    }
    out.append(sql.substr(k, end - k));
    k = end;
  }
  // A differing count means the scan and the caller disagree about what is a placeholder, so the
  // rewrite is dropped.
  if (found != count) return std::nullopt;
  return out;
}

bool FirstRowStorageClasses(uint64_t& serial, std::vector<int>& classes) {
  using Reader = int (*)(uint64_t*, int*, int);
  // Looked up once the driver has loaded the extension. The reference taken here is never
  // given back: SQLite unloads an extension when its last connection closes, and the
  // reader must stay valid (and its record the same) for the rest of the process.
  static std::atomic<Reader> reader{nullptr};
  Reader read = reader.load(std::memory_order_acquire);
  if (!read) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so this never
    // loads it; the path must be the one the driver was given.
    void* lib = dlopen(SqliteExtensionPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return false;
    read = reinterpret_cast<Reader>(dlsym(lib, "orv_first_row_types"));
    if (!read) {
      dlclose(lib);
      return false;
    }
    Reader none = nullptr;
    // When two threads race, the loser closes its extra reference; its reader stays valid through
    // the reference the winner keeps.
    if (!reader.compare_exchange_strong(none, read, std::memory_order_acq_rel)) dlclose(lib);
  }
  // The reader returns how many classes there are, which may exceed the room offered; the vector
  // is then grown and the call repeated. A negative count ends as an empty vector.
  int n = read(&serial, classes.data(), static_cast<int>(classes.size()));
  if (n > static_cast<int>(classes.size())) {
    classes.resize(static_cast<size_t>(n));
    n = read(&serial, classes.data(), n);
  }
  classes.resize(static_cast<size_t>(std::max(n, 0)));
  return true;
}

namespace {

[[noreturn]] void RaiseMissingExtension(const odbc::Sink& sink) {
  odbc::RaiseLayerError(
      sink, err::kDataAccess,
      "The SQLite connection did not load the data layer's SQLite extension (" +
          SqliteExtensionPath() +
          "), without which SQLite would not compare texts, dates and numbers as SQL Server "
          "does. Build the project's liborvsqlite.so, or name it in ORVPAINS_SQLITE_EXT.");
}

}  // namespace

void RequireSqliteExtensionFile(const odbc::Sink& sink) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(SqliteExtensionPath(), ec)) RaiseMissingExtension(sink);
}

// Proves the extension works on this connection by calling one of its functions;
// RequireSqliteExtensionFile only looks for the file and needs no connection.
void RequireSqliteExtension(Connection& cn) {
  std::string collation_problem;
  try {
    auto rows = Query(cn, "select orv_version()");
    if (rows && rows->RowTotal() > 0) return;
  } catch (const ComError& e) {
    // The extension loaded, but cannot follow the database's collation setting: it says
    // why.
    if (e.description().find("(orv_settings)") != std::string::npos)
      collation_problem = e.description();
    // Drops the probe's own error, so that the caller sees only the one raised below.
    cn.GetErrors().Clear();
  }
  if (!collation_problem.empty())
    odbc::RaiseLayerError(cn.impl().sink(&cn.GetErrors()), err::kDataAccess, collation_problem);
  RaiseMissingExtension(cn.impl().sink(&cn.GetErrors()));
}

// The result points into the connection's own state, so it must not be used after ForgetSchema or
// beyond the connection's life.
dialect::Schema SchemaOf(Connection& cn) {
  Connection::Impl& im = cn.impl();
  if (im.native) {
    // Asked of the connection's own parsed schema, one name at a time (the open made it).
    return dialect::Schema{nullptr, &im.temp_tables, im.native_schema.get()};
  }
  if (!im.schema) {
    std::string file;
    int64_t number = -1;
    std::optional<RowSet> version =
        Query(cn,
              "select (select file from pragma_database_list where name = 'main'), "
              "(select schema_version from pragma_schema_version)");
    if (version && version->RowTotal() > 0) {
      const auto first = version->Rows().front();
      file = CellText(first[0]);
      number = first[1].is_null() ? -1 : static_cast<int64_t>(first[1].to_r8());
    }
    SchemaCache& cache = Cache();
    // An in-memory database has no file name; caching it under "" would mix up unrelated
    // databases.
    if (!file.empty()) {
      std::lock_guard<std::mutex> lock(cache.mutex);
      auto found = cache.by_file.find(file);
      if (found != cache.by_file.end() && found->second.first == number)
        im.schema = found->second.second;
    }
    if (!im.schema) {
      auto tables = std::make_shared<dialect::SchemaTables>();
      // The second half adds each view's definition under the key kViewDefinition names, char(1)
      // followed by "definition".
      auto rows = Query(cn,
                        "select m.name, p.name, p.type from sqlite_master m, "
                        "pragma_table_info(m.name) p where m.type in ('table', 'view') "
                        "union all select name, char(1) || 'definition', sql from sqlite_master "
                        "where type = 'view'");
      if (rows) {
        for (const auto& r : rows->Rows())
          (*tables)[LCase(CellText(r[0]))][LCase(CellText(r[1]))] = CellText(r[2]);
      }
      im.schema = tables;
      if (!file.empty()) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.by_file[file] = {number, tables};
      }
    }
  }
  return dialect::Schema{im.schema.get(), &im.temp_tables};
}

// Leaves the process-wide cache alone: the next SchemaOf compares schema versions and reads again
// only if the number has changed.
void ForgetSchema(Connection& cn) {
  cn.impl().schema.reset();
  if (cn.impl().native_schema) cn.impl().native_schema->Clear();
}

void AfterSqliteStatement(Connection& cn, const dialect::Statement& s, int32_t timeout) {
  Connection::Impl& im = cn.impl();
  if (!s.dropped_temp_table.empty()) im.temp_tables.erase(LCase(s.dropped_temp_table));
  if (s.temp_table.empty()) return;
  const std::string name = s.temp_table;
  const std::string quoted = "\"" + name + "\"";
  auto info = RunStatement(
      cn, "select cid, name, type from pragma_table_info('" + name + "', 'temp')", {}, timeout);
  if (s.rebuild && info) {
    // CREATE TABLE ... AS SELECT keeps no collation: remake the table with the
    // case-insensitive one on every column (it only acts on texts) and the declared
    // types the rewriter knows.
    std::string columns;
    auto info_rows = info->Rows();
    ColumnStore declared;  // the types written, which the table now has
    for (size_t k = 0; k < info_rows.size(); ++k) {
      std::string type = CellText(info_rows[k][2]);
      // The rewriter's type wins over the one SQLite reports, matched by column position.
      if (k < s.column_types.size() && !s.column_types[k].empty()) type = s.column_types[k];
      std::string col = CellText(info_rows[k][1]);
      std::string quoted_col;
      for (char c : col) quoted_col += c == '"' ? std::string("\"\"") : std::string(1, c);
      columns += (k ? ", \"" : "\"") + quoted_col + "\"" + (type.empty() ? "" : " " + type) +
                 " COLLATE NOCASE";
      declared.AppendText(type);
    }
    // Puts the written types into the rows already fetched, so ColumnsOf below records the remade
    // table without a second query.
    if (info->data.size() > 2) info->data[2] = std::move(declared);
    const std::string scratch = "\"orv_remake\"";
    RunStatement(cn, "CREATE TEMP TABLE " + scratch + " (" + columns + ")", {}, timeout);
    // Copies by position, which works because the new columns were listed in the old table's
    // order. The old table must be dropped before the rename, as its name is still taken until
    // then.
    RunStatement(cn, "INSERT INTO temp." + scratch + " SELECT * FROM temp." + quoted, {}, timeout);
    RunStatement(cn, "DROP TABLE temp." + quoted, {}, timeout);
    RunStatement(cn, "ALTER TABLE temp." + scratch + " RENAME TO " + quoted, {}, timeout);
  }
  im.temp_tables[LCase(name)] = ColumnsOf(info);
}

}  // namespace orv::ado::detail

namespace orv::ado {

std::string SqliteExtensionFile() { return detail::SqliteExtensionPath(); }

}  // namespace orv::ado
