#include "platform/sqlite/expression_rewriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "platform/dialect/dialect_error.h"
#include "platform/dialect/tsql_values.h"

namespace orv::dialect::sqlite {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (IsWord(t, w)) return true;
  }
  return false;
}

// Words that never begin an operand (keywords of clauses and predicates).
bool IsKeyword(const Token& t) {
  static const std::set<std::string> kKeywords = {
      "select",   "from",     "where",  "group",   "by",     "having",  "order",  "union",
      "all",      "distinct", "as",     "on",      "join",   "inner",   "left",   "right",
      "outer",    "full",     "cross",  "and",     "or",     "not",     "in",     "is",
      "like",     "between",  "exists", "when",    "then",   "else",    "end",    "into",
      "values",   "insert",   "update", "delete",  "set",    "declare", "create", "drop",
      "table",    "asc",      "desc",   "top",     "escape", "with",    "except", "intersect",
      "truncate", "alter",    "exec",   "execute", "if",     "while",   "begin",  "commit",
      "rollback", "return",   "print",  "percent", "ties",   "collate", "apply",  "any",
      "some",     "over",     "option", "output"};
  return t.kind == TokenKind::kWord && kKeywords.count(Lower(t.text)) > 0;
}

bool IsComparison(const Token& t) {
  if (t.kind != TokenKind::kOperator) return false;
  return t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
         t.text == "<=" || t.text == ">=" || t.text == "!<" || t.text == "!>";
}

bool IsChainOp(const Token& t) {
  return IsOp(t, "+") || IsOp(t, "-") || IsOp(t, "&") || IsOp(t, "|") || IsOp(t, "^");
}

bool IsMulOp(const Token& t) { return IsOp(t, "*") || IsOp(t, "/") || IsOp(t, "%"); }

bool IsTableHint(const Token& t) {
  return IsAnyWord(
      t, {"nolock", "readuncommitted", "readcommitted", "rowlock", "updlock", "holdlock", "tablock",
          "tablockx", "paglock", "nowait", "readpast", "xlock", "serializable", "repeatableread"});
}

bool IsClauseKeyword(const Token& t) {
  return IsAnyWord(t, {"from", "into", "where", "group", "having", "order", "union", "except",
                       "intersect", "option"});
}

// A rewrite that the SQLite dialect has no form for.
[[noreturn]] void Unsupported(std::string_view what) {
  DialectError("the SQLite dialect cannot rewrite " + std::string(what));
}

// strftime formats of convert(<text type>, <date>, style).
const std::map<int, std::string>& DateStyles() {
  static const std::map<int, std::string> kStyles = {
      {20, "%Y-%m-%d %H:%M:%S"},  {120, "%Y-%m-%d %H:%M:%S"}, {21, "%Y-%m-%d %H:%M:%f"},
      {121, "%Y-%m-%d %H:%M:%f"}, {23, "%Y-%m-%d"},           {102, "%Y.%m.%d"},
      {108, "%H:%M:%S"},          {111, "%Y/%m/%d"},          {112, "%Y%m%d"},
      {126, "%Y-%m-%dT%H:%M:%f"}};
  return kStyles;
}

ValueType TypeOf(const SqlType& type) {
  switch (type.kind) {
    case SqlType::Kind::kText:
      return ValueType::kText;
    case SqlType::Kind::kInteger:
    case SqlType::Kind::kReal:
    case SqlType::Kind::kDecimal:
      return ValueType::kNumber;
    case SqlType::Kind::kDate:
    case SqlType::Kind::kDateTime:
      return ValueType::kDate;
    case SqlType::Kind::kBinary:
      return ValueType::kUnknown;
  }
  return ValueType::kUnknown;
}

NumKind NumOf(const SqlType& type) {
  switch (type.kind) {
    case SqlType::Kind::kInteger:
      return NumKind::kInt;
    case SqlType::Kind::kDecimal:
      return NumKind::kDec;
    case SqlType::Kind::kReal:
      return NumKind::kFloat;
    default:
      return NumKind::kNone;
  }
}

// The value type of a declared column type, by SQL Server's type names (and SQLite's own
// for tables it made). "NUM", SQLite's affinity of a datetime column copied by CREATE
// TABLE ... AS, tells nothing.
void TypeFromDeclared(const std::string& declared, ValueType& type, NumKind& num) {
  const std::string d = Lower(declared);
  auto has = [&d](const char* part) { return d.find(part) != std::string::npos; };
  type = ValueType::kUnknown;
  num = NumKind::kNone;
  if (d.empty() || d == "num") return;
  if (has("date") || has("time")) {
    type = ValueType::kDate;
  } else if (has("int") || d == "bit") {
    type = ValueType::kNumber;
    num = NumKind::kInt;
  } else if (has("char") || has("text") || has("clob")) {
    type = ValueType::kText;
  } else if (has("real") || has("floa") || has("doub")) {
    type = ValueType::kNumber;
    num = NumKind::kFloat;
  } else if (has("dec") || has("numeric") || has("money")) {
    type = ValueType::kNumber;
    num = NumKind::kDec;
  }
}

NumKind NumOfLiteral(const std::string& text) {
  if (text.find_first_of("eE") != std::string::npos && text.rfind("0x", 0) != 0)
    return NumKind::kFloat;
  if (text.find('.') != std::string::npos) return NumKind::kDec;
  return NumKind::kInt;
}

// The wider of two number kinds (int < decimal < float, as SQL Server's precedence).
NumKind Wider(NumKind a, NumKind b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

bool IsAggregate(const std::string& fn) {
  static const std::set<std::string> kAggregates = {"count", "count_big", "sum",     "avg",
                                                    "min",   "max",       "stdev",   "stdevp",
                                                    "var",   "varp",      "grouping"};
  return kAggregates.count(fn) > 0;
}

std::string LeadOf(const Fragment& f) {
  size_t lead = f.text.find_first_not_of(' ');
  return f.text.substr(0, lead == std::string::npos ? f.text.size() : lead);
}

}  // namespace

Fragment Wrap(const Fragment& f) {
  size_t lead = f.text.find_first_not_of(' ');
  if (lead == std::string::npos) lead = f.text.size();
  Fragment out(f.text.substr(0, lead) + "(" + f.text.substr(lead) + ")");
  out.params = f.params;
  return out;
}

Fragment TrimLeft(const Fragment& f) {
  Fragment out = f;
  size_t lead = out.text.find_first_not_of(' ');
  out.text.erase(0, lead == std::string::npos ? out.text.size() : lead);
  return out;
}

