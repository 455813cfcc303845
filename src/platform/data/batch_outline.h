// The outline of a batch of SQL Server statements, as the data layer splits it: for callers
// above the data layer (the host's `sql --run`) that must know what a text holds before
// they send it, without reading T-SQL themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace orv::ado {

struct BatchOutline {
  size_t statement_count = 0;       // statements of the batch (none for blanks and comments only)
  bool starts_with_select = false;  // the first statement's first word is SELECT, any case
};

// The outline of `sql`, split by the T-SQL tokenizer's rules (semicolons and statement
// keywords, not text inside literals, quoted names or comments). Raises orv::ComError with
// the data-access number, as the dialect does, for an unterminated literal, name or comment.
BatchOutline OutlineBatch(std::string_view sql);

// Whether the text gives a table (or a derived table) the alias `alias`, compared without
// regard to case: the name stands after a table name or a closing bracket and is not itself
// followed by "." or "(" ("p" of "FROM t_PANewData p ON", not of "p.FEmpID"). The host uses it
// to tell a person that a column names a table the statement does not join. Raises as
// OutlineBatch for a text the tokenizer cannot read.
bool NamesTableAlias(std::string_view sql, std::string_view alias);

}  // namespace orv::ado
