// DELETE and UPDATE through a view, as SQL Server makes them: a view of one table whose
// columns are columns of that table changes the table under it. SQLite changes no view, so
// the statement is written against the table, for the rows the view shows that the
// statement's WHERE picks.
#include "platform/sqlite/view_changes.h"

#include <algorithm>

#include "platform/dialect/dialect_error.h"
#include "platform/sqlite/expression_rewriter.h"

namespace orv::dialect::sqlite {
namespace {

using Tokens = std::vector<Token>;

bool IsName(const Token& tok) {
  return tok.kind == TokenKind::kWord || tok.kind == TokenKind::kQuotedIdent ||
         tok.kind == TokenKind::kBracketIdent;
}

// The text of tokens [b, e) of SQLite's own dialect, as written.
std::string TextOf(const Tokens& t, size_t b, size_t e) {
  std::string out;
  for (size_t k = b; k < e; ++k) {
    if (k > b && t[k].space_before) out += ' ';
    const Token& tok = t[k];
    // A quoted name is read without its quotes; a text literal keeps them (N'' included).
    out += tok.kind == TokenKind::kQuotedIdent || tok.kind == TokenKind::kBracketIdent
               ? QuoteIdent(tok.text)
               : tok.text;
  }
  return out;
}

[[noreturn]] void NotUpdatable(const std::string& view, int number) {
  if (number == 4405)
    DialectError("View or function '" + view +
                 "' is not updatable because the modification affects multiple base tables. "
                 "(SQL Server error 4405)");
  DialectError("Cannot update the view or function '" + view +
               "' because it contains aggregates, or a DISTINCT or GROUP BY clause, or PARTITION "
               "operator. (SQL Server error 4403)");
}

// A view SQL Server could change: one table, the columns a view column stands for.
struct SimpleView {
  std::string table;      // as SQLite's text names it
  std::string table_key;  // lower case
  std::string query;      // the view's query with the row id first
  std::vector<std::pair<std::string, std::string>>
      columns;        // view column -> table column ("" derived)
  bool star = false;  // the view shows every column of the table
};

SimpleView ReadView(const std::string& view, const std::string& definition) {
  const Tokens t = Tokenize(definition);
  size_t select = 0;
  while (select + 1 < t.size() && !(IsWord(t[select], "as") && IsWord(t[select + 1], "select")))
    ++select;
  if (select + 1 >= t.size()) Unsupported("a change through the view " + view);
  select += 1;
  const size_t e = t.size();
  auto at = [&](std::initializer_list<std::string_view> words) {
    return FindAtDepth0(t, select + 1, e, [&](const Token& tok) { return IsAnyWord(tok, words); });
  };
  if (at({"union", "except", "intersect"}) != e)
    Unsupported("a change through the view " + view + ", whose query has a UNION");
  if (at({"limit", "order", "window"}) != e)
    Unsupported("a change through the view " + view + ", whose query is cut or ordered");
  if (select + 1 < e && IsWord(t[select + 1], "distinct")) NotUpdatable(view, 4403);
  if (at({"group", "having"}) != e) NotUpdatable(view, 4403);
  const size_t from = at({"from"});
  if (from == e) NotUpdatable(view, 4405);
  const size_t where = at({"where"});
  // FROM one table, with an alias or not.
  size_t k = from + 1;
  if (k >= where || !IsName(t[k])) NotUpdatable(view, 4405);
  SimpleView out;
  out.table = TextOf(t, k, k + 1);
  const std::string table_lower = Lower(t[k].text);
  out.table_key = table_lower;
  ++k;
  std::string alias;
  if (k < where && IsWord(t[k], "as")) ++k;
  if (k < where && IsName(t[k]) && !IsKeyword(t[k])) alias = Lower(t[k++].text);
  if (k != where) NotUpdatable(view, 4405);
  for (TokenRange item : SplitAtCommas(t, select + 1, from)) {
    if (item.empty()) Unsupported("a change through the view " + view);
    for (size_t m = item.begin; m + 1 < item.end; ++m)
      if (t[m].kind == TokenKind::kWord && IsOp(t[m + 1], "(") && IsAggregate(Lower(t[m].text)))
        NotUpdatable(view, 4403);
    size_t expr_end = item.end;
    std::string name;
    if (item.end - item.begin >= 3 && IsWord(t[item.end - 2], "as") && IsName(t[item.end - 1])) {
      expr_end = item.end - 2;
      name = Lower(t[item.end - 1].text);
    }
    // A column of the table: "c", "t.c", "alias.c"; "*" or "t.*".
    std::string column;
    size_t b = item.begin;
    if (expr_end - b == 3 && IsOp(t[b + 1], ".") && IsName(t[b]) &&
        (Lower(t[b].text) == table_lower || Lower(t[b].text) == alias))
      b += 2;
    if (expr_end - b == 1 && IsOp(t[b], "*")) {
      out.star = true;
      continue;
    }
    if (expr_end - b == 1 && IsName(t[b]) && !IsKeyword(t[b])) column = TextOf(t, b, b + 1);
    if (name.empty())
      name = column.empty() ? Lower(TextOf(t, item.begin, expr_end)) : Lower(t[b].text);
    out.columns.emplace_back(name, column);
  }
  out.query = "SELECT " + (alias.empty() ? out.table : QuoteIdent(alias)) +
              ".rowid AS orv_rowid, " + TextOf(t, select + 1, e);
  return out;
}

// Whether [b, e) names a column (a name that is no keyword, function or variable).
bool NamesAColumn(const Tokens& t, size_t b, size_t e) {
  for (size_t k = b; k < e; ++k) {
    if (IsOp(t[k], "(") && k + 1 < e && IsWord(t[k + 1], "select")) return true;
    if (!IsName(t[k]) || IsKeyword(t[k]) || IsWord(t[k], "null") || IsWord(t[k], "case")) continue;
    if (k + 1 < e && IsOp(t[k + 1], "(")) continue;
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<Statement>> RewriteViewChange(const std::vector<Token>& t, TokenRange r,
                                                        const Scope& scope) {
  const bool del = IsWord(t[r.begin], "delete");
  size_t k = r.begin + 1;
  if (del && k < r.end && IsWord(t[k], "from")) ++k;
  if (k + 2 < r.end && IsWord(t[k], "dbo") && IsOp(t[k + 1], ".")) k += 2;
  if (k >= r.end || !IsName(t[k])) return std::nullopt;
  const Token& target = t[k];
  const std::string view = Lower(target.text);
  const std::string* definition = scope.ColumnType(view, kViewDefinition);
  if (!definition) return std::nullopt;
  const SimpleView v = ReadView(target.text, *definition);
  if (scope.ColumnType(v.table_key, kViewDefinition))
    Unsupported("a change through the view " + target.text + ", a view of another view");
  const std::string derived = " FROM (" + v.query + ") AS " + QuoteIdent(target.text);
  ExprRewriter rw(t, scope);
  const size_t where =
      FindAtDepth0(t, k + 1, r.end, [](const Token& tok) { return IsWord(tok, "where"); });
  Fragment picked = Fragment(" WHERE rowid IN (SELECT orv_rowid") + derived +
                    (where < r.end ? rw.Range(where, r.end) : Fragment()) + ")";
  if (del) {
    if (where != k + 1) Unsupported("this DELETE through the view " + target.text);
    Fragment f = Fragment("DELETE FROM " + v.table) + picked;
    Statement s;
    s.sql = f.text;
    s.param_indices = f.params;
    return std::vector<Statement>{s};
  }
  if (k + 1 >= r.end || !IsWord(t[k + 1], "set"))
    Unsupported("this UPDATE through the view " + target.text);
  Fragment f("UPDATE " + v.table + " SET");
  bool first = true;
  for (TokenRange item : SplitAtCommas(t, k + 2, where)) {
    size_t b = item.begin;
    if (b + 2 < item.end && IsName(t[b]) && IsOp(t[b + 1], ".")) b += 2;  // v.col
    if (b + 2 > item.end || !IsName(t[b]) || !IsOp(t[b + 1], "="))
      Unsupported("this SET through the view " + target.text);
    const std::string name = Lower(t[b].text);
    std::string column;
    bool found = false;
    for (const auto& [view_column, table_column] : v.columns) {
      if (view_column != name) continue;
      found = true;
      column = table_column;
    }
    if (!found && v.star) column = TextOf(t, b, b + 1), found = true;
    if (found && column.empty())
      DialectError("Update or insert of view or function '" + target.text +
                   "' failed because it contains a derived or constant field. (SQL Server error "
                   "4406)");
    if (!found) column = TextOf(t, b, b + 1);
    if (!first) f += ",";
    first = false;
    f += " " + column + " = ";
    Fragment value = TrimLeft(rw.Range(b + 2, item.end));
    if (NamesAColumn(t, b + 2, item.end)) {
      // The value is computed from the view's row that stands for the table's row.
      value = Fragment("(SELECT ") + value + derived + " WHERE " + QuoteIdent(target.text) +
              ".orv_rowid = " + v.table + ".rowid)";
    }
    f += value;
  }
  f += picked;
  Statement s;
  s.sql = f.text;
  s.param_indices = f.params;
  return std::vector<Statement>{s};
}

}  // namespace orv::dialect::sqlite
