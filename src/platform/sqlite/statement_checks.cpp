// The checks SQL Server makes of a query's clauses before it runs it, made by the SQLite
// dialect where SQLite would run the query with some answer (internal to the dialect).
#include "platform/sqlite/statement_checks.h"

#include <algorithm>

#include "platform/dialect/dialect_error.h"
#include "platform/sqlite/expression_rewriter.h"

namespace orv::dialect::sqlite {
namespace {

// A column named in a select list or a clause: "a.FName" as {"a", "fname"}.
struct ColumnRef {
  std::string qualifier;
  std::string name;
  std::string text;  // as written
};

std::string RangeText(const std::vector<Token>& t, size_t b, size_t e) {
  std::string out;
  for (size_t k = b; k < e; ++k) {
    if (!out.empty()) out += ' ';
    out += t[k].kind == TokenKind::kWord ? Lower(t[k].text) : t[k].text;
  }
  return out;
}

bool IsNameToken(const Token& tok) {
  return tok.kind == TokenKind::kWord || tok.kind == TokenKind::kQuotedIdent ||
         tok.kind == TokenKind::kBracketIdent || tok.kind == TokenKind::kTempName;
}

// The expression of a select item without its alias ("x = expr", "expr AS x", "expr x").
TokenRange ItemExpression(const std::vector<Token>& t, TokenRange item, std::string* alias) {
  if (item.end - item.begin >= 3 && IsOp(t[item.begin + 1], "=") && IsNameToken(t[item.begin])) {
    if (alias) *alias = Lower(t[item.begin].text);
    return {item.begin + 2, item.end};
  }
  if (item.end - item.begin >= 2) {
    const Token& last = t[item.end - 1];
    if (IsNameToken(last) && !IsKeyword(last)) {
      if (item.end - item.begin >= 3 && IsWord(t[item.end - 2], "as")) {
        if (alias) *alias = Lower(last.text);
        return {item.begin, item.end - 2};
      }
      const Token& before = t[item.end - 2];
      if (!IsOp(before, ".") && (before.kind != TokenKind::kOperator || IsOp(before, ")")) &&
          !IsKeyword(before)) {
        if (alias) *alias = Lower(last.text);
        return {item.begin, item.end - 1};
      }
    }
  }
  return item;
}

// Walks [b, e): the bare columns outside aggregates and nested queries go to `columns`;
// whether an aggregate stands there goes to `aggregate`. Date part names, type names and
// the insides of nested queries are no columns.
void ScanColumns(const std::vector<Token>& t, size_t b, size_t e, std::vector<ColumnRef>& columns,
                 bool& aggregate) {
  for (size_t k = b; k < e; ++k) {
    const Token& tok = t[k];
    if (IsOp(tok, "(")) {
      size_t close = MatchParen(t, k, e);
      if (k + 1 < close && IsWord(t[k + 1], "select")) {
        k = close;  // a nested query answers for its own columns
        continue;
      }
      ScanColumns(t, k + 1, close, columns, aggregate);
      k = close;
      continue;
    }
    if (!IsNameToken(tok) || IsKeyword(tok) || IsWord(tok, "case") || IsWord(tok, "null") ||
        IsWord(tok, "current_timestamp"))
      continue;
    if (k + 1 < e && IsOp(t[k + 1], "(")) {
      const std::string fn = Lower(tok.text);
      size_t close = MatchParen(t, k + 1, e);
      if (IsAggregate(fn) && !(close + 1 < e && IsWord(t[close + 1], "over"))) {
        aggregate = true;
      } else {
        std::vector<TokenRange> args = SplitAtCommas(t, k + 2, close);
        size_t skip_first = (fn == "datediff" || fn == "dateadd" || fn == "datepart" ||
                             fn == "datename" || fn == "convert")
                                ? 1
                                : 0;
        for (size_t a = skip_first; a < args.size(); ++a) {
          size_t arg_end = args[a].end;
          if (fn == "cast") {
            arg_end = FindAtDepth0(t, args[a].begin, args[a].end,
                                   [](const Token& x) { return IsWord(x, "as"); });
          }
          ScanColumns(t, args[a].begin, arg_end, columns, aggregate);
        }
      }
      k = close;
      continue;
    }
    ColumnRef ref;
    ref.text = tok.text;
    ref.name = Lower(tok.text);
    size_t m = k;
    while (m + 2 < e && IsOp(t[m + 1], ".") && (IsNameToken(t[m + 2]) || IsOp(t[m + 2], "*"))) {
      ref.qualifier = ref.name;
      ref.name = IsOp(t[m + 2], "*") ? "*" : Lower(t[m + 2].text);
      ref.text += "." + t[m + 2].text;
      m += 2;
    }
    k = m;
    if (ref.name != "*") columns.push_back(ref);
  }
}

bool SameColumn(const ColumnRef& a, const ColumnRef& b) {
  return a.name == b.name &&
         (a.qualifier.empty() || b.qualifier.empty() || a.qualifier == b.qualifier);
}

// The single column that [b, e) consists of, if it is one.
bool SingleColumn(const std::vector<Token>& t, size_t b, size_t e, ColumnRef& out) {
  if (b >= e || !IsNameToken(t[b]) || IsKeyword(t[b])) return false;
  std::vector<ColumnRef> refs;
  bool aggregate = false;
  size_t m = b;
  while (m + 2 < e && IsOp(t[m + 1], ".")) m += 2;
  if (m + 1 != e) return false;
  ScanColumns(t, b, e, refs, aggregate);
  if (refs.size() != 1) return false;
  out = refs[0];
  return true;
}

}  // namespace

void CheckQuery(const std::vector<Token>& t, size_t b, size_t list_end, size_t e, bool distinct) {
  auto clause = [&](std::initializer_list<std::string_view> words) {
    return FindAtDepth0(t, list_end, e, [&](const Token& tok) {
      for (std::string_view w : words)
        if (IsWord(tok, w)) return true;
      return false;
    });
  };
  const size_t compound = clause({"union", "except", "intersect"});
  const size_t query_end = compound;
  auto within = [&](size_t at) { return at < query_end; };
  const std::vector<TokenRange> items = SplitAtCommas(t, b, list_end);
  bool star = false;
  for (const TokenRange& item : items)
    if (!item.empty() && IsOp(t[item.end - 1], "*")) star = true;

  // A select list of aggregates beside a bare column needs every such column in the
  // GROUP BY (SQL Server error 8120; SQLite would pick the column's value from any row).
  std::vector<std::vector<ColumnRef>> item_columns;
  std::vector<std::string> item_texts, aliases;
  bool any_aggregate = false;
  for (const TokenRange& item : items) {
    std::string alias;
    TokenRange expr = ItemExpression(t, item, &alias);
    std::vector<ColumnRef> columns;
    ScanColumns(t, expr.begin, expr.end, columns, any_aggregate);
    item_columns.push_back(std::move(columns));
    item_texts.push_back(RangeText(t, expr.begin, expr.end));
    aliases.push_back(alias);
  }
  const size_t group = clause({"group"});
  std::vector<std::string> group_texts;
  std::vector<ColumnRef> group_columns;
  const bool grouped = within(group) && group + 1 < e && IsWord(t[group + 1], "by");
  if (grouped) {
    size_t group_end = FindAtDepth0(t, group + 2, query_end, [](const Token& tok) {
      return IsAnyWord(tok, {"having", "order", "option"});
    });
    for (const TokenRange& g : SplitAtCommas(t, group + 2, group_end)) {
      group_texts.push_back(RangeText(t, g.begin, g.end));
      ColumnRef ref;
      if (SingleColumn(t, g.begin, g.end, ref)) group_columns.push_back(ref);
    }
  }
  if (any_aggregate || grouped) {
    for (size_t k = 0; k < items.size(); ++k) {
      if (grouped &&
          std::find(group_texts.begin(), group_texts.end(), item_texts[k]) != group_texts.end())
        continue;
      for (const ColumnRef& c : item_columns[k]) {
        bool ok = false;
        for (const ColumnRef& g : group_columns) ok = ok || SameColumn(c, g);
        if (!ok)
          DialectError("Column '" + c.text +
                       "' is invalid in the select list because it is not contained in either "
                       "an aggregate function or the GROUP BY clause. (SQL Server error 8120)");
      }
    }
  }

  // SELECT DISTINCT ... ORDER BY: every ordering item must be selected (SQL Server error
  // 145; SQLite would order by a value it does not show).
  const size_t order = clause({"order"});
  if (!distinct || star || !within(order) || order + 1 >= e || !IsWord(t[order + 1], "by")) return;
  size_t order_end = FindAtDepth0(t, order + 2, e, [](const Token& tok) {
    return IsAnyWord(tok, {"option", "offset", "for"});
  });
  for (const TokenRange& o : SplitAtCommas(t, order + 2, order_end)) {
    size_t oe = o.end;
    if (oe > o.begin && IsAnyWord(t[oe - 1], {"asc", "desc"})) --oe;
    size_t collate =
        FindAtDepth0(t, o.begin, oe, [](const Token& tok) { return IsWord(tok, "collate"); });
    oe = collate;
    if (oe == o.begin + 1 && t[o.begin].kind == TokenKind::kNumber) continue;  // by position
    const std::string text = RangeText(t, o.begin, oe);
    bool ok = std::find(item_texts.begin(), item_texts.end(), text) != item_texts.end() ||
              std::find(aliases.begin(), aliases.end(), text) != aliases.end();
    ColumnRef ref;
    if (!ok && SingleColumn(t, o.begin, oe, ref)) {
      for (size_t k = 0; k < items.size() && !ok; ++k) {
        ColumnRef item_ref;
        TokenRange expr = ItemExpression(t, items[k], nullptr);
        if (SingleColumn(t, expr.begin, expr.end, item_ref)) ok = SameColumn(ref, item_ref);
      }
    }
    if (!ok)
      DialectError(
          "ORDER BY items must appear in the select list if SELECT DISTINCT is specified. (SQL "
          "Server error 145)");
  }
}

}  // namespace orv::dialect::sqlite
