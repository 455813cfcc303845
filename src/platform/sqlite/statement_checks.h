// The checks SQL Server makes of a query's clauses before it runs it (internal to the
// dialect).
#pragma once

#include <vector>

#include "platform/dialect/tsql_tokenizer.h"

namespace orv::dialect::sqlite {

// Refuses what SQL Server refuses in a query of `t` whose select list is [b, list_end) and
// whose clauses run to `e` (a bare column beside aggregates, DISTINCT ordered by what it
// does not select), with SQL Server's message and number.
void CheckQuery(const std::vector<Token>& t, size_t b, size_t list_end, size_t e, bool distinct);

}  // namespace orv::dialect::sqlite
