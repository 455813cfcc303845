/*
 * Rewrites the tokens of a T-SQL expression or query as SQLite text, carrying the parameter
 * indexes along with the text that uses them. Range walks a span and hands each operand to Chain,
 * which calls Term, which calls Primary; the type and number kind each returns decide how the text
 * around it is written. Parentheses, CASE, CAST and select lists call Range again for their
 * contents, so SQL nesting becomes call nesting. Column types are known only once CollectTables
 * has filled the tables and aliases, and ResultKinds has an answer only after SelectList has run.
 * What has no SQLite form ends in DialectError.
 */
#include "platform/sqlite/expression_rewriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "platform/dialect/dialect_error.h"
#include "platform/dialect/tsql_values.h"
#include "platform/sqlite/function_rewrites.h"
#include "platform/sqlite/statement_checks.h"

namespace orv::dialect::sqlite {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes beyond ASCII have where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lower-cases a word without allocating. The view points into the caller's buffer and must not
// outlive it. A token that is no word, or a word of more than 24 bytes, gives an empty view, which
// the callers read as matching nothing; a longer word added to a list would never be found.
std::string_view LowerWord(const Token& t, char (&buf)[24]) {
  if (t.kind != TokenKind::kWord || t.text.size() > sizeof buf) return {};
  for (size_t k = 0; k < t.text.size(); ++k)
    buf[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(t.text[k])));
  return std::string_view(buf, t.text.size());
}

// The list must be in lower case, since only the token is lowered. A quoted or bracketed name such
// as [from] is another token kind and never matches.
bool IsAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
  char buf[24];
  const std::string_view w = LowerWord(t, buf);
  return !w.empty() && OneOf(w, words);
}

// Words that never begin an operand (keywords of clauses and predicates).
bool IsKeyword(const Token& t) {
  // The transparent comparator lets a string_view be looked up without building a string. The
  // words left and right are listed although they are functions too; IsOperandStart tests for the
  // function form before it asks here. The words case and null are absent because they do begin
  // operands.
  static const std::set<std::string, std::less<>> kKeywords = {
      "select",   "from",     "where",  "group",   "by",     "having",  "order",  "union",
      "all",      "distinct", "as",     "on",      "join",   "inner",   "left",   "right",
      "outer",    "full",     "cross",  "and",     "or",     "not",     "in",     "is",
      "like",     "between",  "exists", "when",    "then",   "else",    "end",    "into",
      "values",   "insert",   "update", "delete",  "set",    "declare", "create", "drop",
      "table",    "asc",      "desc",   "top",     "escape", "with",    "except", "intersect",
      "truncate", "alter",    "exec",   "execute", "if",     "while",   "begin",  "commit",
      "rollback", "return",   "print",  "percent", "ties",   "collate", "apply",  "any",
      "some",     "over",     "option", "output"};
  char buf[24];
  const std::string_view w = LowerWord(t, buf);
  return !w.empty() && kKeywords.find(w) != kKeywords.end();
}

// Asked in three places: for WITH (...) in Range, for a table followed by a bare (nolock) in Call,
// and in CollectTables so that a hint is not taken for an alias.
bool IsTableHint(const Token& t) {
  return IsAnyWord(
      t, {"nolock", "readuncommitted", "readcommitted", "rowlock", "updlock", "holdlock", "tablock",
          "tablockx", "paglock", "nowait", "readpast", "xlock", "serializable", "repeatableread"});
}

// A rewrite that the SQLite dialect has no form for.
[[noreturn]] void Unsupported(std::string_view what) {
  DialectError("the SQLite dialect cannot rewrite " + std::string(what));
}

// The name must already be in lower case; the lookup is exact.
bool IsAggregate(const std::string& fn) {
  static const std::set<std::string> kAggregates = {"count", "count_big", "sum",     "avg",
                                                    "min",   "max",       "stdev",   "stdevp",
                                                    "var",   "varp",      "grouping"};
  return kAggregates.count(fn) > 0;
}

