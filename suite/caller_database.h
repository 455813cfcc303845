// The caller's database, as the stand-in services reach it: each service call opens its
// own connection with the "ConnectString" of the property string it receives, runs its
// statements with bound parameters and closes the connection again.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/variant.h"

namespace orv::ado {
class Connection;
class Recordset;
}  // namespace orv::ado

namespace orvsuite {

// The value of `key` (any case) in a property string, nullopt when it is not there.
// Raises 457 with `source` for a key that occurs twice. Never puts the string itself into
// a message.
std::optional<std::string> CallerProperty(std::string_view props, std::string_view key,
                                          std::string_view source);

class CallerDatabase {
 public:
  // Opens a connection with the property string's "ConnectString". Raises 5 with `source`
  // ("The property string has no ConnectString") when there is none, 457 for a doubled
  // key, and the data layer's error when the database cannot be opened.
  CallerDatabase(std::string_view props, std::string_view source);
  ~CallerDatabase();  // closes the connection; never raises
  CallerDatabase(const CallerDatabase&) = delete;
  CallerDatabase& operator=(const CallerDatabase&) = delete;

  // Runs a statement in SQL Server's dialect with its "?" placeholders bound, in order, to
  // the values: 32-bit integers as integers, texts as varying texts, dates as time stamps,
  // Null as NULL. Returns the rows (nullptr when the statement returns none). Errors of
  // the database reach the caller.
  std::shared_ptr<orv::ado::Recordset> Run(std::string_view sql,
                                           std::initializer_list<orv::Variant> values = {});
  // Whether a statement returns at least one row.
  bool HasRow(std::string_view sql, std::initializer_list<orv::Variant> values = {});

  orv::ado::Connection& connection() { return *cn_; }
  bool IsSqlite() const;

 private:
  std::shared_ptr<orv::ado::Connection> cn_;
};

}  // namespace orvsuite
