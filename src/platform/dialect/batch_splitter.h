// Splits a batch of the SQL Server dialect into its statements.
//
// SQL Server needs no separator between statements; a statement ends where a statement
// keyword (SELECT, INSERT, UPDATE, DELETE, DECLARE, SET, CREATE, DROP, ...) begins another
// one at parenthesis depth 0. A keyword does not start a statement when it continues the
// current one: SELECT after UNION/EXCEPT/INTERSECT/ALL or AS, the query of an
// INSERT ... SELECT or of a WITH, the SET of an UPDATE, a keyword after ON
// (ON DELETE ...). ";" always ends a statement.
#pragma once

#include <vector>

#include "platform/dialect/tsql_tokenizer.h"

namespace orv::dialect {

struct TokenRange {
  size_t begin = 0;  // index of the first token
  size_t end = 0;    // index past the last token
  bool empty() const { return begin == end; }
};

// The statements of `tokens` in order, without separators and without empty statements.
std::vector<TokenRange> SplitBatch(const std::vector<Token>& tokens);

}  // namespace orv::dialect
