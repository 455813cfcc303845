// SQL Server's functions written for SQLite: one row per function, each with the argument
// counts it takes and its rewrite routine. A function without a row goes to SQLite as
// written (SQLite's own, or one the extension registers).
#include "platform/sqlite/function_rewrites.h"

#include <algorithm>
#include <array>
#include <map>

namespace orv::dialect::sqlite {

// The "(" must be the token right after the name, since the arguments are taken from name_at + 2
// up to `close`, the index of the matching ")". Commas inside nested parentheses do not split, so
// decimal(10, 2) stays within one argument.
CallSite::CallSite(const ExprRewriter& rw, size_t name_at, size_t close)
    : rw_(rw),
      name_at_(name_at),
      close_(close),
      fn_(Lower(rw.t_[name_at].text)),
      lead_(Space(rw.t_[name_at])),
      args_(SplitAtCommas(rw.t_, name_at + 2, close)) {}

// Rewrites argument k anew on each call, without its leading blanks so that it fits into a new
// template. The fragment carries its own parameter indexes, so a routine may reorder arguments or
// use one twice and each "?" still binds to the caller's right value.
Fragment CallSite::Arg(size_t k, ValueType* type) const {
  return TrimLeft(rw_.Range(args_[k], type));
}

ValueInfo CallSite::ArgInfo(size_t k) const { return InfoOf(args_[k]); }

// Runs the full rewrite of the range and keeps only what it learned of the value. It takes a range
// rather than an argument number so that Average can ask about an argument without its leading
// DISTINCT or ALL.
ValueInfo CallSite::InfoOf(TokenRange r) const {
  ValueInfo info;
  rw_.Range(r, nullptr, &info);
  return info;
}

// The whole argument list in one piece, commas included, for functions whose SQLite form takes the
// same arguments in the same order.
Fragment CallSite::Inner() const { return rw_.Range(name_at_ + 2, close_); }

// Renames the call and keeps its arguments and the blanks around its parentheses. The value type
// stays unknown here; a routine that knows it sets it on the returned operand.
Operand CallSite::Passed(std::string_view sqlite_name) const {
  Operand op;
  op.frag = lead_ + std::string(sqlite_name);
  op.frag += std::string(Space(rw_.t_[name_at_ + 1])) + "(";
  op.frag += Inner();
  op.frag += std::string(Space(rw_.t_[close_])) + ")";
  return op;
}

// The date part is a bare word, not a value, so it is read from the token and never rewritten as
// an expression, which would take it for a column. Lower case lets callers compare it with their
// unit names directly.
std::string CallSite::DatePart(size_t k) const {
  if (args_[k].end - args_[k].begin != 1 || rw_.t_[args_[k].begin].kind != TokenKind::kWord)
    Unsupported(name().text + " without a date part name");
  return Lower(rw_.t_[args_[k].begin].text);
}

Operand CallSite::Convert(TokenRange type_range, TokenRange value, const TokenRange* style) const {
  Operand c = rw_.Convert(name(), type_range, value, style);
  c.frag = Fragment(lead_) + c.frag;
  return c;
}

namespace {

Operand Typed(Fragment frag, ValueType type, NumKind num = NumKind::kNone) {
  Operand op;
  op.frag = std::move(frag);
  op.type = type;
  op.num = num;
  return op;
}

// isnull(x, y): SQL Server gives the type of the first argument.
Operand IsNull(const CallSite& c) {
  // The declared type is passed on along with the value type, so that code which asks for it, as
  // DataLength does, sees through isnull to the column.
  ValueInfo first = c.ArgInfo(0);
  Operand op =
      Typed(Fragment(c.lead() + "ifnull(") + TrimLeft(c.Inner()) + ")", first.type, first.num);
  op.declared = first.declared;
  return op;
}

Operand Now(const CallSite& c) {
  const bool utc = c.fn() == "getutcdate" || c.fn() == "sysutcdatetime";
  return Typed(c.lead() + (utc ? "datetime('now')" : "datetime('now','localtime')"),
               ValueType::kDate);
}

// Counts the unit boundaries crossed between the two dates, not the time elapsed: from 23:59 to
// 00:01 the next day is one day. The second date comes first in the SQL because the result is b
// minus a.
Operand DateDiff(const CallSite& c) {
  std::string unit = c.DatePart(0);
  Fragment a = c.Arg(1), b = c.Arg(2);
  auto part = [](const char* fmt, const Fragment& x) {
    return Fragment(std::string("CAST(strftime('") + fmt + "', ") + x + ") AS INTEGER)";
  };
  // Cuts both times down to the start of their unit by the format, then turns the difference in
  // days into units. From 10:59 to 11:01 becomes 10:00 to 11:00, 1/24 day, times 24 = 1. julianday
  // gives a floating-point number, so without round() a result such as 0.9999999 would be cut to 0
  // by the cast.
  auto scaled = [&](const char* fmt, int per_day) {
    return Fragment("CAST(round((julianday(strftime('") + fmt + "', " + b +
           ")) - julianday(strftime('" + fmt + "', " + a + "))) * " + std::to_string(per_day) +
           ") AS INTEGER)";
  };
  Fragment f;
  if (unit == "day" || unit == "dd" || unit == "d") {
    // date() drops the time of day first. Midnights have exact julianday values, so this
    // difference needs no rounding.
    f = Fragment("CAST(julianday(date(") + b + ")) - julianday(date(" + a + ")) AS INTEGER)";
  } else if (unit == "month" || unit == "mm" || unit == "m") {
    // From 2023-12-31 to 2024-01-01 this gives (2024 - 2023) * 12 + 1 - 12 = 1 month.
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
  return Typed(Fragment(c.lead()) + f, ValueType::kNumber, NumKind::kInt);
}

Operand DateAdd(const CallSite& c) {
  std::string unit = c.DatePart(0);
  // The date stands before the number in the SQL built below, the reverse of the source order; the
  // fragments keep their parameters in step with that.
  Fragment n = c.Arg(1), d = c.Arg(2);
  std::string modifier;
  if (unit == "day" || unit == "dd" || unit == "d") {
    modifier = " days";
  } else if (unit == "week" || unit == "wk" || unit == "ww") {
    // Weeks are added as days: 2 weeks give "(2) * 7", which ends up as the modifier '14 days'.
    n = Fragment("(") + n + ") * 7";
    modifier = " days";
  } else if (unit == "hour" || unit == "hh") {
    modifier = " hours";
  } else if (unit == "minute" || unit == "mi" || unit == "n") {
    modifier = " minutes";
  } else if (unit == "second" || unit == "ss" || unit == "s") {
    modifier = " seconds";
  } else if (unit == "month" || unit == "mm" || unit == "m" || unit == "quarter" || unit == "qq" ||
             unit == "q" || unit == "year" || unit == "yy" || unit == "yyyy") {
    // SQL Server keeps the day of the month, clipped to the last day of the month it
    // lands in (Jan 31 + 1 month = Feb 28 or 29); SQLite's '+N months' would run over into
    // the next month. The extension's orv_addmonths clips.
    const char* times = unit[0] == 'm' ? "" : (unit[0] == 'q' ? " * 3" : " * 12");
    // An "m" as first letter can only mean month here, because minute and mi were taken by an
    // earlier branch. Quarters and years become months: 2 quarters are (2) * 3 = 6.
    return Typed(Fragment(c.lead() + "orv_addmonths(") + d + ", (" + n + ")" + times + ")",
                 ValueType::kDate);
  } else {
    Unsupported("dateadd by " + unit);
  }
  // The number is joined to the unit at run time, so it may be a column or a "?". Its parentheses
  // are needed because || binds tighter than arithmetic: without them a + 1 || ' days' would join
  // 1 to the text before adding a.
  return Typed(Fragment(c.lead() + "datetime(") + d + ", (" + n + ") || '" + modifier + "')",
               ValueType::kDate);
}

// datepart(unit, d), and year(d), month(d), day(d).
Operand DatePartOf(const CallSite& c) {
  // For year, month and day the function's own name serves as the unit and the date is argument 0;
  // for datepart the unit comes first and the date is argument 1.
  std::string unit = c.fn();
  size_t value = 0;
  if (c.fn() == "datepart") {
    unit = c.DatePart(0);
    value = 1;
  }
  static const std::map<std::string, std::string> kParts = {
      {"year", "%Y"}, {"yy", "%Y"},     {"yyyy", "%Y"},      {"month", "%m"}, {"mm", "%m"},
      {"m", "%m"},    {"day", "%d"},    {"dd", "%d"},        {"d", "%d"},     {"hour", "%H"},
      {"hh", "%H"},   {"minute", "%M"}, {"mi", "%M"},        {"n", "%M"},     {"second", "%S"},
      {"ss", "%S"},   {"s", "%S"},      {"dayofyear", "%j"}, {"dy", "%j"}};
  auto found = kParts.find(unit);
  if (found == kParts.end()) Unsupported("datepart by " + unit);
  // strftime returns text with leading zeros; the cast makes a number of it, so '07' becomes 7.
  return Typed(Fragment(c.lead() + "CAST(strftime('" + found->second + "', ") + c.Arg(value) +
                   ") AS INTEGER)",
               ValueType::kNumber, NumKind::kInt);
}

// convert(type, value[, style])
Operand ConvertCall(const CallSite& c) {
  const auto& args = c.args();
  return c.Convert(args[0], args[1], args.size() == 3 ? &args[2] : nullptr);
}

// cast(value AS type)
Operand Cast(const CallSite& c) {
  const TokenRange whole = c.args()[0];
  // Only an AS outside parentheses counts, so in cast(cast(x AS int) AS varchar(10)) the inner one
  // is passed over and the outer one splits the value from the type.
  size_t as = FindAtDepth0(c.tokens(), whole.begin, whole.end,
                           [](const Token& tok) { return IsWord(tok, "as"); });
  if (as == whole.end) Unsupported("CAST without AS");
  return c.Convert({as + 1, whole.end}, {whole.begin, as}, nullptr);
}

// LEN does not count trailing blanks, hence the rtrim: len('ab  ') is 2.
Operand Len(const CallSite& c) {
  return Typed(Fragment(c.lead() + "length(rtrim(") + c.Arg(0) + "))", ValueType::kNumber,
               NumKind::kInt);
}

Operand Substring(const CallSite& c) {
  return Typed(Fragment(c.lead() + "substr(") + TrimLeft(c.Inner()) + ")", ValueType::kText);
}

Operand LeftOrRight(const CallSite& c) {
  Fragment x = c.Arg(0), n = c.Arg(1);
  if (c.fn() == "left")
    return Typed(Fragment(c.lead() + "substr(") + x + ", 1, " + n + ")", ValueType::kText);
  // The start is counted from the end: right('abcdef', 2) starts at 6 - 2 + 1 = 5 and gives 'ef'.
  // When n exceeds the length, max() holds the start at 1; right('ab', 4) would otherwise start at
  // -1, which SQLite counts from the end, and give only 'b'. The text appears twice, so a "?" in
  // it is bound twice.
  return Typed(
      Fragment(c.lead() + "substr(") + x + ", max(length(" + x + ") - (" + n + ") + 1, 1))",
      ValueType::kText);
}

// SQL Server's default collation finds the text in any case.
Operand CharIndex(const CallSite& c) {
  if (c.args().size() == 3) Unsupported("charindex with a start position");
  // instr takes the text first and the sought part second, the reverse of charindex. Both count
  // from 1 and give 0 when nothing is found.
  return Typed(Fragment(c.lead() + "instr(lower(") + c.Arg(1) + "), lower(" + c.Arg(0) + "))",
               ValueType::kNumber, NumKind::kInt);
}

// SQL Server's default collation finds the search text in any case; SQLite's replace() is
// exact, the extension's orv_replace is not.
Operand Replace(const CallSite& c) {
  return Typed(Fragment(c.lead() + "orv_replace(") + TrimLeft(c.Inner()) + ")", ValueType::kText);
}

// CONCAT treats null as empty text, while a single null operand of || makes the whole result null.
// So concat('a', null, 'b') gives 'ab'. The outer parentheses keep the chain one operand in the
// surrounding expression.
Operand Concat(const CallSite& c) {
  Fragment f(c.lead() + "(");
  for (size_t k = 0; k < c.args().size(); ++k) {
    if (k) f += " || ";
    f += Fragment("ifnull(") + c.Arg(k) + ", '')";
  }
  return Typed(f + ")", ValueType::kText);
}

// log(x) is SQLite's ln(x); log(x, base) is SQLite's log(base, x).
Operand Log(const CallSite& c) {
  if (c.args().size() == 2)
    return Typed(Fragment(c.lead() + "log(") + c.Arg(1) + ", " + c.Arg(0) + ")",
                 ValueType::kNumber);
  return c.Passed("ln");
}

// Refusing a function takes a row of its own, since a name without one is handed to SQLite.
// SQLite's own format(), for example, expects a printf pattern first and would not do what SQL
// Server's does.
Operand NoForm(const CallSite& c) { Unsupported("the function " + c.name().text); }

// Functions SQLite runs under a name of its own, their value type known.
Operand TextValued(const CallSite& c) {
  Operand op = c.Passed(c.fn() == "nchar" ? "char" : c.name().text);
  op.type = ValueType::kText;
  return op;
}

// SQLite's unicode() gives the code point of the first character, which equals the ASCII code for
// ASCII text, so it serves both names. count_big is kept apart as a bigint because the number kind
// steers later conversions.
Operand IntValued(const CallSite& c) {
  const std::string_view sqlite_name = c.fn() == "count_big" ? "count"
                                       : c.fn() == "ascii" || c.fn() == "unicode"
                                           ? "unicode"
                                           : std::string_view(c.name().text);
  Operand op = c.Passed(sqlite_name);
  op.type = ValueType::kNumber;
  op.num = c.fn() == "count_big" ? NumKind::kBigInt : NumKind::kInt;
  return op;
}

// avg, and sum, abs, round, floor, ceiling: a number of the first argument's type, or a
// float when that is unknown.
Operand NumberValued(const CallSite& c) {
  if (c.fn() == "round" && c.args().size() == 3) Unsupported("round with a truncation argument");
  Operand op = c.Passed(c.fn() == "ceiling" ? "ceil" : c.name().text);
  op.type = ValueType::kNumber;
  // Float stands until the first argument's type is known. avg keeps it here and Average decides
  // its final type.
  op.num = NumKind::kFloat;
  if (c.fn() != "avg" && !c.args().empty()) {
    ValueInfo first = c.ArgInfo(0);
    if (first.type != ValueType::kUnknown) {
      op.type = first.type;
      op.num = first.num;
    }
    // The sum of an int column is an int in SQL Server, failing beyond its range.
    if (c.fn() == "sum" && first.num == NumKind::kInt)
      op.frag = Fragment(c.lead() + "orv_range(") + TrimLeft(op.frag) + ", 'int')";
  }
  return op;
}

// avg(x): of integers an integer, truncated toward zero (AVG's result has its argument's
// type), of anything else SQLite's average.
Operand Average(const CallSite& c) {
  Operand op = NumberValued(c);
  if (c.args().size() != 1) return op;
  TokenRange arg = c.args()[0];
  // `arg` is a copy, so skipping the keyword affects only the type question; the text in `op`
  // still holds DISTINCT. An argument of a single token is left alone, so the range cannot become
  // empty.
  if (arg.end - arg.begin > 1 && IsAnyWord(c.tokens()[arg.begin], {"distinct", "all"})) ++arg.begin;
  const ValueInfo value = c.InfoOf(arg);
  if (value.type != ValueType::kNumber || value.num != NumKind::kInt) return op;
  // SQLite's avg gives a floating-point number even for integers: the average of 1 and 2 is 1.5,
  // which the cast cuts to 1, and -1.5 becomes -1.
  return Typed(Fragment(c.lead() + "CAST(") + TrimLeft(op.frag) + " AS INTEGER)",
               ValueType::kNumber, NumKind::kInt);
}

// datalength(x): the bytes of x, two for each character of an nvarchar (an N'' literal or
// a column declared nchar, nvarchar or ntext), a varchar's in the database's code page.
Operand DataLength(const CallSite& c) {
  const TokenRange arg = c.args()[0];
  const ValueInfo value = c.ArgInfo(0);
  const std::string declared = Lower(value.declared);
  // The types are matched by prefix so that a length may follow, as in nvarchar(50). An expression
  // has no declared type and counts as varchar unless it is a lone N'' literal.
  const bool national =
      (arg.end - arg.begin == 1 && c.tokens()[arg.begin].kind == TokenKind::kNString) ||
      declared.starts_with("nvarchar") || declared.starts_with("nchar") ||
      declared.starts_with("ntext");
  Operand op = c.Passed(national ? "orv_ndatalength" : "datalength");
  op.type = ValueType::kNumber;
  op.num = NumKind::kInt;
  return op;
}

// coalesce, nullif, min, max: the value (and declared type) of the first argument.
Operand FirstArgument(const CallSite& c) {
  Operand op = c.Passed(c.name().text);
  if (!c.args().empty()) {
    ValueInfo first = c.ArgInfo(0);
    op.type = first.type;
    op.num = first.num;
    op.declared = first.declared;
  }
  return op;
}

// last_insert_rowid() belongs to the connection, so the insert and this call must run on the same
// one.
Operand ScopeIdentity(const CallSite& c) { return c.Passed("last_insert_rowid"); }

// As a row's upper count it sets no limit. Where the lower count is 0 as well, the routine must
// check that there is an argument before reading the first, as FirstArgument and NumberValued do.
constexpr int kAny = FunctionRewrite::kAnyCount;

// Sorted by name.
constexpr std::array kRewrites = {
    FunctionRewrite{"abs", 0, kAny, NumberValued},
    FunctionRewrite{"ascii", 0, kAny, IntValued},
    FunctionRewrite{"avg", 0, kAny, Average},
    FunctionRewrite{"cast", 1, 1, Cast},
    FunctionRewrite{"ceiling", 0, kAny, NumberValued},
    FunctionRewrite{"char", 0, kAny, TextValued},
    FunctionRewrite{"charindex", 2, 3, CharIndex},
    FunctionRewrite{"coalesce", 0, kAny, FirstArgument},
    FunctionRewrite{"concat", 1, kAny, Concat},
    FunctionRewrite{"convert", 2, 3, ConvertCall},
    FunctionRewrite{"count", 0, kAny, IntValued},
    FunctionRewrite{"count_big", 0, kAny, IntValued},
    FunctionRewrite{"datalength", 1, 1, DataLength},
    FunctionRewrite{"dateadd", 3, 3, DateAdd},
    FunctionRewrite{"datediff", 3, 3, DateDiff},
    FunctionRewrite{"datename", 0, kAny, NoForm},
    FunctionRewrite{"datepart", 2, 2, DatePartOf},
    FunctionRewrite{"day", 1, 1, DatePartOf},
    FunctionRewrite{"difference", 0, kAny, NoForm},
    FunctionRewrite{"floor", 0, kAny, NumberValued},
    FunctionRewrite{"format", 0, kAny, NoForm},
    FunctionRewrite{"getdate", 0, 0, Now},
    FunctionRewrite{"getutcdate", 0, 0, Now},
    FunctionRewrite{"isdate", 0, kAny, NoForm},
    FunctionRewrite{"isnull", 2, 2, IsNull},
    FunctionRewrite{"isnumeric", 0, kAny, NoForm},
    FunctionRewrite{"left", 2, 2, LeftOrRight},
    FunctionRewrite{"len", 1, 1, Len},
    FunctionRewrite{"log", 0, kAny, Log},
    FunctionRewrite{"lower", 0, kAny, TextValued},
    FunctionRewrite{"ltrim", 0, kAny, TextValued},
    FunctionRewrite{"max", 0, kAny, FirstArgument},
    FunctionRewrite{"min", 0, kAny, FirstArgument},
    FunctionRewrite{"month", 1, 1, DatePartOf},
    FunctionRewrite{"nchar", 0, kAny, TextValued},
    FunctionRewrite{"newid", 0, kAny, NoForm},
    FunctionRewrite{"nullif", 0, kAny, FirstArgument},
    FunctionRewrite{"object_id", 0, kAny, NoForm},
    FunctionRewrite{"patindex", 0, kAny, NoForm},
    FunctionRewrite{"quotename", 0, kAny, NoForm},
    FunctionRewrite{"replace", 3, 3, Replace},
    FunctionRewrite{"replicate", 0, kAny, NoForm},
    FunctionRewrite{"right", 2, 2, LeftOrRight},
    FunctionRewrite{"round", 0, kAny, NumberValued},
    FunctionRewrite{"rtrim", 0, kAny, TextValued},
    FunctionRewrite{"scope_identity", 0, kAny, ScopeIdentity},
    FunctionRewrite{"space", 0, kAny, NoForm},
    FunctionRewrite{"str", 0, kAny, NoForm},
    FunctionRewrite{"stuff", 0, kAny, NoForm},
    FunctionRewrite{"substring", 3, 3, Substring},
    FunctionRewrite{"sum", 0, kAny, NumberValued},
    FunctionRewrite{"sysdatetime", 0, 0, Now},
    FunctionRewrite{"sysutcdatetime", 0, 0, Now},
    FunctionRewrite{"trim", 0, kAny, TextValued},
    FunctionRewrite{"unicode", 0, kAny, IntValued},
    FunctionRewrite{"upper", 0, kAny, TextValued},
    FunctionRewrite{"year", 1, 1, DatePartOf},
};

// The comparison is strict, so a name entered twice fails as well as one out of place.
constexpr bool SortedByName() {
  for (size_t k = 1; k < kRewrites.size(); ++k)
    if (!(kRewrites[k - 1].name < kRewrites[k].name)) return false;
  return true;
}
// The lookup is a binary search: in an unsorted table it could miss a row, and that function would
// go to SQLite unrewritten without any error. The check stops the build instead.
static_assert(SortedByName(), "the function table must stay sorted by name");

}  // namespace

// `fn` must be in lower case, as the table's names are. The result points into the static table,
// so it stays valid and is not the caller's to free; null means there is no row.
const FunctionRewrite* FindFunctionRewrite(std::string_view fn) {
  auto found =
      std::lower_bound(kRewrites.begin(), kRewrites.end(), fn,
                       [](const FunctionRewrite& r, std::string_view n) { return r.name < n; });
  // lower_bound gives the first name not less than `fn`, which need not be equal: "coun" lands on
  // "count" and is rejected here.
  return found != kRewrites.end() && found->name == fn ? &*found : nullptr;
}

// Keeps the name in the caller's spelling and the value type unknown, so nothing is assumed about
// what such a function returns.
Operand PassedAsWritten(const CallSite& c) { return c.Passed(c.name().text); }

}  // namespace orv::dialect::sqlite