Fragment CastTo(const Fragment& expr, const SqlType& type) {
  Fragment x = TrimLeft(expr);
  switch (type.kind) {
    case SqlType::Kind::kText:
      if (type.length > 0)
        return Fragment("CAST(substr(") + x + ", 1, " + std::to_string(type.length) + ") AS TEXT)";
      return Fragment("CAST(") + x + " AS TEXT)";
    case SqlType::Kind::kInteger:
      return Fragment("CAST(") + x + " AS INTEGER)";
    case SqlType::Kind::kReal:
      return Fragment("CAST(") + x + " AS REAL)";
    case SqlType::Kind::kDecimal:
      if (type.scale > 0)
        return Fragment("round(CAST(") + x + " AS REAL), " + std::to_string(type.scale) + ")";
      return Fragment("CAST(round(CAST(") + x + " AS REAL)) AS INTEGER)";
    case SqlType::Kind::kDate:
      return Fragment("date(") + x + ")";
    case SqlType::Kind::kDateTime:
      return Fragment("datetime(") + x + ")";
    case SqlType::Kind::kBinary:
      return x;
  }
  return x;
}

Fragment& Fragment::operator+=(const Fragment& other) {
  // Pieces that stood apart must not fuse into a comment opener when the tokens between
  // them were rewritten away ("/" then "*", "-" then "-").
  if (!text.empty() && !other.text.empty()) {
    const char last = text.back(), first = other.text.front();
    if ((last == '/' && first == '*') || (last == '-' && first == '-')) text += ' ';
  }
  text += other.text;
  params.insert(params.end(), other.params.begin(), other.params.end());
  return *this;
}

Fragment operator+(Fragment a, const Fragment& b) {
  a += b;
  return a;
}

std::string_view Space(const Token& t) { return t.space_before ? " " : ""; }

size_t MatchParen(const std::vector<Token>& t, size_t open, size_t end) {
  int depth = 0;
  for (size_t i = open; i < end; ++i) {
    if (IsOp(t[i], "(")) ++depth;
    if (IsOp(t[i], ")") && --depth == 0) return i;
  }
  DialectError("unbalanced parentheses in the statement");
}

size_t FindAtDepth0(const std::vector<Token>& t, size_t b, size_t e,
                    const std::function<bool(const Token&)>& pred) {
  int depth = 0;
  for (size_t i = b; i < e; ++i) {
    if (IsOp(t[i], "(")) {
      ++depth;
    } else if (IsOp(t[i], ")")) {
      --depth;
    } else if (depth == 0 && pred(t[i])) {
      return i;
    }
  }
  return e;
}

std::vector<TokenRange> SplitAtCommas(const std::vector<Token>& t, size_t b, size_t e) {
  std::vector<TokenRange> parts;
  if (b >= e) return parts;
  size_t start = b;
  while (true) {
    size_t comma = FindAtDepth0(t, start, e, [](const Token& tok) { return IsOp(tok, ","); });
    parts.push_back({start, comma});
    if (comma == e) break;
    start = comma + 1;
  }
  return parts;
}

Fragment ExprRewriter::Plain(const Token& tok) const {
  std::string s(Space(tok));
  switch (tok.kind) {
    case TokenKind::kQuotedIdent:
    case TokenKind::kBracketIdent:
      return s + QuoteIdent(tok.text);
    case TokenKind::kTempName:
      if (tok.text.rfind("##", 0) == 0) Unsupported("the global temporary table " + tok.text);
      return s + QuoteIdent(tok.text);
    case TokenKind::kParam: {
      Fragment f(s + "?");
      f.params.push_back(tok.param_index);
      return f;
    }
    case TokenKind::kOperator:
      if (tok.text == "!<") return s + ">=";
      if (tok.text == "!>") return s + "<=";
      if (tok.text == "^") Unsupported("the bitwise exclusive or (^)");
      if (tok.text == "::" ||
          (tok.text.size() == 2 && tok.text[1] == '=' &&
           std::string_view("+-*/%&|^").find(tok.text[0]) != std::string_view::npos))
        Unsupported("the operator " + tok.text);
      return s + tok.text;
    default:
      return s + tok.text;
  }
}

bool ExprRewriter::IsOperandStart(size_t i, size_t e) const {
  if (i >= e) return false;
  const Token& tok = t_[i];
  switch (tok.kind) {
    case TokenKind::kString:
    case TokenKind::kNString:
    case TokenKind::kNumber:
    case TokenKind::kParam:
    case TokenKind::kVariable:
    case TokenKind::kQuotedIdent:
    case TokenKind::kBracketIdent:
    case TokenKind::kTempName:
      return true;
    case TokenKind::kWord:
      if (IsWord(tok, "case") || IsWord(tok, "null")) return true;
      if (IsAnyWord(tok, {"left", "right"})) return i + 1 < e && IsOp(t_[i + 1], "(");
      return !IsKeyword(tok);
    case TokenKind::kOperator:
      if (IsOp(tok, "(")) return true;
      if (IsOp(tok, "-") || IsOp(tok, "+") || IsOp(tok, "~")) return IsOperandStart(i + 1, e);
      return false;
  }
  return false;
}

