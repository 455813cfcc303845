// The dialect objects, one per DBMS (internal to the dialect).
#pragma once

#include <memory>

#include "platform/dialect/dialect.h"

namespace orv::dialect {

std::unique_ptr<Dialect> MakeSqlServerDialect();
std::unique_ptr<Dialect> MakeSqliteDialect();

}  // namespace orv::dialect
