// The checks SQL Server makes of a statement before it runs it, made by the SQLite dialect
// where SQLite would run the statement with some answer.
#include "platform/sqlite/statement_checks.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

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

// Whether the `n` tokens at `a` and at `b` are the same (words in any case).
bool SameTokens(const std::vector<Token>& t, size_t a, size_t b, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Token& x = t[a + k];
    const Token& y = t[b + k];
    if (x.kind != y.kind) return false;
    if (x.kind == TokenKind::kWord ? Lower(x.text) != Lower(y.text) : x.text != y.text)
      return false;
  }
  return true;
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
          (!IsKeyword(before) || IsWord(before, "end"))) {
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
                 bool& aggregate, const std::vector<TokenRange>* groups = nullptr) {
  for (size_t k = b; k < e; ++k) {
    const Token& tok = t[k];
    if (groups) {
      // A grouped expression stands for its group's one value, whatever columns it names.
      size_t skip = 0;
      for (const TokenRange& g : *groups)
        if (g.end - g.begin > 1 && k + (g.end - g.begin) <= e &&
            SameTokens(t, g.begin, k, g.end - g.begin))
          skip = std::max(skip, g.end - g.begin);
      if (skip) {
        k += skip - 1;
        continue;
      }
    }
    if (IsOp(tok, "(")) {
      size_t close = MatchParen(t, k, e);
      if (k + 1 < close && IsWord(t[k + 1], "select")) {
        k = close;  // a nested query answers for its own columns
        continue;
      }
      ScanColumns(t, k + 1, close, columns, aggregate, groups);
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
          ScanColumns(t, args[a].begin, arg_end, columns, aggregate, groups);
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

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsComparisonOp(const Token& t) {
  if (t.kind != TokenKind::kOperator) return false;
  return t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
         t.text == "<=" || t.text == ">=" || t.text == "!<" || t.text == "!>";
}

// The END of the CASE at `k`, or `e` when it has none.
size_t CaseEnd(const std::vector<Token>& t, size_t k, size_t e) {
  int depth = 0, nest = 0;
  for (size_t m = k; m < e; ++m) {
    char buf[24];
    const std::string_view w = depth == 0 ? LowerWord(t[m], buf) : std::string_view();
    if (IsOp(t[m], "(")) {
      ++depth;
    } else if (IsOp(t[m], ")")) {
      --depth;
    } else if (w == "case") {
      ++nest;
    } else if (w == "end" && --nest == 0) {
      return m;
    }
  }
  return e;
}

// Whether [b, e) is a predicate (a comparison, IS, LIKE, BETWEEN, IN, EXISTS, or such
// predicates joined by AND, OR, NOT and parentheses), rather than a value. `bad` receives
// the range of the first part that is a value.
bool IsPredicate(const std::vector<Token>& t, size_t b, size_t e, TokenRange& bad) {
  bad = {b, e};
  if (b >= e) return false;
  // One pass: the ORs and ANDs outside parentheses and CASE (the AND of a BETWEEN belongs
  // to it), and whether a predicate's operator stands there.
  std::vector<size_t> ors, ands;
  bool between = false, predicate = false;
  int depth = 0;
  for (size_t k = b; k < e; ++k) {
    const Token& tok = t[k];
    if (tok.kind == TokenKind::kOperator) {
      if (tok.text == "(") {
        ++depth;
      } else if (tok.text == ")") {
        --depth;
      } else if (depth == 0 && IsComparisonOp(tok)) {
        predicate = true;
      }
      continue;
    }
    char buf[24];
    const std::string_view w = depth == 0 ? LowerWord(tok, buf) : std::string_view();
    if (w.empty()) continue;
    if (w == "case") {
      k = CaseEnd(t, k, e);
    } else if (w == "or") {
      ors.push_back(k);
    } else if (w == "and") {
      if (between) {
        between = false;
      } else {
        ands.push_back(k);
      }
    } else if (w == "between") {
      between = true;
      predicate = true;
    } else if (OneOf(w, {"is", "like", "in"})) {
      predicate = true;
    }
  }
  const std::vector<size_t>& splits = !ors.empty() ? ors : ands;
  if (!splits.empty()) {
    size_t start = b;
    for (size_t at : splits) {
      if (!IsPredicate(t, start, at, bad)) return false;
      start = at + 1;
    }
    return IsPredicate(t, start, e, bad);
  }
  bad = {b, e};
  if (IsWord(t[b], "not")) return IsPredicate(t, b + 1, e, bad);
  if (IsWord(t[b], "exists")) return true;
  if (IsOp(t[b], "(") && MatchParen(t, b, e) == e - 1 && !(b + 1 < e && IsWord(t[b + 1], "select")))
    return IsPredicate(t, b + 1, e - 1, bad);
  return predicate;
}

// A query's FROM: the names and aliases its sources go by, and whether the columns of every
// source are known (no derived table, no table the schema does not know).
struct Sources {
  std::vector<std::string> names;
  bool all_known = true;
};

Sources FromSources(const std::vector<Token>& t, size_t from, size_t e,
                    const std::function<bool(const std::string&)>& knows_table) {
  Sources out;
  size_t k = from + 1;
  bool expect = true;  // a source starts here
  int depth = 0;
  while (k < e) {
    const Token& tok = t[k];
    if (depth == 0 && expect) {
      expect = false;
      if (IsOp(tok, "(")) {
        k = MatchParen(t, k, e) + 1;
        out.all_known = false;
      } else if (IsNameToken(tok) && !IsKeyword(tok)) {
        size_t m = k;
        while (m + 2 < e && IsOp(t[m + 1], ".") && IsNameToken(t[m + 2])) m += 2;
        const std::string name = Lower(t[m].text);
        out.names.push_back(name);
        if (!knows_table(name)) out.all_known = false;
        k = m + 1;
      } else {
        out.all_known = false;
        continue;
      }
      if (k < e && IsWord(t[k], "as")) ++k;
      if (k < e && IsNameToken(t[k]) && !IsKeyword(t[k]) && !IsTableHint(t[k]) &&
          t[k].kind != TokenKind::kTempName) {
        out.names.push_back(Lower(t[k].text));
        ++k;
      }
      continue;
    }
    if (IsOp(tok, "(")) {
      ++depth;
    } else if (IsOp(tok, ")")) {
      --depth;
    } else if (depth == 0 && (IsOp(tok, ",") || IsWord(tok, "join") || IsWord(tok, "apply"))) {
      expect = true;
    }
    ++k;
  }
  return out;
}

// A column of another query's tables (an outer reference), by its qualifier.
bool IsOuter(const ColumnRef& c, const Sources& sources) {
  return !c.qualifier.empty() &&
         std::find(sources.names.begin(), sources.names.end(), c.qualifier) == sources.names.end();
}

// The ordering items of ORDER BY [b, e), each without ASC/DESC and COLLATE.
std::vector<TokenRange> OrderItems(const std::vector<Token>& t, size_t b, size_t e) {
  std::vector<TokenRange> items;
  for (TokenRange o : SplitAtCommas(t, b, e)) {
    size_t oe = o.end;
    if (oe > o.begin && IsAnyWord(t[oe - 1], {"asc", "desc"})) --oe;
    oe = FindAtDepth0(t, o.begin, oe, [](const Token& tok) { return IsWord(tok, "collate"); });
    items.push_back({o.begin, oe});
  }
  return items;
}

}  // namespace

void CheckQuery(const std::vector<Token>& t, const QueryAt& q, const QuerySources& known) {
  const size_t b = q.list_begin, list_end = q.list_end, e = q.end;
  // The first of each clause's keyword after the select list, outside parentheses.
  size_t compound = e, from = e, group = e, having = e, order = e;
  {
    int depth = 0;
    for (size_t k = list_end; k < e; ++k) {
      const Token& tok = t[k];
      if (tok.kind == TokenKind::kOperator) {
        depth += tok.text == "(" ? 1 : tok.text == ")" ? -1 : 0;
        continue;
      }
      char buf[24];
      const std::string_view w = depth == 0 ? LowerWord(tok, buf) : std::string_view();
      if (w.empty()) continue;
      size_t* slot = w == "from"                                           ? &from
                     : w == "group"                                        ? &group
                     : w == "having"                                       ? &having
                     : w == "order"                                        ? &order
                     : (w == "union" || w == "except" || w == "intersect") ? &compound
                                                                           : nullptr;
      if (slot && *slot == e) *slot = k;
    }
  }
  const size_t query_end = compound;
  auto within = [&](size_t at) { return at < query_end; };
  const std::vector<TokenRange> items = SplitAtCommas(t, b, list_end);
  bool star = false;
  for (const TokenRange& item : items)
    if (!item.empty() && IsOp(t[item.end - 1], "*")) star = true;

  Sources sources;
  if (within(from)) {
    const size_t from_end = FindAtDepth0(t, from + 1, query_end, [](const Token& tok) {
      return IsAnyWord(tok, {"where", "group", "having", "order", "option", "for"});
    });
    sources = FromSources(t, from, from_end, known.knows_table);
  }

  std::vector<TokenRange> group_ranges;
  std::vector<std::string> group_texts;
  std::vector<ColumnRef> group_columns;
  const bool grouped = within(group) && group + 1 < e && IsWord(t[group + 1], "by");
  if (grouped) {
    size_t group_end = FindAtDepth0(t, group + 2, query_end, [](const Token& tok) {
      return IsAnyWord(tok, {"having", "order", "option"});
    });
    for (const TokenRange& g : SplitAtCommas(t, group + 2, group_end)) {
      group_ranges.push_back(g);
      group_texts.push_back(RangeText(t, g.begin, g.end));
      ColumnRef ref;
      if (SingleColumn(t, g.begin, g.end, ref)) group_columns.push_back(ref);
    }
  }
  const bool has_having = within(having);
  auto grouped_column = [&](const ColumnRef& c) {
    if (IsOuter(c, sources)) return true;
    for (const ColumnRef& g : group_columns)
      if (SameColumn(c, g)) return true;
    return false;
  };

  // A select list of aggregates beside a bare column needs every such column in the
  // GROUP BY (SQL Server error 8120; SQLite would pick the column's value from any row).
  std::vector<std::vector<ColumnRef>> item_columns;
  std::vector<std::string> item_texts, aliases;
  bool any_aggregate = false;
  for (const TokenRange& item : items) {
    std::string alias;
    TokenRange expr = ItemExpression(t, item, &alias);
    std::vector<ColumnRef> columns;
    ScanColumns(t, expr.begin, expr.end, columns, any_aggregate, &group_ranges);
    item_columns.push_back(std::move(columns));
    item_texts.push_back(RangeText(t, expr.begin, expr.end));
    aliases.push_back(alias);
  }
  if (any_aggregate || grouped || has_having) {
    for (size_t k = 0; k < items.size(); ++k) {
      if (grouped &&
          std::find(group_texts.begin(), group_texts.end(), item_texts[k]) != group_texts.end())
        continue;
      for (const ColumnRef& c : item_columns[k]) {
        if (!grouped_column(c))
          DialectError("Column '" + c.text +
                       "' is invalid in the select list because it is not contained in either "
                       "an aggregate function or the GROUP BY clause. (SQL Server error 8120)");
      }
    }
  }

  // HAVING filters groups: a column there must be grouped or inside an aggregate (SQL
  // Server error 8121; SQLite would test the value of any row of the group).
  if (has_having) {
    const size_t having_end = FindAtDepth0(t, having + 1, query_end, [](const Token& tok) {
      return IsAnyWord(tok, {"order", "option"});
    });
    std::vector<ColumnRef> columns;
    bool aggregate = false;
    ScanColumns(t, having + 1, having_end, columns, aggregate, &group_ranges);
    for (const ColumnRef& c : columns) {
      if (!grouped_column(c))
        DialectError("Column '" + c.text +
                     "' is invalid in the HAVING clause because it is not contained in either an "
                     "aggregate function or the GROUP BY clause. (SQL Server error 8121)");
    }
  }

  // The ORDER BY after the last query of a UNION orders the whole: it is checked with the
  // first query, whose select list names the result's columns.
  if (q.later_part) return;
  if (order >= e || order + 1 >= e || !IsWord(t[order + 1], "by")) return;
  const size_t order_end = FindAtDepth0(t, order + 2, e, [](const Token& tok) {
    return IsAnyWord(tok, {"option", "offset", "for"});
  });
  const std::vector<TokenRange> order_items = OrderItems(t, order + 2, order_end);
  auto selected = [&](TokenRange o) {
    if (o.end == o.begin + 1 && t[o.begin].kind == TokenKind::kNumber) return true;  // position
    const std::string text = RangeText(t, o.begin, o.end);
    if (std::find(item_texts.begin(), item_texts.end(), text) != item_texts.end() ||
        std::find(aliases.begin(), aliases.end(), text) != aliases.end())
      return true;
    ColumnRef ref;
    if (!SingleColumn(t, o.begin, o.end, ref)) return false;
    for (size_t k = 0; k < items.size(); ++k) {
      ColumnRef item_ref;
      TokenRange expr = ItemExpression(t, items[k], nullptr);
      if (SingleColumn(t, expr.begin, expr.end, item_ref) && SameColumn(ref, item_ref)) return true;
    }
    return false;
  };

  if (compound < e && order > compound) {
    // A UNION, EXCEPT or INTERSECT is ordered by the columns of its result only (SQL
    // Server error 104).
    if (star) return;
    for (const TokenRange& o : order_items)
      if (!selected(o))
        DialectError(
            "ORDER BY items must appear in the select list if the statement contains a UNION, "
            "INTERSECT or EXCEPT operator. (SQL Server error 104)");
    return;
  }
  if (!within(order)) return;

  // SELECT DISTINCT ... ORDER BY: every ordering item must be selected (SQL Server error
  // 145; SQLite would order by a value it does not show).
  if (q.distinct && !star) {
    for (const TokenRange& o : order_items)
      if (!selected(o))
        DialectError(
            "ORDER BY items must appear in the select list if SELECT DISTINCT is specified. "
            "(SQL Server error 145)");
  }

  // A select-list alias may be ordered by alone, not inside an expression: there SQL Server
  // takes the name for a column of the query's tables (error 207 when there is none),
  // where SQLite would take the alias.
  if (!sources.all_known || !within(from)) return;
  for (const TokenRange& o : order_items) {
    if (o.end == o.begin + 1) continue;
    std::vector<ColumnRef> columns;
    bool aggregate = false;
    ScanColumns(t, o.begin, o.end, columns, aggregate);
    for (const ColumnRef& c : columns) {
      if (!c.qualifier.empty() || known.has_column(c.name)) continue;
      if (std::find(aliases.begin(), aliases.end(), c.name) != aliases.end())
        DialectError("Invalid column name '" + c.text + "'. (SQL Server error 207)");
    }
  }
}

void CheckCondition(const std::vector<Token>& t, size_t b, size_t e) {
  if (b >= e) return;  // no condition at all: the driver's own syntax error
  TokenRange bad{b, e};
  if (IsPredicate(t, b, e, bad)) return;
  const size_t near = bad.end > bad.begin ? bad.end - 1 : std::min(b, t.size() - 1);
  DialectError(
      "An expression of non-boolean type specified in a context where a condition is expected, "
      "near '" +
      t[near].text + "'. (SQL Server error 4145)");
}

void CheckValue(const std::vector<Token>& t, size_t b, size_t e) {
  for (size_t k = b; k < e; ++k) {
    const Token& tok = t[k];
    if (tok.kind == TokenKind::kOperator) {
      if (tok.text == "(" && k + 1 < e && IsWord(t[k + 1], "select")) {
        k = MatchParen(t, k, e);  // a nested query has conditions of its own
      } else if (IsComparisonOp(tok)) {
        DialectError("Incorrect syntax near '" + tok.text + "'. (SQL Server error 102)");
      }
      continue;
    }
    char buf[24];
    const std::string_view w = LowerWord(tok, buf);
    if (w.empty()) continue;
    if (w == "case") {
      k = CaseEnd(t, k, e);
    } else if (w == "iif" && k + 1 < e && IsOp(t[k + 1], "(")) {
      k = MatchParen(t, k + 1, e);
    } else if (OneOf(w, {"is", "like", "between", "in", "exists", "and", "or", "not"})) {
      DialectError("Incorrect syntax near the keyword '" + Upper(tok.text) +
                   "'. (SQL Server error 156)");
    }
  }
}

}  // namespace orv::dialect::sqlite