Fragment ExprRewriter::Range(size_t b, size_t e, ValueType* single_type,
                             ValueInfo* single_info) const {
  Fragment out;
  Fragment limit;
  bool has_limit = false;
  int pieces = 0;
  ValueType last_type = ValueType::kUnknown;
  ValueInfo last_info;
  bool last_was_operand = false;
  // Inside GROUP BY or ORDER BY, at the start of a key: a text expression there takes the
  // collation that SQLite gives only to columns.
  bool key_list = false;
  bool key_start = false;
  size_t i = b;
  while (i < e) {
    const Token& tok = t_[i];
    ++pieces;
    last_was_operand = false;
    const bool at_key = key_list && key_start;
    key_start = false;
    if (IsWord(tok, "by") && i > b && IsAnyWord(t_[i - 1], {"group", "order"})) {
      key_list = true;
      key_start = true;
    } else if (key_list && IsOp(tok, ",")) {
      key_start = true;
    } else if (IsAnyWord(tok, {"having", "union", "except", "intersect", "option", "select", "from",
                               "where"})) {
      key_list = false;
    }
    if (IsWord(tok, "select")) {
      i = SelectList(i, e, out, limit, has_limit);
      continue;
    }
    if (IsOperandStart(i, e)) {
      size_t start = i;
      Operand op = Chain(i, e);
      if (at_key && op.type == ValueType::kText && op.declared.empty() &&
          !(i < e && IsWord(t_[i], "collate"))) {
        out += (op.chained || op.multiplicative ? Wrap(op.frag) : op.frag) + " COLLATE NOCASE";
        continue;
      }
      if (i + 1 < e && IsComparison(t_[i]) && IsOperandStart(i + 1, e)) {
        // Both sides of a comparison, converted as SQL Server converts them; two texts
        // compare without regard to case.
        const Token& cmp = t_[i];
        ++i;
        Operand right = Chain(i, e);
        auto side = [&](const Operand& x, const Operand& other) {
          Fragment converted = Coerced(x, other);
          const bool other_not_text =
              other.type == ValueType::kDate || other.type == ValueType::kNumber;
          if (converted.text != x.frag.text || !x.collatable || other_not_text) return converted;
          return (x.chained || x.multiplicative ? Wrap(x.frag) : x.frag) + " COLLATE NOCASE";
        };
        out += side(op, right);
        out += Plain(cmp);
        out += side(right, op);
        ++pieces;
        continue;
      }
      // [NOT] BETWEEN a AND b, [NOT] IN (list): every value meets the tested one.
      size_t kw = i < e && IsWord(t_[i], "not") ? i + 1 : i;
      if (kw < e && IsWord(t_[kw], "between")) {
        size_t j = kw + 1;
        Operand low = Chain(j, e);
        if (j < e && IsWord(t_[j], "and") && IsOperandStart(j + 1, e)) {
          const size_t and_at = j++;
          Operand high = Chain(j, e);
          const Operand& bound = low.type != ValueType::kUnknown ? low : high;
          out += Coerced(op, bound);
          for (size_t k = i; k <= kw; ++k) out += Plain(t_[k]);
          out += Coerced(low, op);
          out += Plain(t_[and_at]);
          out += Coerced(high, op);
          i = j;
          pieces += 2;
          continue;
        }
      }
      if (kw < e && IsWord(t_[kw], "in") && kw + 1 < e && IsOp(t_[kw + 1], "(") &&
          !(kw + 2 < e && IsWord(t_[kw + 2], "select")) &&
          (op.type == ValueType::kNumber || op.type == ValueType::kDate ||
           op.type == ValueType::kText)) {
        const size_t close = MatchParen(t_, kw + 1, e);
        std::vector<Operand> items;
        bool plain = true;
        for (TokenRange item : SplitAtCommas(t_, kw + 2, close)) {
          size_t j = item.begin;
          if (j >= item.end || !IsOperandStart(j, item.end)) {
            plain = false;
            break;
          }
          items.push_back(Chain(j, item.end));
          if (j != item.end) plain = false;
        }
        if (plain && !items.empty()) {
          const Operand* number = nullptr;
          for (const Operand& item : items)
            if (!number && item.type == ValueType::kNumber) number = &item;
          out += number && op.type == ValueType::kText ? Coerced(op, *number) : op.frag;
          for (size_t k = i; k <= kw + 1; ++k) out += Plain(t_[k]);
          for (size_t k = 0; k < items.size(); ++k) {
            if (k) out += ",";
            out += Coerced(items[k], op);
          }
          out += Plain(t_[close]);
          i = close + 1;
          ++pieces;
          continue;
        }
      }
      bool like_follows = i < e && (IsWord(t_[i], "like") || (IsWord(t_[i], "not") && i + 1 < e &&
                                                              IsWord(t_[i + 1], "like")));
      if (like_follows && op.type == ValueType::kDate) {
        // LIKE sees a datetime as its text in SQL Server's default style.
        out += LeadOf(op.frag) + "orv_datetext(" + TrimLeft(op.frag) + ")";
        continue;
      }
      bool compared = (start > b && IsComparison(t_[start - 1])) || (i < e && IsComparison(t_[i]));
      if (compared && op.collatable) {
        out += (op.chained || op.multiplicative ? Wrap(op.frag) : op.frag);
        out += " COLLATE NOCASE";
      } else {
        out += op.frag;
      }
      last_type = op.type;
      last_info = ValueInfo{op.type, op.num, op.param, op.literal, op.declared};
      last_was_operand = true;
      continue;
    }
    if (IsWord(tok, "with") && i + 1 < e && IsOp(t_[i + 1], "(")) {
      size_t close = MatchParen(t_, i + 1, e);
      bool hints = close > i + 2;
      for (size_t k = i + 2; k < close; ++k) {
        if (!IsTableHint(t_[k]) && !IsOp(t_[k], ",")) hints = false;
      }
      if (hints) {  // table hints: SQLite reads without locks of that kind anyway
        i = close + 1;
        continue;
      }
    }
    if (IsWord(tok, "collate") && i + 1 < e && t_[i + 1].kind == TokenKind::kWord) {
      std::string name = Lower(t_[i + 1].text);
      out += std::string(Space(tok)) + "COLLATE " +
             (name.find("_cs") != std::string::npos || name.find("_bin") != std::string::npos
                  ? "BINARY"
                  : "NOCASE");
      i += 2;
      continue;
    }
    if (IsOp(tok, "{") && i + 1 < e && (IsWord(t_[i + 1], "call") || IsOp(t_[i + 1], "?"))) {
      Unsupported("a procedure call escape (SQLite has no stored procedures)");
    }
    out += Plain(tok);
    ++i;
  }
  if (has_limit) out += " LIMIT " + TrimLeft(limit);
  const bool single = pieces == 1 && last_was_operand;
  if (single_type) *single_type = single ? last_type : ValueType::kUnknown;
  if (single_info) *single_info = single ? last_info : ValueInfo{};
  return out;
}

size_t ExprRewriter::SelectList(size_t i, size_t e, Fragment& out, Fragment& limit,
                                bool& has_limit) const {
  out += Plain(t_[i]);
  ++i;
  const bool distinct = i < e && IsWord(t_[i], "distinct");
  if (i < e && IsAnyWord(t_[i], {"distinct", "all"})) out += Plain(t_[i++]);
  if (i < e && IsWord(t_[i], "top")) {
    ++i;
    if (i < e && IsOp(t_[i], "(")) {
      size_t close = MatchParen(t_, i, e);
      limit = Range(i + 1, close);
      i = close + 1;
    } else if (i < e && t_[i].kind == TokenKind::kNumber) {
      limit = Fragment(t_[i].text);
      ++i;
    } else {
      Unsupported("TOP without a row count");
    }
    if (i < e && IsAnyWord(t_[i], {"percent", "with"})) Unsupported("TOP ... PERCENT / WITH TIES");
    if (has_limit) Unsupported("two TOP clauses in one query");
    size_t compound = FindAtDepth0(t_, i, e, [](const Token& tok) {
      return IsAnyWord(tok, {"union", "except", "intersect"});
    });
    if (compound != e) Unsupported("TOP in one part of a UNION");
    has_limit = true;
  }
  size_t list_end = FindAtDepth0(t_, i, e, IsClauseKeyword);
  CheckQuery(i, list_end, e, distinct);
  const bool outer = !result_seen_;
  result_seen_ = true;
  std::vector<SelectItem> items;
  bool first = true;
  for (TokenRange item : SplitAtCommas(t_, i, list_end)) {
    if (!first) out += Plain(t_[item.begin - 1]);  // the comma
    first = false;
    if (item.empty()) Unsupported("an empty item in a select list");
    const Token& head = t_[item.begin];
    SelectItem si;
    si.star =
        IsOp(t_[item.end - 1], "*") && (item.end - item.begin == 1 || IsOp(t_[item.end - 2], "."));
    bool named = item.end - item.begin >= 3 && IsOp(t_[item.begin + 1], "=");
    if (named && head.kind == TokenKind::kVariable) {
      Unsupported("a variable assignment mixed with result columns");
    }
    if (named && ((head.kind == TokenKind::kWord && !IsKeyword(head)) ||
                  head.kind == TokenKind::kQuotedIdent || head.kind == TokenKind::kBracketIdent ||
                  head.kind == TokenKind::kString || head.kind == TokenKind::kNString)) {
      // name = expression  ->  expression AS name
      std::string alias = head.kind == TokenKind::kWord ? head.text
                          : (head.kind == TokenKind::kString || head.kind == TokenKind::kNString)
                              ? QuoteIdent(LiteralValue(head))
                              : QuoteIdent(head.text);
      out += std::string(Space(head));
      out += TrimLeft(Range(item.begin + 2, item.end, nullptr, &si.info));
      out += " AS " + alias;
      si.name = (head.kind == TokenKind::kString || head.kind == TokenKind::kNString)
                    ? LiteralValue(head)
                    : head.text;
    } else {
      // "expr AS name", "expr name", or a column that names itself.
      size_t expr_end = item.end;
      const Token& last = t_[item.end - 1];
      const bool name_like = last.kind == TokenKind::kWord ||
                             last.kind == TokenKind::kQuotedIdent ||
                             last.kind == TokenKind::kBracketIdent;
      if (item.end - item.begin >= 3 && name_like && IsWord(t_[item.end - 2], "as")) {
        expr_end = item.end - 2;
      } else if (item.end - item.begin >= 2 && name_like && !IsKeyword(last) &&
                 !IsOp(t_[item.end - 2], ".") &&
                 (t_[item.end - 2].kind != TokenKind::kOperator || IsOp(t_[item.end - 2], ")"))) {
        expr_end = item.end - 1;
      }
      if (expr_end != item.end) {
        si.name = last.text;
        out += Range(item.begin, expr_end, nullptr, &si.info);
        out += Range(expr_end, item.end);
      } else {
        out += Range(item.begin, item.end, nullptr, &si.info);
        if (name_like && (item.end - item.begin == 1 || IsOp(t_[item.end - 2], ".")))
          si.name = last.text;
      }
    }
    items.push_back(std::move(si));
  }
  if (outer) result_items_ = std::move(items);
  return list_end;
}

