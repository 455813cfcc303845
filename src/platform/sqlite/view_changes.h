// DELETE and UPDATE through a view of one table (internal to the dialect).
#pragma once

#include <optional>
#include <vector>

#include "platform/dialect/dialect.h"
#include "platform/sqlite/sqlite_rewriter.h"

namespace orv::dialect::sqlite {

// The statement [r) (a DELETE or an UPDATE) written against the table under the view it
// changes, or nullopt when it changes no view. A view SQL Server could not change through
// is refused with SQL Server's error (4403, 4405, 4406); one it could, that this rewriting
// cannot carry (a UNION, a view of a view), is refused naming it.
std::optional<std::vector<Statement>> RewriteViewChange(const std::vector<Token>& t, TokenRange r,
                                                        const Scope& scope);

}  // namespace orv::dialect::sqlite
