/*
 * Answers whether a table or view exists and what type a column was declared with, asking SQLite
 * about one name at a time and remembering the answers, misses included. HasTable and ColumnType
 * both go through Find, which keeps one entry per name: a table is recognised by its metadata, and
 * any other name is looked up among the view definitions. A view's columns are read in one go, a
 * table's singly as they are asked for. The methods are const but fill this cache, so Clear has to
 * follow a change of schema.
 */
#include "platform/sqlite/native_schema.h"

#include "platform/runtime/text.h"
#include "platform/sqlite/sqlite_rewriter.h"

namespace orv::sqlite {

namespace {

// The text of column `c` of the current row, "" for Null.
std::string Text(sqlite3_stmt* st, int c) {
  // The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of
  // that same text.
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(st, c))) : std::string();
}

// The names SQLite also answers for the row id when no column has them.
bool NamesTheRowId(const std::string& column) {
  return column == "rowid" || column == "oid" || column == "_rowid_";
}

}  // namespace

std::shared_ptr<const ViewDefinitions> ReadViewDefinitions(sqlite3* db) {
  auto views = std::make_shared<ViewDefinitions>();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "select name, sql from main.sqlite_master where type = 'view'", -1,
                         &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) (*views)[LCase(Text(st, 0))] = Text(st, 1);
  sqlite3_finalize(st);
  // An end other than SQLITE_DONE may leave the map short, and a short map would pass for the
  // whole list, so null is given instead.
  if (rc != SQLITE_DONE) return nullptr;
  return views;
}

void NativeSchema::Clear() const {
  tables_.clear();
  views_.reset();
}

NativeSchema::Table& NativeSchema::Find(const std::string& table) const {
  auto found = tables_.find(table);
  if (found != tables_.end()) return found->second;
  // The entry is stored before anything is known, so a name that proves to be missing is
  // remembered too.
  Table& t = tables_[table];
  // A name with the character 0 in it names no table (SQLite's calls would read it only
  // up to that character).
  if (table.find('\0') != std::string::npos) return t;
  // Without a column name the call only tests that the table exists. It fails for a view, hence
  // the second look below.
  if (sqlite3_table_column_metadata(db_, "main", table.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr) == SQLITE_OK) {
    t.exists = true;
    return t;
  }
  // Not a table: a view, or nothing.
  if (!views_) views_ = ReadViewDefinitions(db_);
  if (!views_) return t;
  if (auto view = views_->find(table); view != views_->end()) {
    t.exists = true;
    t.view = true;
    t.definition = view->second;
    ReadAllColumns(table, t);
  }
  return t;
}

void NativeSchema::ReadAllColumns(const std::string& table, Table& t) const {
  t.all_read = true;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "select name, type from main.pragma_table_info(?1)", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC) ==
          SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) t.columns[LCase(Text(st, 0))] = Text(st, 1);
  }
  sqlite3_finalize(st);
}

bool NativeSchema::HasTable(const std::string& table) const { return Find(table).exists; }

const std::string* NativeSchema::ColumnType(const std::string& table,
                                            const std::string& column) const {
  Table& t = Find(table);
  if (!t.exists) return nullptr;
  if (column == dialect::sqlite::kViewDefinition) return t.view ? &t.definition : nullptr;
  auto found = t.columns.find(column);
  if (found == t.columns.end()) {
    if (t.all_read) return nullptr;
    if (NamesTheRowId(column)) {
      // SQLite would answer the row id itself; only a column of that name counts.
      ReadAllColumns(table, t);
      found = t.columns.find(column);
      return found == t.columns.end() || !found->second ? nullptr : &*found->second;
    }
    // An empty optional records that there is no such column, while "" records a column declared
    // without a type.
    const char* declared = nullptr;
    std::optional<std::string> type;
    if (column.find('\0') == std::string::npos &&
        sqlite3_table_column_metadata(db_, "main", table.c_str(), column.c_str(), &declared,
                                      nullptr, nullptr, nullptr, nullptr) == SQLITE_OK) {
      type = declared ? declared : "";
    }
    found = t.columns.emplace(column, std::move(type)).first;
  }
  return found->second ? &*found->second : nullptr;
}

}  // namespace orv::sqlite