ExprRewriter::Operand ExprRewriter::Chain(size_t& i, size_t e) const {
  Operand acc = Term(i, e);
  enum class Kind { kAdd, kConcat, kBit };
  std::set<Kind> acc_kinds;
  while (i + 1 < e && IsChainOp(t_[i]) && IsOperandStart(i + 1, e)) {
    const Token& op = t_[i];
    if (IsOp(op, "^")) Unsupported("the bitwise exclusive or (^)");
    ++i;
    Operand term = Term(i, e);
    Kind kind = Kind::kBit;
    std::string sql_op = op.text;
    // SQL Server: a text meeting a number in + or - is converted to the number's type;
    // + of two texts (or of a text and a value of unknown type) joins them.
    const bool text_meets_number =
        (acc.type == ValueType::kText && term.type == ValueType::kNumber) ||
        (term.type == ValueType::kText && acc.type == ValueType::kNumber);
    if (IsOp(op, "+") && !text_meets_number &&
        (acc.type == ValueType::kText || term.type == ValueType::kText)) {
      kind = Kind::kConcat;
      sql_op = "||";
    } else if (IsOp(op, "+") || IsOp(op, "-")) {
      kind = Kind::kAdd;
      if (acc.type == ValueType::kDate || term.type == ValueType::kDate)
        Unsupported("date arithmetic with + or - (use dateadd or datediff)");
      if (text_meets_number) {
        if (acc.type == ValueType::kText) {
          acc.frag = Coerced(acc, term);
          acc.type = ValueType::kNumber;
          acc.num = term.num;
        } else {
          term.frag = Coerced(term, acc);
          term.type = ValueType::kNumber;
          term.num = acc.num;
        }
      }
    }
    // SQL Server evaluates + - & | left to right at one level; SQLite binds || tighter than
    // * and + - tighter than & |. Parenthesise where the kinds change.
    Fragment left = acc.frag;
    if (!acc_kinds.empty() && (acc_kinds.size() > 1 || *acc_kinds.begin() != kind)) {
      left = Wrap(left);
      acc_kinds.clear();
    }
    if (kind == Kind::kConcat && acc.multiplicative && acc_kinds.empty() && !acc.chained)
      left = Wrap(left);
    Fragment right = term.frag;
    if (kind == Kind::kConcat && term.multiplicative) right = Wrap(right);
    acc_kinds.insert(kind);
    Fragment joined = left;
    joined += std::string(Space(op)) + sql_op;
    joined += right;
    ValueType type = ValueType::kUnknown;
    if (kind == Kind::kConcat) {
      type = ValueType::kText;
    } else if (kind == Kind::kAdd && acc.type == ValueType::kNumber &&
               term.type == ValueType::kNumber) {
      type = ValueType::kNumber;
    }
    acc.num = type == ValueType::kNumber ? Wider(acc.num, term.num) : NumKind::kNone;
    acc.param = false;
    acc.literal = false;
    acc.declared.clear();
    acc.frag = joined;
    acc.type = type;
    acc.collatable = type == ValueType::kText;
    acc.multiplicative = false;
    acc.chained = true;
  }
  return acc;
}

ExprRewriter::Operand ExprRewriter::Term(size_t& i, size_t e) const {
  Operand acc = Primary(i, e);
  while (i + 1 < e && IsMulOp(t_[i]) && IsOperandStart(i + 1, e)) {
    const Token& op = t_[i];
    ++i;
    Operand next = Primary(i, e);
    if (acc.type == ValueType::kDate || next.type == ValueType::kDate)
      Unsupported("arithmetic on a date");
    if (acc.type == ValueType::kText && next.type == ValueType::kNumber) {
      acc.frag = Coerced(acc, next);
      acc.type = ValueType::kNumber;
      acc.num = next.num;
    } else if (next.type == ValueType::kText && acc.type == ValueType::kNumber) {
      next.frag = Coerced(next, acc);
      next.type = ValueType::kNumber;
      next.num = acc.num;
    }
    acc.frag += std::string(Space(op)) + op.text;
    acc.frag += next.frag;
    acc.type = (acc.type == ValueType::kNumber && next.type == ValueType::kNumber)
                   ? ValueType::kNumber
                   : ValueType::kUnknown;
    acc.num = acc.type == ValueType::kNumber ? Wider(acc.num, next.num) : NumKind::kNone;
    acc.param = false;
    acc.literal = false;
    acc.declared.clear();
    acc.collatable = false;
    acc.multiplicative = true;
  }
  return acc;
}