namespace {

bool IsWhole(NumKind n) { return n == NumKind::kInt || n == NumKind::kBigInt; }

// The forms !< and !> belong here so that both of their sides are converted like those of any
// comparison; Plain then writes them as >= and <=.
bool IsComparison(const Token& t) {
  if (t.kind != TokenKind::kOperator) return false;
  return t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
         t.text == "<=" || t.text == ">=" || t.text == "!<" || t.text == "!>";
}

// The operator ^ is listed only so that Chain meets it and refuses it with a clear message.
bool IsChainOp(const Token& t) {
  return IsOp(t, "+") || IsOp(t, "-") || IsOp(t, "&") || IsOp(t, "|") || IsOp(t, "^");
}

bool IsMulOp(const Token& t) { return IsOp(t, "*") || IsOp(t, "/") || IsOp(t, "%"); }

// What ends the condition of a WHERE or HAVING.
bool IsConditionEnd(const Token& t) {
  return IsAnyWord(t,
                   {"group", "having", "order", "union", "except", "intersect", "option", "for"});
}

// What ends the condition of a join's ON.
bool IsJoinConditionEnd(const Token& t) {
  return IsOp(t, ",") ||
         IsAnyWord(t, {"join", "inner", "left", "right", "full", "cross", "outer", "on", "where",
                       "group", "having", "order", "union", "except", "intersect", "option"});
}

bool IsClauseKeyword(const Token& t) {
  return IsAnyWord(t, {"from", "into", "where", "group", "having", "order", "union", "except",
                       "intersect", "option"});
}

// strftime formats of convert(<text type>, <date>, style).
const std::map<int, std::string>& DateStyles() {
  // Only styles with a four-digit year or none are listed; Convert refuses the rest. The format %f
  // writes seconds with three decimals, so 21, 121 and 126 keep the milliseconds that 20 and 120
  // drop.
  static const std::map<int, std::string> kStyles = {
      {20, "%Y-%m-%d %H:%M:%S"}, {120, "%Y-%m-%d %H:%M:%S"},
      {21, "%Y-%m-%d %H:%M:%f"}, {121, "%Y-%m-%d %H:%M:%f"},
      {23, "%Y-%m-%d"},          {101, "%m/%d/%Y"},
      {102, "%Y.%m.%d"},         {103, "%d/%m/%Y"},
      {104, "%d.%m.%Y"},         {105, "%d-%m-%Y"},
      {108, "%H:%M:%S"},         {110, "%m-%d-%Y"},
      {111, "%Y/%m/%d"},         {112, "%Y%m%d"},
      {126, "%Y-%m-%dT%H:%M:%f"}};
  return kStyles;
}

// Binary has no value type of its own: as unknown, it sets off no conversion of what it meets.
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
      // Each integer type but bigint, bit included, counts as int, so sums with it are checked
      // against int's range. The string_view makes this a comparison of characters, not of
      // pointers.
      return std::string_view(type.integer) == "bigint" ? NumKind::kBigInt : NumKind::kInt;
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
  // Parts of the name are searched, so a length or precision does not matter: nvarchar(20) is text
  // and decimal(10,2) a decimal. The order of the tests decides for a name that holds several
  // parts. A name that matches none stays unknown, which leaves its column without conversions.
  auto has = [&d](const char* part) { return d.find(part) != std::string::npos; };
  type = ValueType::kUnknown;
  num = NumKind::kNone;
  if (d.empty() || d == "num") return;
  if (has("date") || has("time")) {
    type = ValueType::kDate;
  } else if (has("int") || d == "bit") {
    type = ValueType::kNumber;
    num = has("bigint") ? NumKind::kBigInt : NumKind::kInt;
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
  // Hexadecimal is left out because e is a digit there: 0x1E is a whole number, 1E5 a float. The
  // exponent is tested before the point so that 1.5e3 is a float and only 1.5 a decimal.
  if (text.find_first_of("eE") != std::string::npos && text.rfind("0x", 0) != 0)
    return NumKind::kFloat;
  if (text.find('.') != std::string::npos) return NumKind::kDec;
  if (text.rfind("0x", 0) == 0) return NumKind::kInt;
  // A whole number beyond int is a decimal to SQL Server, not a bigint.
  int value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return NumKind::kDec;
  return NumKind::kInt;
}

// The wider of two number kinds (int < decimal < float, as SQL Server's precedence).
NumKind Wider(NumKind a, NumKind b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

// Gives the leading blanks, or the whole text when it is all blanks. Rewrites put them before the
// function name they add, so that " a" becomes " f(a)" and the word before stays apart.
std::string LeadOf(const Fragment& f) {
  size_t lead = f.text.find_first_not_of(' ');
  return f.text.substr(0, lead == std::string::npos ? f.text.size() : lead);
}

}  // namespace

// Turns " a + b" into " orv_range(a + b, 'int')". The caller must pass a whole kind: whatever is
// not bigint is checked as int. The parameters travel in the trimmed fragment, as the added text
// has none.
Fragment CheckedWhole(const Fragment& f, NumKind num) {
  return Fragment(LeadOf(f) + "orv_range(") + TrimLeft(f) +
         (num == NumKind::kBigInt ? ", 'bigint')" : ", 'int')");
}

// Puts the parenthesis behind the leading blanks. The fragment is rebuilt from text alone, so the
// parameters have to be copied; their order holds because no placeholder moves.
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

// Writes a cast to the given type. The last argument is the number kind of the value before the
// cast, and it only serves to leave out range checks that cannot fail.
Fragment CastTo(const Fragment& expr, const SqlType& type, NumKind from) {
  Fragment x = TrimLeft(expr);
  switch (type.kind) {
    case SqlType::Kind::kText:
      // Cuts the text as a varchar(n) cast does: 'abcdef' to length 3 becomes substr('abcdef', 1,
      // 3), which is 'abc'. A length of zero or less means no limit.
      if (type.length > 0)
        return Fragment("CAST(substr(") + x + ", 1, " + std::to_string(type.length) + ") AS TEXT)";
      return Fragment("CAST(") + x + " AS TEXT)";
    case SqlType::Kind::kInteger:
      // A value beyond the type's range fails as SQL Server's conversion fails; an int
      // always fits an int or a bigint.
      if (std::string_view(type.integer) != "bit" &&
          !(from == NumKind::kInt && std::string_view(type.integer) == "int") &&
          !(IsWhole(from) && std::string_view(type.integer) == "bigint"))
        return Fragment("CAST(orv_cast_range(") + x + ", '" + type.integer + "') AS INTEGER)";
      return Fragment("CAST(") + x + " AS INTEGER)";
    case SqlType::Kind::kReal:
      return Fragment("CAST(") + x + " AS REAL)";
    case SqlType::Kind::kDecimal:
      // A decimal with a scale is rounded as a REAL: scale 2 turns 1.239 into 1.24. Without a
      // scale the rounded value is cast on to INTEGER, so that 2.5 becomes 3 and not 3.0.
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

// Placeholders are positional: the nth ? of the text takes the nth entry of params. Appending both
// in the same step keeps them aligned, so a rewrite that moves an operand must move its whole
// fragment, never its text alone.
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

// Returns the index of the parenthesis that closes the one at open, which must itself be an
// opening one. For ( a ( b ) ) at 0 to 5, open 0 gives 5 and open 2 gives 4. Without a partner
// before end the statement is refused.
size_t MatchParen(const std::vector<Token>& t, size_t open, size_t end) {
  int depth = 0;
  for (size_t i = open; i < end; ++i) {
    if (IsOp(t[i], "(")) ++depth;
    if (IsOp(t[i], ")") && --depth == 0) return i;
  }
  DialectError("unbalanced parentheses in the statement");
}

// Returns e when nothing matches, so the result can serve directly as the end of a range.
// Parentheses are counted before the predicate is asked, which therefore never sees one.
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

// An empty range has no parts, but an empty item is kept as an empty range: "a,,b" gives three
// parts and "a," two. Callers must test for empty items. Commas inside parentheses do not split,
// so "a, g(b, c)" has two parts.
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

// Writes one token by itself, with its leading blank, for places where no neighbour affects it.
Fragment ExprRewriter::Plain(const Token& tok) const {
  std::string s(Space(tok));
  switch (tok.kind) {
    case TokenKind::kQuotedIdent:
    case TokenKind::kBracketIdent:
      return s + QuoteIdent(tok.text);
    case TokenKind::kTempName:
      if (tok.text.rfind("##", 0) == 0) Unsupported("the global temporary table " + tok.text);
      // SQLite reads no bare name that starts with #, so a temporary table's name has to be
      // quoted.
      return s + QuoteIdent(tok.text);
    case TokenKind::kParam: {
      Fragment f(s + "?");
      f.params.push_back(tok.param_index);
      return f;
    }
    case TokenKind::kOperator:
      // SQLite lacks these two operators. "Not less than" equals >= for NULL as well, since both
      // are then unknown.
      if (tok.text == "!<") return s + ">=";
      if (tok.text == "!>") return s + "<=";
      if (tok.text == "^") Unsupported("the bitwise exclusive or (^)");
      // The second test finds compound assignments such as += and |=. The comparisons <=, >= and
      // != also end in = but do not start with a listed character, so they pass.
      if (tok.text == "::" ||
          (tok.text.size() == 2 && tok.text[1] == '=' &&
           std::string_view("+-*/%&|^").find(tok.text[0]) != std::string_view::npos))
        Unsupported("the operator " + tok.text);
      return s + tok.text;
    default:
      return s + tok.text;
  }
}

// Tells whether Chain may be called at i. A word that is no keyword counts, so table names and
// aliases in FROM also run through Identifier, which drops their dbo. A star does not count and is
// written by Plain, as in count(*).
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
      // Before a parenthesis these are the string functions; otherwise they belong to LEFT JOIN or
      // RIGHT JOIN and must stay keywords.
      if (IsAnyWord(tok, {"left", "right"})) return i + 1 < e && IsOp(t_[i + 1], "(");
      return !IsKeyword(tok);
    case TokenKind::kOperator:
      if (IsOp(tok, "(")) return true;
      // A sign starts an operand only when one follows it, so that Primary can go straight on to
      // what stands behind the sign.
      if (IsOp(tok, "-") || IsOp(tok, "+") || IsOp(tok, "~")) return IsOperandStart(i + 1, e);
      return false;
  }
  return false;
}

// Each turn of the loop takes either an operand, with the comparison, BETWEEN or IN list behind
// it, or a token to copy. The two outputs are filled only when the range was exactly one operand:
// "a + b" reports its type, while "a = b" or a subquery reports unknown. A branch that writes more
// than one operand must raise pieces or not mark the last piece as an operand.
Fragment ExprRewriter::Range(size_t b, size_t e, ValueType* single_type,
                             ValueInfo* single_info) const {
  Fragment out;
  // The row count of TOP waits here until the range ends, because SQLite wants LIMIT after ORDER
  // BY. Its parameter moves with it: in "select top (?) a from t where b = ?" the first parameter
  // is bound last.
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
  bool joined = false;  // ON after JOIN is a join's condition
  size_t i = b;
  while (i < e) {
    const Token& tok = t_[i];
    char word_buf[24];
    if (const std::string_view word = LowerWord(tok, word_buf); !word.empty()) {
      if (word == "join") {
        joined = true;
      } else if (word == "where" || word == "having" || (joined && word == "on")) {
        const bool on = word == "on";
        CheckCondition(t_, i + 1,
                       FindAtDepth0(t_, i + 1, e, on ? IsJoinConditionEnd : IsConditionEnd));
        if (!on) joined = false;
      } else if (word == "select") {
        joined = false;
      } else if (word == "in" && i + 2 < e && IsOp(t_[i + 1], "(") && IsOp(t_[i + 2], ")")) {
        // SQLite accepts an empty IN list, so without this test the statement would run instead of
        // failing.
        DialectError("Incorrect syntax near ')'. (SQL Server error 102)");
      }
    }
    ++pieces;
    last_was_operand = false;
    // Read before key_start is cleared: only the token right after BY or after a key's comma
    // starts a key. Commas between a function's arguments never arrive here, as Chain consumes the
    // whole call.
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
      // A column with a declared type keeps its own collation and is left bare, and a COLLATE
      // written in the statement wins. COLLATE binds tighter than any binary operator, hence the
      // parentheses: "order by a + 'x'" becomes "order by (a || 'x') COLLATE NOCASE".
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
        // Gives one side as it must meet the other. If Coerced changed it, that is enough: with an
        // int column, qty = '5' becomes qty = orv_int('5'). Otherwise a side marked collatable
        // gets the collation, unless the other is a number or date: name = 'Bob' becomes name =
        // 'Bob' COLLATE NOCASE.
        auto side = [&](const Operand& x, const Operand& other) {
          Fragment converted = Coerced(x, other);
          const bool other_not_text =
              other.type == ValueType::kDate || other.type == ValueType::kNumber;
          if (converted.text != x.frag.text || !x.collatable || other_not_text) return converted;
          return (x.chained || x.multiplicative ? Wrap(x.frag) : x.frag) + " COLLATE NOCASE";
        };
        // Both operands are read before either is written, because each conversion depends on the
        // other's type.
        out += side(op, right);
        out += Plain(cmp);
        out += side(right, op);
        ++pieces;
        continue;
      }
      // [NOT] BETWEEN a AND b, [NOT] IN (list): every value meets the tested one.
      size_t kw = i < e && IsWord(t_[i], "not") ? i + 1 : i;
      if (kw < e && IsWord(t_[kw], "between")) {
        // The look-ahead moves j, not i. If the tokens turn out not to form a BETWEEN with two
        // operands, i still stands right behind the tested value and the cases below go on from
        // there.
        size_t j = kw + 1;
        Operand low = Chain(j, e);
        if (j < e && IsWord(t_[j], "and") && IsOperandStart(j + 1, e)) {
          const size_t and_at = j++;
          Operand high = Chain(j, e);
          // The tested value is converted for the first bound whose type is known: in "x between ?
          // and 5" the parameter tells nothing, so the 5 decides.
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
        // Stays true only while each item is one whole operand. Anything else drops the collected
        // items and leaves the list to the next turns of the loop, which is why nothing is written
        // before this is settled.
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
          // One number in the list makes a text operand a number, of the kind of the first number
          // found: with a text column, "code in (1, 2)" becomes "orv_int(code) in (1, 2)". The
          // other way round, each text item is converted for a number or date column: "qty in
          // ('1', 2)" becomes "qty in (orv_int('1'), 2)".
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
      // Comparisons get this far when the pair form above could not take them, for example "x =
      // all (select ...)", where a keyword follows the operator. The operand then gets its
      // collation alone.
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
      // An empty list, or one holding any word that is not a known hint, does not count, and the
      // WITH then stays in the output.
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
      // The sensitivity is read from the name: Latin1_General_CS_AS contains _cs and becomes
      // BINARY, as do the _BIN collations; Latin1_General_CI_AS becomes NOCASE.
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

// Takes the query from SELECT to the end of its select list and returns the index of the clause
// keyword that follows, or e, where Range goes on. A TOP is left out of the text and handed back
// through limit.
size_t ExprRewriter::SelectList(size_t i, size_t e, Fragment& out, Fragment& limit,
                                bool& has_limit) const {
  const size_t select_at = i;
  out += Plain(t_[i]);
  ++i;
  const bool distinct = i < e && IsWord(t_[i], "distinct");
  if (i < e && IsAnyWord(t_[i], {"distinct", "all"})) out += Plain(t_[i++]);
  if (i < e && IsWord(t_[i], "top")) {
    ++i;
    if (i < e && IsOp(t_[i], "(")) {
      size_t close = MatchParen(t_, i, e);
      // The count goes through Range, so it may be an expression or a parameter, which stays
      // attached to the limit.
      limit = Range(i + 1, close);
      i = close + 1;
    } else if (i < e && t_[i].kind == TokenKind::kNumber) {
      limit = Fragment(t_[i].text);
      ++i;
    } else {
      Unsupported("TOP without a row count");
    }
    if (i < e && IsAnyWord(t_[i], {"percent", "with"})) Unsupported("TOP ... PERCENT / WITH TIES");
    // One Range writes a single LIMIT at its end, so it can hold one TOP. A subquery in
    // parentheses is rewritten by a Range of its own and may have its own TOP.
    if (has_limit) Unsupported("two TOP clauses in one query");
    size_t compound = FindAtDepth0(t_, i, e, [](const Token& tok) {
      return IsAnyWord(tok, {"union", "except", "intersect"});
    });
    // A LIMIT at the end of a compound query cuts the whole result, not the one part that TOP was
    // written in.
    if (compound != e) Unsupported("TOP in one part of a UNION");
    has_limit = true;
  }
  size_t list_end = FindAtDepth0(t_, i, e, IsClauseKeyword);
  // The last value tells whether this SELECT continues a compound query, judged by the word before
  // it; "all" stands for UNION ALL.
  QueryAt query{
      i, list_end, e, distinct,
      select_at > 0 && IsAnyWord(t_[select_at - 1], {"union", "all", "except", "intersect"})};
  CheckQuery(t_, query, Sources());
  // The flag is set before the items are rewritten. A subquery inside the list then finds it set
  // and cannot replace the outer query's items, so the first SELECT met is the one whose items are
  // kept.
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
      CheckValue(t_, item.begin + 2, item.end);
      // "total = a + b" becomes "a + b AS total". A name given as a string is turned into a quoted
      // identifier, while the recorded name is the plain text without quotes.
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
      // Decides whether the last token is an alias written without AS. In "a + b total" it is,
      // since a name stands before it, and in "sum(x) s" too, because of the parenthesis. In "a +
      // b" and "t.name" it belongs to the expression, and the END of a CASE is excluded as a
      // keyword.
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
      if (!si.star) CheckValue(t_, item.begin, expr_end);
      if (expr_end != item.end) {
        si.name = last.text;
        // The expression and its alias are separate ranges, so that the expression can still count
        // as a single operand and report its type.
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

// Reads terms joined by + - & | from left to right and leaves i at the first token that does not
// continue them. The set acc_kinds holds the kind of operator standing open in the text so far;
// empty means that the text is closed, being a single term or a function call.
Operand ExprRewriter::Chain(size_t& i, size_t e) const {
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
      // The text side takes the number's kind as well, so the range check further down applies to
      // it: '5' + 3 becomes orv_range(orv_int('5') + 3, 'int').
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
    // For "a & b + c" SQL Server adds c to the result of a & b, but SQLite would compute b + c
    // first. On reaching the + the kind changes and the text becomes "(a & b) + c". The
    // parenthesised text is closed, so the set starts again.
    if (!acc_kinds.empty() && (acc_kinds.size() > 1 || *acc_kinds.begin() != kind)) {
      left = Wrap(left);
      acc_kinds.clear();
    }
    // SQLite would read a * b || 'x' as a * (b || 'x'). With a and b of unknown type, the product
    // is put in parentheses here when it stands left of the ||, and just below when it stands
    // right of it.
    if (kind == Kind::kConcat && acc.multiplicative && acc_kinds.empty() && !acc.chained)
      left = Wrap(left);
    Fragment right = term.frag;
    if (kind == Kind::kConcat && term.multiplicative) right = Wrap(right);
    acc_kinds.insert(kind);
    Fragment joined = left;
    joined += std::string(Space(op)) + sql_op;
    joined += right;
    // SQL Server computes + and - of two whole numbers in their type and fails beyond its
    // range; SQLite computes in 64 bits.
    if (kind == Kind::kAdd && IsWhole(acc.num) && IsWhole(term.num) &&
        acc.type == ValueType::kNumber && term.type == ValueType::kNumber) {
      // Each step is checked by itself, as an intermediate overflow fails too: for int columns "a
      // - b - c" becomes orv_range(orv_range(a - b, 'int') - c, 'int'). The result is a call, so
      // the open kinds are cleared and no parentheses follow.
      joined = CheckedWhole(joined, Wider(acc.num, term.num));
      acc_kinds.clear();
    }
    ValueType type = ValueType::kUnknown;
    if (kind == Kind::kConcat) {
      type = ValueType::kText;
    } else if (kind == Kind::kAdd && acc.type == ValueType::kNumber &&
               term.type == ValueType::kNumber) {
      type = ValueType::kNumber;
    }
    acc.num = type == ValueType::kNumber ? Wider(acc.num, term.num) : NumKind::kNone;
    // The result is no longer a bare parameter, literal or column. If these marks stayed, Coerced
    // would read the joined text as one string literal, and Range would take it for a column with
    // its own collation.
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

namespace {

// A number written as such that is not zero: the division needs no check.
bool DivisorIsNotZero(const Operand& op) {
  // The mark literal means a string, so a number has it unset. The whole text must parse: 10
  // passes, while 0.0 is zero and "2 * 3" and 0x10 stop early. A false answer only means that the
  // division is written with the checking function.
  const std::string text = TrimLeft(op.frag).text;
  if (!op.literal && op.type == ValueType::kNumber && !text.empty() &&
      std::isdigit(static_cast<unsigned char>(text[0]))) {
    double v = 0;  // read whatever the process's locale
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && v != 0;
  }
  return false;
}

}  // namespace

// Reads factors joined by * / % from left to right. Both dialects put these on one level, so no
// parentheses are needed, unlike in Chain.
Operand ExprRewriter::Term(size_t& i, size_t e) const {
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
    const bool numbers = acc.type == ValueType::kNumber && next.type == ValueType::kNumber;
    const NumKind num = numbers ? Wider(acc.num, next.num) : NumKind::kNone;
    // Here "a / 2" keeps its operator, while "a / b" becomes orv_div(a, b) below. A product of two
    // whole numbers is checked in the wider type of the two, so int * bigint is allowed bigint's
    // range.
    if (IsOp(op, "*") || DivisorIsNotZero(next)) {
      acc.frag += std::string(Space(op)) + op.text;
      acc.frag += next.frag;
      if (IsOp(op, "*") && IsWhole(acc.num) && IsWhole(next.num) && numbers)
        acc.frag = CheckedWhole(acc.frag, num);
    } else {
      // A divisor of zero fails as in SQL Server (SQLite gives NULL).
      acc.frag = Fragment(LeadOf(acc.frag) + (IsOp(op, "/") ? "orv_div(" : "orv_mod(")) +
                 TrimLeft(acc.frag) + ", " + TrimLeft(next.frag) + ")";
    }
    acc.type = numbers ? ValueType::kNumber : ValueType::kUnknown;
    acc.num = num;
    acc.param = false;
    acc.literal = false;
    acc.declared.clear();
    acc.collatable = false;
    // Tells Chain that the text may have an open * or /, which needs parentheses next to a ||.
    acc.multiplicative = true;
  }
  return acc;
}

// Reads one operand without binary operators and moves i past it; i must be below e on entry. The
// mark collatable goes to values that bring no collation of their own, such as literals,
// parameters and variables.
Operand ExprRewriter::Primary(size_t& i, size_t e) const {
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
      // A parameter's type is not known here. The mark makes Coerced treat it like a text when it
      // meets a number or a date.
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
        // The contents go through Range, so a condition, a subquery or an expression may stand
        // here. The type survives only when they are one operand: (a + b) keeps its type and
        // (select ...) has none. The new operand does not carry chained or multiplicative, as the
        // parentheses already close it.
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
        // The sign takes just the next primary, so -a * b is (-a) * b. A text behind a sign gets
        // an unknown type, not a number's.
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
        // SQLite's own CURRENT_TIMESTAMP is in UTC, while SQL Server's is local time.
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

Operand ExprRewriter::Identifier(size_t& i, size_t e) const {
  Operand op;
  // Blanks around the dots are dropped, so "a . b" is written a.b. Bare words keep their spelling;
  // quoted ones are quoted anew in SQLite's way.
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
  // The blank is that of the first token even when dbo was skipped, so "from dbo.t" does not
  // become "fromt". The lowered parts in names serve the type lookup only.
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
  // Among names, only a column written through a temporary table's own name, as in #t.name, is
  // marked for COLLATE NOCASE in comparisons.
  op.collatable = temp && parts > 1;
  op.declared = ColumnDeclared(names);
  TypeFromDeclared(op.declared, op.type, op.num);
  return op;
}

// Hands a function call to its rewrite rule, or writes it on when there is none. The call site is
// built from the name's position, so i may move past the closing parenthesis only afterwards.
Operand ExprRewriter::Call(size_t& i, size_t e) const {
  const Token& name = t_[i];
  const size_t close = MatchParen(t_, i + 1, e);
  CallSite call(*this, i, close);
  i = close + 1;
  const std::vector<TokenRange>& args = call.args();
  // A table hint written as "table (nolock)".
  if (args.size() == 1 && args[0].end - args[0].begin == 1 && IsTableHint(t_[args[0].begin])) {
    Operand op;
    op.frag = call.lead() + name.text;
    return op;
  }
  const FunctionRewrite* rule = FindFunctionRewrite(call.fn());
  if (!rule) return PassedAsWritten(call);
  const int count = static_cast<int>(args.size());
  // Checked ahead of the rewrite, so a rule can count on having an argument number within its own
  // bounds.
  if (count < rule->min_args ||
      (rule->max_args != FunctionRewrite::kAnyCount && count > rule->max_args))
    Unsupported(name.text + " with " + std::to_string(args.size()) + " arguments");
  return rule->rewrite(call);
}

// Works in two passes: the first finds the END that belongs to this CASE, the second cuts the
// tokens between at each WHEN, THEN and ELSE of the same level. Each piece goes through Range, so
// a nested CASE is rewritten by a further call.
Operand ExprRewriter::Case(size_t& i, size_t e) const {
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
  // Only "case when condition" has conditions to check. In "case x when value" a value follows
  // each WHEN.
  const bool searched = start + 1 < end && IsWord(t_[start + 1], "when");
  // Writes the piece that ends at to, preceded by the keyword that opened it. On the first call
  // there is no keyword yet: the piece is what stands between CASE and its first WHEN, the tested
  // value or nothing.
  auto flush = [&](size_t to) {
    if (keyword && searched && IsWord(*keyword, "when")) CheckCondition(t_, seg, to);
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
  // The last piece has no keyword after it to end it, so it is flushed by hand.
  flush(end);
  op.frag += Plain(t_[end]);
  // THEN 'a' ELSE NULL gives text; THEN 'a' ELSE 1 gives unknown. A CASE with nothing but NULL
  // results is not text either, hence the need for at least one.
  op.type = any_text && all_text ? ValueType::kText : ValueType::kUnknown;
  op.collatable = op.type == ValueType::kText;
  i = end + 1;
  return op;
}

Operand ExprRewriter::Convert(const Token& name, TokenRange type_range, TokenRange value,
                              const TokenRange* style) const {
  size_t k = type_range.begin;
  SqlType type = ParseType(t_, k, type_range.end, 30);
  // The type has to use up its whole range; left-over tokens mean that it was not fully
  // understood.
  if (k != type_range.end) Unsupported(name.text + " to a type it cannot read");
  ValueInfo from;
  Fragment x = TrimLeft(Range(value, nullptr, &from));
  Operand op;
  op.type = TypeOf(type);
  op.num = NumOf(type);
  op.collatable = op.type == ValueType::kText;
  // The type of the value is known only if it is a single operand. An operand is put together from
  // what Range reported, just to ask Coerced for the right conversion: for cast('12' as int), x
  // changes from '12' to orv_int('12') before CastTo wraps it.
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
    // Stays -1 when the style is not a single number token, which the message below shows as a
    // question mark.
    int code = -1;
    if (s.end - s.begin == 1 && t_[s.begin].kind == TokenKind::kNumber) {
      // The leading whole number of the token; a style beyond int is no known style.
      const std::string& digits = t_[s.begin].text;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (r.ec == std::errc::result_out_of_range) Unsupported("convert with style " + digits);
      if (r.ec != std::errc()) code = 0;
    }
    auto found = DateStyles().find(code);
    // A style is accepted only for a text target and only from the table above; any other use is
    // refused rather than having its style ignored.
    if (type.kind != SqlType::Kind::kText || found == DateStyles().end())
      Unsupported("convert with style " + (code < 0 ? std::string("?") : std::to_string(code)));
    Fragment f = Fragment("strftime('" + found->second + "', ") + x + ")";
    // The cut follows the formatting: convert(varchar(7), d, 120) becomes
    // substr(strftime('%Y-%m-%d %H:%M:%S', d), 1, 7), which leaves the year and the month.
    if (type.length > 0) f = Fragment("substr(") + f + ", 1, " + std::to_string(type.length) + ")";
    op.frag = f;
    return op;
  }
  op.frag = CastTo(x, type, from.num);
  return op;
}

// Finds the statement's tables by looking at every token, whatever clause it is in; a name counts
// only if the scope knows it as a table. "from Orders o" records orders under both orders and o.
void ExprRewriter::CollectTables() {
  auto is_name = [](const Token& tok) {
    return tok.kind == TokenKind::kWord || tok.kind == TokenKind::kQuotedIdent ||
           tok.kind == TokenKind::kBracketIdent || tok.kind == TokenKind::kTempName;
  };
  for (size_t k = 0; k < t_.size(); ++k) {
    const Token& tok = t_[k];
    if (!is_name(tok) || IsKeyword(tok)) continue;
    // A name behind a dot is a column, except behind dbo. A name before a dot is a qualifier, and
    // one before a parenthesis is read as a call.
    if (k > 0 && IsOp(t_[k - 1], ".") && !(k >= 2 && IsWord(t_[k - 2], "dbo"))) continue;
    if (k + 1 < t_.size() && (IsOp(t_[k + 1], ".") || IsOp(t_[k + 1], "("))) continue;
    const std::string name = Lower(tok.text);
    if (!scope_.KnowsTable(name)) continue;
    if (std::find(tables_.begin(), tables_.end(), name) == tables_.end()) tables_.push_back(name);
    auto add = [&](const std::string& alias) {
      // An alias keeps a list of tables, as separate subqueries may use the same alias for
      // different ones.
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

// The functions capture this object, so the result must not be used after the rewriter is gone. A
// column is looked up in all tables of the statement, not just in those of one query.
QuerySources ExprRewriter::Sources() const {
  QuerySources sources;
  sources.knows_table = [this](const std::string& table) { return scope_.KnowsTable(table); };
  sources.has_column = [this](const std::string& column) {
    for (const std::string& table : tables_)
      if (scope_.ColumnType(table, column)) return true;
    return false;
  };
  return sources;
}

// Finds a column's declared type, or an empty string when it cannot be told. The part before the
// column picks the tables by alias; without it, all tables of the statement are tried.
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
    // Only the derived types have to agree: varchar(10) and varchar(50) are both text, and the
    // last one's declaration is returned. An int in one table and a bigint in another give
    // unknown.
    if (any && (t != type || n != num)) return "";  // tables that disagree: unknown
    declared = *d;
    type = t;
    num = n;
    any = true;
  }
  return declared;
}

// Converts a text or a parameter to the type of the value it meets and returns anything else
// unchanged. Callers compare the texts to see whether a conversion took place. Next to another
// parameter nothing is known, so nothing is done.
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
      // The literal mark guarantees that the body is exactly one string literal with its quotes,
      // so it can be put back into a token and read.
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
    const char* fn = other.num == NumKind::kInt || other.num == NumKind::kBigInt ? "orv_int("
                     : other.num == NumKind::kDec                                ? "orv_dec("
                                                                                 : "orv_float(";
    // A number whose kind is not int, bigint or decimal takes the float conversion.
    return Fragment(lead + fn) + body + ")";
  }
  return op.frag;
}

// Gives one letter per result column: d for a date, t for a text and a blank for the rest. An int,
// a text and a datetime column give " td". It stops at a star, since the positions after it are
// unknown, and trailing blanks are cut, so a shorter string means that nothing is known of the
// remaining columns.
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

}  // namespace orv::dialect::sqlite
