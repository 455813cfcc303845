// The declared types of a native SQLite connection's tables, asked for one name at a time
// (private to the data layer).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dialect/dialect.h"

namespace orv::sqlite {

// The definitions of a database's views (CREATE VIEW ...), by lower-case name.
using ViewDefinitions = std::unordered_map<std::string, std::string>;

// Reads the views' definitions; null when they cannot be read (a lock held, say).
std::shared_ptr<const ViewDefinitions> ReadViewDefinitions(sqlite3* db);

// What the rewriter asks of the database's tables and views, answered from the schema the
// connection has parsed already (sqlite3_table_column_metadata, which the Debian build of
// SQLite has) and from the views' definitions the open read with the rest, so that no
// statement reads the file for it: a view's columns come from its pragma when first asked
// for. Answers are kept until Clear (the schema changed, after which the views are read
// again when asked for). One connection, one thread at a time.
class NativeSchema : public dialect::SchemaSource {
 public:
  NativeSchema(sqlite3* db, std::shared_ptr<const ViewDefinitions> views)
      : db_(db), views_(std::move(views)) {}
  bool HasTable(const std::string& table) const override;
  const std::string* ColumnType(const std::string& table, const std::string& column) const override;
  void Clear() const;

 private:
  struct Table {
    bool exists = false;
    bool view = false;
    bool all_read = false;  // every column read (a view, or the row id asked for)
    std::string definition;
    std::unordered_map<std::string, std::optional<std::string>> columns;  // by lower case
  };
  Table& Find(const std::string& table) const;
  void ReadAllColumns(const std::string& table, Table& t) const;

  sqlite3* db_;
  mutable std::unordered_map<std::string, Table> tables_;  // by lower-case name
  mutable std::shared_ptr<const ViewDefinitions> views_;   // null: to be read
};

}  // namespace orv::sqlite