ExprRewriter::Operand ExprRewriter::Primary(size_t& i, size_t e) const {
  const Token& tok = t_[i];
  Operand op;
  switch (tok.kind) {
    case TokenKind::kString:
    case TokenKind::kNString:
      op.frag = Plain(tok);
      op.type = ValueType::kText;
      op.collatable = true;
      op.literal = true;
      ++i;
      return op;
    case TokenKind::kNumber:
      op.frag = Plain(tok);
      op.type = ValueType::kNumber;
      op.num = NumOfLiteral(tok.text);
      ++i;
      return op;
    case TokenKind::kParam:
      op.frag = Plain(tok);
      op.collatable = true;
      op.param = true;
      ++i;
      return op;
    case TokenKind::kVariable: {
      ++i;
      std::string name = Lower(tok.text);
      if (name.rfind("@@", 0) == 0) {
        if (name == "@@rowcount") {
          op.frag = std::string(Space(tok)) + "changes()";
        } else if (name == "@@identity") {
          op.frag = std::string(Space(tok)) + "last_insert_rowid()";
        } else {
          Unsupported("the system variable " + tok.text);
        }
        op.type = ValueType::kNumber;
        return op;
      }
      const SqlType& type = scope_.Lookup(tok.text);
      op.frag = std::string(Space(tok)) + ReadVariable(tok.text, type);
      op.type = TypeOf(type);
      op.num = NumOf(type);
      op.collatable = true;
      return op;
    }
    case TokenKind::kOperator:
      if (IsOp(tok, "(")) {
        size_t close = MatchParen(t_, i, e);
        ValueInfo inner;
        op.frag = std::string(Space(tok)) + "(";
        op.frag += Range(i + 1, close, nullptr, &inner);
        op.frag += std::string(Space(t_[close])) + ")";
        op.type = inner.type;
        op.num = inner.num;
        i = close + 1;
        return op;
      }
      // Unary + - ~
      ++i;
      {
        Operand inner = Primary(i, e);
        if (inner.type == ValueType::kDate) Unsupported("arithmetic on a date");
        op.frag = std::string(Space(tok)) + tok.text;
        op.frag += inner.frag;
        op.type = inner.type == ValueType::kNumber ? ValueType::kNumber : ValueType::kUnknown;
        op.num = inner.num;
      }
      return op;
    case TokenKind::kWord:
      if (IsWord(tok, "case")) return Case(i, e);
      if (IsWord(tok, "null")) {
        op.frag = Plain(tok);
        ++i;
        return op;
      }
      if (IsWord(tok, "current_timestamp")) {
        op.frag = std::string(Space(tok)) + "datetime('now','localtime')";
        op.type = ValueType::kDate;
        ++i;
        return op;
      }
      if (i + 1 < e && IsOp(t_[i + 1], "(")) return Call(i, e);
      return Identifier(i, e);
    default:
      return Identifier(i, e);
  }
}

ExprRewriter::Operand ExprRewriter::Identifier(size_t& i, size_t e) const {
  Operand op;
  auto part = [&](const Token& tok) -> std::string {
    if (IsOp(tok, "*")) return "*";
    if (tok.kind == TokenKind::kWord) return tok.text;
    return TrimLeft(Plain(tok)).text;
  };
  auto is_part = [](const Token& tok) {
    return tok.kind == TokenKind::kWord || tok.kind == TokenKind::kQuotedIdent ||
           tok.kind == TokenKind::kBracketIdent || tok.kind == TokenKind::kTempName ||
           IsOp(tok, "*");
  };
  const Token& first = t_[i];
  bool temp = first.kind == TokenKind::kTempName;
  // The owner prefix "dbo." names nothing in SQLite.
  if (IsWord(first, "dbo") && i + 2 < e && IsOp(t_[i + 1], ".") && is_part(t_[i + 2])) i += 2;
  op.frag = std::string(Space(first)) + part(t_[i]);
  std::vector<std::string> names{Lower(t_[i].kind == TokenKind::kOperator ? "*" : t_[i].text)};
  int parts = 1;
  while (i + 2 < e && IsOp(t_[i + 1], ".") && is_part(t_[i + 2])) {
    op.frag += "." + part(t_[i + 2]);
    names.push_back(Lower(IsOp(t_[i + 2], "*") ? "*" : t_[i + 2].text));
    i += 2;
    ++parts;
  }
  ++i;
  op.collatable = temp && parts > 1;
  op.declared = ColumnDeclared(names);
  TypeFromDeclared(op.declared, op.type, op.num);
  return op;
}

