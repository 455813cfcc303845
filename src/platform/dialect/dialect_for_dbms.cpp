/*
 * Picks the dialect object by DBMS name, with SQL Server's as the fallback.
 */
#include "platform/dialect/dialects.h"
#include "platform/runtime/text.h"

namespace orv::dialect {

std::unique_ptr<Dialect> DialectForDbms(std::string_view dbms_name) {
  if (EqualsNoCase(dbms_name, "SQLite")) return MakeSqliteDialect();
  return MakeSqlServerDialect();
}

}  // namespace orv::dialect
