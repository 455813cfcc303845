// The checks SQL Server makes of a statement before it runs it, made by the SQLite dialect
// where SQLite would run the statement with some answer (internal to the dialect). Each
// refusal carries SQL Server's message and number.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialect/tsql_tokenizer.h"

namespace orv::dialect::sqlite {

// One query of a statement: its select list [list_begin, list_end), its clauses up to `end`.
struct QueryAt {
  size_t list_begin = 0;
  size_t list_end = 0;
  size_t end = 0;
  bool distinct = false;
  bool later_part = false;  // a query after UNION, EXCEPT or INTERSECT
};

// What the statement's rewriter knows of the tables the statement names.
struct QuerySources {
  // Whether `table` (lower case) is a table or view whose columns are known.
  std::function<bool(const std::string&)> knows_table;
  // Whether a known table the statement names has the column `name` (lower case).
  std::function<bool(const std::string&)> has_column;
};

// Refuses what SQL Server refuses in a query: a bare column beside aggregates (8120) or in
// HAVING (8121), DISTINCT ordered by what it does not select (145), a UNION ordered by what
// is not one of its columns (104), an expression of a select-list alias in ORDER BY (207).
void CheckQuery(const std::vector<Token>& t, const QueryAt& query, const QuerySources& sources);

// Refuses a condition [b, e) of WHERE, HAVING, ON or WHEN that is a value, not a predicate
// (SQL Server error 4145).
void CheckCondition(const std::vector<Token>& t, size_t b, size_t e);

// Refuses a predicate where a value stands, [b, e) being a select item's expression: a
// comparison, IS, LIKE, BETWEEN, IN, EXISTS, AND, OR or NOT (SQL Server's syntax errors
// 102 and 156).
void CheckValue(const std::vector<Token>& t, size_t b, size_t e);

}  // namespace orv::dialect::sqlite