ExprRewriter::Operand ExprRewriter::Call(size_t& i, size_t e) const {
  const Token& name = t_[i];
  const size_t open = i + 1;
  const size_t close = MatchParen(t_, open, e);
  const std::vector<TokenRange> args = SplitAtCommas(t_, open + 1, close);
  const std::string fn = Lower(name.text);
  const std::string sp(Space(name));
  i = close + 1;
  Operand op;
  auto need = [&](size_t n) {
    if (args.size() != n)
      Unsupported(name.text + " with " + std::to_string(args.size()) + " arguments");
  };
  auto arg = [&](size_t k, ValueType* type = nullptr) { return TrimLeft(Range(args[k], type)); };
  auto inner = [&]() { return Range(open + 1, close); };
  auto unit_of = [&](size_t k) {
    if (args[k].end - args[k].begin != 1 || t_[args[k].begin].kind != TokenKind::kWord)
      Unsupported(name.text + " without a date part name");
    return Lower(t_[args[k].begin].text);
  };

  // A table hint written as "table (nolock)".
  if (args.size() == 1 && args[0].end - args[0].begin == 1 && IsTableHint(t_[args[0].begin])) {
    op.frag = sp + name.text;
    return op;
  }
  if (fn == "isnull") {
    // SQL Server: the type of the first argument.
    need(2);
    ValueInfo first;
    Range(args[0], nullptr, &first);
    op.frag = sp + "ifnull(";
    op.frag += TrimLeft(inner());
    op.frag += ")";
    op.type = first.type;
    op.num = first.num;
    op.declared = first.declared;
    return op;
  }
  if (fn == "getdate" || fn == "sysdatetime" || fn == "getutcdate" || fn == "sysutcdatetime") {
    need(0);
    bool utc = fn == "getutcdate" || fn == "sysutcdatetime";
    op.frag = sp + (utc ? "datetime('now')" : "datetime('now','localtime')");
    op.type = ValueType::kDate;
    return op;
  }
  if (fn == "datediff") {
    need(3);
    std::string unit = unit_of(0);
    Fragment a = arg(1), b = arg(2);
    auto part = [](const char* fmt, const Fragment& x) {
      return Fragment(std::string("CAST(strftime('") + fmt + "', ") + x + ") AS INTEGER)";
    };
    auto scaled = [&](const char* fmt, int per_day) {
      return Fragment("CAST(round((julianday(strftime('") + fmt + "', " + b +
             ")) - julianday(strftime('" + fmt + "', " + a + "))) * " + std::to_string(per_day) +
             ") AS INTEGER)";
    };
    Fragment f;
    if (unit == "day" || unit == "dd" || unit == "d") {
      f = Fragment("CAST(julianday(date(") + b + ")) - julianday(date(" + a + ")) AS INTEGER)";
    } else if (unit == "month" || unit == "mm" || unit == "m") {
      f = Fragment("((") + part("%Y", b) + " - " + part("%Y", a) + ") * 12 + " + part("%m", b) +
          " - " + part("%m", a) + ")";
    } else if (unit == "year" || unit == "yy" || unit == "yyyy") {
      f = Fragment("(") + part("%Y", b) + " - " + part("%Y", a) + ")";
    } else if (unit == "hour" || unit == "hh") {
      f = scaled("%Y-%m-%d %H:00:00", 24);
    } else if (unit == "minute" || unit == "mi" || unit == "n") {
      f = scaled("%Y-%m-%d %H:%M:00", 1440);
    } else if (unit == "second" || unit == "ss" || unit == "s") {
      f = scaled("%Y-%m-%d %H:%M:%S", 86400);
    } else {
      Unsupported("datediff by " + unit);
    }
    op.frag = sp + f.text;
    op.frag.params = f.params;
    op.type = ValueType::kNumber;
    op.num = NumKind::kInt;
    return op;
  }
  if (fn == "dateadd") {
    need(3);
    std::string unit = unit_of(0);
    Fragment n = arg(1), d = arg(2);
    std::string modifier;
    if (unit == "day" || unit == "dd" || unit == "d") {
      modifier = " days";
    } else if (unit == "week" || unit == "wk" || unit == "ww") {
      n = Fragment("(") + n + ") * 7";
      modifier = " days";
    } else if (unit == "hour" || unit == "hh") {
      modifier = " hours";
    } else if (unit == "minute" || unit == "mi" || unit == "n") {
      modifier = " minutes";
    } else if (unit == "second" || unit == "ss" || unit == "s") {
      modifier = " seconds";
    } else {
      // Month and year steps clamp to the month's end in SQL Server, not in SQLite.
      Unsupported("dateadd by " + unit);
    }
    op.frag = Fragment(sp + "datetime(") + d + ", (" + n + ") || '" + modifier + "')";
    op.type = ValueType::kDate;
    return op;
  }
  if (fn == "datepart" || fn == "year" || fn == "month" || fn == "day") {
    std::string unit = fn;
    size_t value = 0;
    if (fn == "datepart") {
      need(2);
      unit = unit_of(0);
      value = 1;
    } else {
      need(1);
    }
    static const std::map<std::string, std::string> kParts = {
        {"year", "%Y"}, {"yy", "%Y"},     {"yyyy", "%Y"},      {"month", "%m"}, {"mm", "%m"},
        {"m", "%m"},    {"day", "%d"},    {"dd", "%d"},        {"d", "%d"},     {"hour", "%H"},
        {"hh", "%H"},   {"minute", "%M"}, {"mi", "%M"},        {"n", "%M"},     {"second", "%S"},
        {"ss", "%S"},   {"s", "%S"},      {"dayofyear", "%j"}, {"dy", "%j"}};
    auto found = kParts.find(unit);
    if (found == kParts.end()) Unsupported("datepart by " + unit);
    op.frag =
        Fragment(sp + "CAST(strftime('" + found->second + "', ") + arg(value) + ") AS INTEGER)";
    op.type = ValueType::kNumber;
    op.num = NumKind::kInt;
    return op;
  }
  if (fn == "convert") {
    if (args.size() != 2 && args.size() != 3) need(2);
    Operand c = Convert(name, args[0], args[1], args.size() == 3 ? &args[2] : nullptr);
    c.frag = Fragment(sp) + c.frag;
    return c;
  }
  if (fn == "cast") {
    need(1);
    size_t as = FindAtDepth0(t_, args[0].begin, args[0].end,
                             [](const Token& tok) { return IsWord(tok, "as"); });
    if (as == args[0].end) Unsupported("CAST without AS");
    Operand c = Convert(name, {as + 1, args[0].end}, {args[0].begin, as}, nullptr);
    c.frag = Fragment(sp) + c.frag;
    return c;
  }
  if (fn == "len") {
    need(1);
    op.frag = Fragment(sp + "length(rtrim(") + arg(0) + "))";
    op.type = ValueType::kNumber;
    op.num = NumKind::kInt;
    return op;
  }
  if (fn == "substring") {
    need(3);
    op.frag = Fragment(sp + "substr(") + TrimLeft(inner()) + ")";
    op.type = ValueType::kText;
    return op;
  }
  if (fn == "left" || fn == "right") {
    need(2);
    Fragment x = arg(0), n = arg(1);
    if (fn == "left") {
      op.frag = Fragment(sp + "substr(") + x + ", 1, " + n + ")";
    } else {
      op.frag = Fragment(sp + "substr(") + x + ", max(length(" + x + ") - (" + n + ") + 1, 1))";
    }
    op.type = ValueType::kText;
    return op;
  }
  if (fn == "charindex") {
    // SQL Server's default collation finds the text in any case.
    if (args.size() == 3) Unsupported("charindex with a start position");
    need(2);
    op.frag = Fragment(sp + "instr(lower(") + arg(1) + "), lower(" + arg(0) + "))";
    op.type = ValueType::kNumber;
    op.num = NumKind::kInt;
    return op;
  }
  if (fn == "replace") {
    // SQL Server's default collation finds the search text in any case; SQLite's replace()
    // is exact, the extension's orv_replace is not.
    need(3);
    op.frag = Fragment(sp + "orv_replace(") + TrimLeft(inner()) + ")";
    op.type = ValueType::kText;
    return op;
  }
  if (fn == "concat") {
    if (args.empty()) need(1);
    Fragment f(sp + "(");
    for (size_t k = 0; k < args.size(); ++k) {
      if (k) f += " || ";
      f += Fragment("ifnull(") + arg(k) + ", '')";
    }
    op.frag = f + ")";
    op.type = ValueType::kText;
    return op;
  }
  if (fn == "round" && args.size() == 3) Unsupported("round with a truncation argument");
  if (fn == "log" && args.size() == 2) {
    op.frag = Fragment(sp + "log(") + arg(1) + ", " + arg(0) + ")";
    op.type = ValueType::kNumber;
    return op;
  }
  static const std::set<std::string> kNoForm = {
      "format", "newid",     "isnumeric", "isdate",    "stuff",     "patindex",  "str",
      "space",  "replicate", "datename",  "object_id", "quotename", "difference"};
  if (kNoForm.count(fn)) Unsupported("the function " + name.text);
  static const std::map<std::string, std::string> kRenamed = {
      {"ascii", "unicode"},
      {"unicode", "unicode"},
      {"nchar", "char"},
      {"count_big", "count"},
      {"log", "ln"},
      {"ceiling", "ceil"},
      {"scope_identity", "last_insert_rowid"}};
  auto renamed = kRenamed.find(fn);
  op.frag = Fragment(sp + (renamed != kRenamed.end() ? renamed->second : name.text));
  op.frag += std::string(Space(t_[open])) + "(";
  op.frag += inner();
  op.frag += std::string(Space(t_[close])) + ")";
  static const std::set<std::string> kText = {"upper", "lower", "ltrim", "rtrim",
                                              "trim",  "char",  "nchar"};
  static const std::set<std::string> kNumber = {
      "count", "count_big", "sum", "avg", "abs", "round", "ascii", "unicode", "floor", "ceiling"};
  if (kText.count(fn)) op.type = ValueType::kText;
  if (kNumber.count(fn)) {
    op.type = ValueType::kNumber;
    op.num = fn == "count" || fn == "count_big" || fn == "ascii" || fn == "unicode"
                 ? NumKind::kInt
                 : NumKind::kFloat;
  }
  if ((fn == "coalesce" || fn == "nullif" || fn == "min" || fn == "max" || fn == "sum" ||
       fn == "abs" || fn == "round" || fn == "floor" || fn == "ceiling") &&
      !args.empty()) {
    // The type of the (first) argument.
    ValueInfo first;
    Range(args[0], nullptr, &first);
    if (first.type != ValueType::kUnknown || !kNumber.count(fn)) {
      op.type = first.type;
      op.num = first.num;
    }
    if (fn == "min" || fn == "max" || fn == "coalesce" || fn == "nullif")
      op.declared = first.declared;
  }
  return op;
}

ExprRewriter::Operand ExprRewriter::Case(size_t& i, size_t e) const {
  const size_t start = i;
  // The END of this CASE: CASE ... END pairs nest like parentheses.
  size_t end = e;
  int depth = 0;
  int nest = 0;
  for (size_t k = start; k < e && end == e; ++k) {
    if (IsOp(t_[k], "(")) {
      ++depth;
    } else if (IsOp(t_[k], ")")) {
      --depth;
    } else if (depth == 0 && IsWord(t_[k], "case")) {
      ++nest;
    } else if (depth == 0 && IsWord(t_[k], "end") && --nest == 0) {
      end = k;
    }
  }
  if (end == e) Unsupported("CASE without END");
  Operand op;
  op.frag = Plain(t_[start]);
  // The result is text when every THEN/ELSE result is text or NULL (SQL Server takes the
  // type of highest precedence among the results, and any number outranks text).
  bool any_text = false;
  bool all_text = true;
  size_t seg = start + 1;
  const Token* keyword = nullptr;
  auto flush = [&](size_t to) {
    if (keyword) op.frag += Plain(*keyword);
    ValueType type = ValueType::kUnknown;
    op.frag += Range(seg, to, &type);
    if (keyword && IsAnyWord(*keyword, {"then", "else"})) {
      bool is_null = to - seg == 1 && IsWord(t_[seg], "null");
      if (type == ValueType::kText) {
        any_text = true;
      } else if (!is_null) {
        all_text = false;
      }
    }
  };
  depth = 0;
  nest = 0;
  for (size_t k = start + 1; k < end; ++k) {
    if (IsOp(t_[k], "(")) {
      ++depth;
    } else if (IsOp(t_[k], ")")) {
      --depth;
    } else if (depth == 0 && IsWord(t_[k], "case")) {
      ++nest;
    } else if (depth == 0 && IsWord(t_[k], "end")) {
      --nest;
    } else if (depth == 0 && nest == 0 && IsAnyWord(t_[k], {"when", "then", "else"})) {
      flush(k);
      keyword = &t_[k];
      seg = k + 1;
    }
  }
  flush(end);
  op.frag += Plain(t_[end]);
  op.type = any_text && all_text ? ValueType::kText : ValueType::kUnknown;
  op.collatable = op.type == ValueType::kText;
  i = end + 1;
  return op;
}

ExprRewriter::Operand ExprRewriter::Convert(const Token& name, TokenRange type_range,
                                            TokenRange value, const TokenRange* style) const {
  size_t k = type_range.begin;
  SqlType type = ParseType(t_, k, type_range.end, 30);
  if (k != type_range.end) Unsupported(name.text + " to a type it cannot read");
  ValueInfo from;
  Fragment x = TrimLeft(Range(value, nullptr, &from));
  Operand op;
  op.type = TypeOf(type);
  op.num = NumOf(type);
  op.collatable = op.type == ValueType::kText;
  if (!style && (from.type == ValueType::kText || from.param)) {
    // A text converted to a number or a date fails where SQL Server's conversion fails,
    // instead of SQLite's silent 0 or NULL.
    Operand text;
    text.frag = x;
    text.type = from.type;
    text.param = from.param;
    text.literal = from.literal;
    Operand target;
    target.type = op.type;
    target.num = op.num;
    if (op.type == ValueType::kNumber || op.type == ValueType::kDate)
      x = TrimLeft(Coerced(text, target));
  }
  if (!style && from.type == ValueType::kDate && op.type == ValueType::kText) {
    // A datetime converted to text without a style takes the default style.
    Fragment f = Fragment("orv_datetext(") + x + ")";
    op.frag =
        type.length > 0 ? Fragment("substr(") + f + ", 1, " + std::to_string(type.length) + ")" : f;
    return op;
  }
  if (style) {
    const TokenRange& s = *style;
    int code = -1;
    if (s.end - s.begin == 1 && t_[s.begin].kind == TokenKind::kNumber) {
      // The leading whole number of the token; a style beyond int is no known style.
      const std::string& digits = t_[s.begin].text;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (r.ec == std::errc::result_out_of_range) Unsupported("convert with style " + digits);
      if (r.ec != std::errc()) code = 0;
    }
    auto found = DateStyles().find(code);
    if (type.kind != SqlType::Kind::kText || found == DateStyles().end())
      Unsupported("convert with style " + (code < 0 ? std::string("?") : std::to_string(code)));
    Fragment f = Fragment("strftime('" + found->second + "', ") + x + ")";
    if (type.length > 0) f = Fragment("substr(") + f + ", 1, " + std::to_string(type.length) + ")";
    op.frag = f;
    return op;
  }
  op.frag = CastTo(x, type);
  return op;
}

void ExprRewriter::CollectTables() {
  auto is_name = [](const Token& tok) {
    return tok.kind == TokenKind::kWord || tok.kind == TokenKind::kQuotedIdent ||
           tok.kind == TokenKind::kBracketIdent || tok.kind == TokenKind::kTempName;
  };
  for (size_t k = 0; k < t_.size(); ++k) {
    const Token& tok = t_[k];
    if (!is_name(tok) || IsKeyword(tok)) continue;
    if (k > 0 && IsOp(t_[k - 1], ".") && !(k >= 2 && IsWord(t_[k - 2], "dbo"))) continue;
    if (k + 1 < t_.size() && (IsOp(t_[k + 1], ".") || IsOp(t_[k + 1], "("))) continue;
    const std::string name = Lower(tok.text);
    if (!scope_.KnowsTable(name)) continue;
    if (std::find(tables_.begin(), tables_.end(), name) == tables_.end()) tables_.push_back(name);
    auto add = [&](const std::string& alias) {
      auto& list = aliases_[alias];
      if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    add(name);
    size_t a = k + 1;
    if (a < t_.size() && IsWord(t_[a], "as")) ++a;
    if (a < t_.size() && is_name(t_[a]) && t_[a].kind != TokenKind::kTempName &&
        !IsKeyword(t_[a]) && !IsTableHint(t_[a]))
      add(Lower(t_[a].text));
  }
}

std::string ExprRewriter::ColumnDeclared(const std::vector<std::string>& parts) const {
  if (parts.empty() || parts.back() == "*" || tables_.empty()) return "";
  const std::string& column = parts.back();
  const std::vector<std::string>* candidates = &tables_;
  if (parts.size() > 1) {
    auto found = aliases_.find(parts[parts.size() - 2]);
    if (found == aliases_.end()) return "";
    candidates = &found->second;
  }
  std::string declared;
  bool any = false;
  ValueType type = ValueType::kUnknown;
  NumKind num = NumKind::kNone;
  for (const std::string& table : *candidates) {
    const std::string* d = scope_.ColumnType(table, column);
    if (!d) continue;
    ValueType t;
    NumKind n;
    TypeFromDeclared(*d, t, n);
    if (any && (t != type || n != num)) return "";  // tables that disagree: unknown
    declared = *d;
    type = t;
    num = n;
    any = true;
  }
  return declared;
}

Fragment ExprRewriter::Coerced(const Operand& op, const Operand& other) const {
  const bool texty = op.type == ValueType::kText || op.param;
  if (!texty || other.param) return op.frag;
  const std::string lead = LeadOf(op.frag);
  Fragment body = TrimLeft(op.frag);
  if (other.type == ValueType::kDate) {
    // Datetime outranks every text: the text is read as a date, in every form SQL Server
    // reads. A literal is read here, so that it compares with the stored form (and an
    // index on the column still serves).
    if (op.literal) {
      Token literal{TokenKind::kString, body.text};
      std::string stored;
      int rc = tsql::ReadDateTime(LiteralValue(literal), stored);
      if (rc == tsql::kDateOutOfRange)
        DialectError(
            "The conversion of a varchar data type to a datetime data type resulted in an "
            "out-of-range value. (SQL Server error 242)");
      if (rc != 0)
        DialectError(
            "Conversion failed when converting date and/or time from character string. (SQL "
            "Server error 241)");
      return Fragment(lead + QuoteLiteral(stored));
    }
    return Fragment(lead + "orv_datetime(") + body + ")";
  }
  if (other.type == ValueType::kNumber && op.type != ValueType::kNumber) {
    // A number outranks every text: the text is converted to the number's type, and a
    // text that is no such number fails (error 245 for int, 8114 for decimal).
    const char* fn = other.num == NumKind::kInt   ? "orv_int("
                     : other.num == NumKind::kDec ? "orv_dec("
                                                  : "orv_float(";
    return Fragment(lead + fn) + body + ")";
  }
  return op.frag;
}

std::string ExprRewriter::ResultKinds() const {
  std::string kinds;
  for (const SelectItem& item : result_items_) {
    if (item.star) break;
    kinds += item.info.type == ValueType::kDate   ? 'd'
             : item.info.type == ValueType::kText ? 't'
                                                  : ' ';
  }
  while (!kinds.empty() && kinds.back() == ' ') kinds.pop_back();
  return kinds;
}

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

void ExprRewriter::CheckQuery(size_t b, size_t list_end, size_t e, bool distinct) const {
  auto clause = [&](std::initializer_list<std::string_view> words) {
    return FindAtDepth0(t_, list_end, e, [&](const Token& tok) {
      for (std::string_view w : words)
        if (IsWord(tok, w)) return true;
      return false;
    });
  };
  const size_t compound = clause({"union", "except", "intersect"});
  const size_t query_end = compound;
  auto within = [&](size_t at) { return at < query_end; };
  const std::vector<TokenRange> items = SplitAtCommas(t_, b, list_end);
  bool star = false;
  for (const TokenRange& item : items)
    if (!item.empty() && IsOp(t_[item.end - 1], "*")) star = true;

  // A select list of aggregates beside a bare column needs every such column in the
  // GROUP BY (SQL Server error 8120; SQLite would pick the column's value from any row).
  std::vector<std::vector<ColumnRef>> item_columns;
  std::vector<std::string> item_texts, aliases;
  bool any_aggregate = false;
  for (const TokenRange& item : items) {
    std::string alias;
    TokenRange expr = ItemExpression(t_, item, &alias);
    std::vector<ColumnRef> columns;
    ScanColumns(t_, expr.begin, expr.end, columns, any_aggregate);
    item_columns.push_back(std::move(columns));
    item_texts.push_back(RangeText(t_, expr.begin, expr.end));
    aliases.push_back(alias);
  }
  const size_t group = clause({"group"});
  std::vector<std::string> group_texts;
  std::vector<ColumnRef> group_columns;
  const bool grouped = within(group) && group + 1 < e && IsWord(t_[group + 1], "by");
  if (grouped) {
    size_t group_end = FindAtDepth0(t_, group + 2, query_end, [](const Token& tok) {
      return IsAnyWord(tok, {"having", "order", "option"});
    });
    for (const TokenRange& g : SplitAtCommas(t_, group + 2, group_end)) {
      group_texts.push_back(RangeText(t_, g.begin, g.end));
      ColumnRef ref;
      if (SingleColumn(t_, g.begin, g.end, ref)) group_columns.push_back(ref);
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
  if (!distinct || star || !within(order) || order + 1 >= e || !IsWord(t_[order + 1], "by")) return;
  size_t order_end = FindAtDepth0(t_, order + 2, e, [](const Token& tok) {
    return IsAnyWord(tok, {"option", "offset", "for"});
  });
  for (const TokenRange& o : SplitAtCommas(t_, order + 2, order_end)) {
    size_t oe = o.end;
    if (oe > o.begin && IsAnyWord(t_[oe - 1], {"asc", "desc"})) --oe;
    size_t collate =
        FindAtDepth0(t_, o.begin, oe, [](const Token& tok) { return IsWord(tok, "collate"); });
    oe = collate;
    if (oe == o.begin + 1 && t_[o.begin].kind == TokenKind::kNumber) continue;  // by position
    const std::string text = RangeText(t_, o.begin, oe);
    bool ok = std::find(item_texts.begin(), item_texts.end(), text) != item_texts.end() ||
              std::find(aliases.begin(), aliases.end(), text) != aliases.end();
    ColumnRef ref;
    if (!ok && SingleColumn(t_, o.begin, oe, ref)) {
      for (size_t k = 0; k < items.size() && !ok; ++k) {
        ColumnRef item_ref;
        TokenRange expr = ItemExpression(t_, items[k], nullptr);
        if (SingleColumn(t_, expr.begin, expr.end, item_ref)) ok = SameColumn(ref, item_ref);
      }
    }
    if (!ok)
      DialectError(
          "ORDER BY items must appear in the select list if SELECT DISTINCT is specified. (SQL "
          "Server error 145)");
  }
}

}  // namespace orv::dialect::sqlite
