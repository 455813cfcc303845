/*
 * Turns a column of cells read as text into typed values, or leaves it as text when a value does
 * not fit. One step picks a ColumnKind, from the declared type name or from what is known of an
 * expression. The TypeTextColumn overloads then wrap their storage, rows of Variants or a
 * ColumnStore, in a small adapter and hand it to the shared template TypeCells. That checks the
 * whole column before it changes a cell, then converts in a second pass and returns the data type
 * code.
 */
#include "platform/data/column_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado::detail {

namespace {

constexpr int32_t adVarBinary = 204;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Scale of "decimal(18,4)"; 0 when the name gives none.
// The scale of "DECIMAL(p,s)"; a scale too long for int stays at the largest int (it only
// has to compare above the currency scale).
int DeclaredScale(std::string_view name) {
  size_t comma = name.find(',');
  if (comma == std::string_view::npos) return 0;
  constexpr int kMax = std::numeric_limits<int>::max();
  int scale = 0;
  for (size_t i = comma + 1; i < name.size() && name[i] != ')'; ++i) {
    // Skipping what is no digit lets "DECIMAL(18, 4)" give 4 despite the blank.
    if (!IsDigit(name[i])) continue;
    const int digit = name[i] - '0';
    // The test comes before the multiplication, so the int cannot overflow; once at kMax the scale
    // stays there.
    scale = scale > (kMax - digit) / 10 ? kMax : scale * 10 + digit;
  }
  return scale;
}

// `integral` goes by the spelling, not the value: "1.0" and "1e3" are not integral.
struct NumberText {
  bool ok = false;
  bool integral = false;
};

// Lenient: [+-]digits[.digits][e[+-]digits]. Strict (the database's own rendering of its
// numbers): -?(0|[1-9]digits) or -?digits.digits[e(+|-)digits].
NumberText ClassifyNumber(std::string_view s, bool strict) {
  NumberText out;
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '-' || (!strict && s[i] == '+'))) ++i;
  size_t int_start = i;
  while (i < n && IsDigit(s[i])) ++i;
  size_t int_digits = i - int_start;
  size_t frac_digits = 0;
  bool has_point = false;
  if (i < n && s[i] == '.') {
    has_point = true;
    ++i;
    size_t frac_start = i;
    while (i < n && IsDigit(s[i])) ++i;
    frac_digits = i - frac_start;
  }
  // Refuses "", "-" and ".", while ".5" and "5." pass here and fail only in the strict check
  // below.
  if (int_digits == 0 && frac_digits == 0) return out;
  bool has_exponent = false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    has_exponent = true;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      ++i;
    } else if (strict) {
      return out;
    }
    size_t exp_start = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == exp_start) return out;
  }
  // The whole text must be used up, so "12 " and "12abc" are no numbers.
  if (i != n) return out;
  if (strict) {
    if (has_point) {
      if (int_digits == 0 || frac_digits == 0) return out;
    } else {
      // In strict reading an exponent needs a point: "1.0e+5" is a number, "1e+5" a text.
      if (has_exponent) return out;
      if (int_digits > 1 && s[int_start] == '0') return out;  // "001" is a text
    }
  }
  out.ok = true;
  out.integral = !has_point && !has_exponent;
  return out;
}

// Expects a text that ClassifyNumber has accepted: it does not check that the parse reached the
// end. from_chars takes no leading "+", hence its removal.
double ToDouble(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    return s.front() == '-' ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
  }
  return v;
}

// False for a fraction, an exponent or a value past 32 bits, such as "2147483648"; TypeCells then
// makes the column Double.
bool ToInt32(std::string_view s, int32_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

const std::string* TextOf(const Variant& v) { return v.get_if<std::string>(); }

}  // namespace

ColumnKind KindOfExpression(bool first_row_text, std::string_view result_kinds, size_t column) {
  // A position past the end of `result_kinds` counts as unknown, and the first row decides.
  const char known = column < result_kinds.size() ? result_kinds[column] : ' ';
  if (known == 'd') return ColumnKind::Date;
  if (known == 't') return ColumnKind::Text;
  return first_row_text ? ColumnKind::Text : ColumnKind::Infer;
}

// The order of the tests matters, as they look for parts of the name: "DATETIME" is caught by
// DATE, and a name holding both INT and CHAR is an Integer.
ColumnKind KindOfDeclaredType(std::string_view type_name) {
  const std::string t = UCase(TrimSpaces(type_name));
  if (t.empty()) return ColumnKind::Infer;
  auto has = [&t](std::string_view part) { return t.find(part) != std::string::npos; };
  if (has("DATE") || t == "TIMESTAMP") return ColumnKind::Date;
  if (t == "BIT" || t == "BOOL" || t == "BOOLEAN") return ColumnKind::Bool;
  if (has("INT")) return ColumnKind::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    return t.front() == 'N' ? ColumnKind::WideText : ColumnKind::Text;
  }
  if (has("BLOB") || has("BINARY") || has("IMAGE")) return ColumnKind::Binary;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Double;
  if (has("MONEY")) return ColumnKind::Currency;
  if (has("DECIMAL") || has("NUMERIC")) {
    // Currency holds four decimals, so "decimal(18,4)" is Currency and "decimal(18,6)" Double. A
    // name without a scale counts as 0 and is Currency.
    return DeclaredScale(t) <= 4 ? ColumnKind::Currency : ColumnKind::Double;
  }
  return ColumnKind::Integer;  // numeric affinity: whole numbers stay whole
}

// Gathers the digits as one integer in ten-thousandths: "12.5" becomes 125, then three padding
// zeros make it 125000. `out` is written only on success.
bool ParseCurrency(std::string_view s, Currency& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t scaled = 0;
  bool any_digit = false;
  auto push = [&](int digit) {
    // Refuses a digit that would pass the int64 maximum; the magnitude stays within it, so the
    // negation at the end cannot overflow.
    if (scaled > (kMax - digit) / 10) return false;
    scaled = scaled * 10 + digit;
    return true;
  };
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    any_digit = true;
    if (!push(s[i] - '0')) return false;
  }
  int decimals = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      any_digit = true;
      // Zeros after the fourth decimal are dropped: "1.50000" is taken, "1.00005" refused.
      if (decimals < 4) {
        if (!push(s[i] - '0')) return false;
        ++decimals;
      } else if (s[i] != '0') {
        return false;  // a fifth significant decimal does not fit
      }
    }
  }
  if (!any_digit || i != s.size()) return false;
  // Padding can overflow too: "922337203685478" fits as digits but not once scaled by 10000.
  for (; decimals < 4; ++decimals)
    if (!push(0)) return false;
  out.scaled = negative ? -scaled : scaled;
  return true;
}

double WithoutBinaryNoise(double v) {
  if (!std::isfinite(v)) return v;
  const double scaled = v * 10000.0;
  if (std::fabs(scaled) > 9e15) return v;  // past the integers a double holds exactly
  const double near = std::nearbyint(scaled) / 10000.0;
  // For -0.810000000000002, `near` is -0.81 and the gap of 2e-15 passes; for 3.33333333333333 it
  // is 3.3333 and the gap of 3e-5 does not. Below 1 in magnitude the tolerance is a flat 1e-12.
  return std::fabs(near - v) <= 1e-12 * std::max(1.0, std::fabs(v)) ? near : v;
}

namespace {

// The cells of one column in rows of Variants.
struct RowCells {
  std::vector<std::vector<Variant>>& rows;
  size_t column;
  size_t size() const { return rows.size(); }
  bool text(size_t r, std::string_view& s) const {
    const std::string* t = TextOf(rows[r][column]);
    if (t) s = *t;
    return t != nullptr;
  }
  // Overwrites the string that a view from text() points into, so the view must not be used
  // afterwards.
  void set(size_t r, Variant v) { rows[r][column] = std::move(v); }
  void done() {}
};

// The cells of a stored column: the typed values go into a new column, which replaces
// the texts when every value has been set.
struct StoreCells {
  ColumnStore& in;
  ColumnStore out{};
  bool touched = false;
  size_t size() const { return in.size(); }
  bool text(size_t r, std::string_view& s) const { return in.TextAt(r, s); }
  // `v` is a number, Currency, date or truth value.
  void set(size_t r, const Variant& v) {
    if (!touched) out.reserve(in.size());
    touched = true;
    CopyUpTo(r);
    out.AppendFixed(v.type(), ColumnStore::Fixed(v));
  }
  void done() {
    // With no value set, as in a column of Nulls, the stored column stays as it is.
    if (!touched) return;
    CopyUpTo(in.size());
    in = std::move(out);
  }
  // The rows before `r` that were not set: Nulls (or values of a mixed column).
  void CopyUpTo(size_t r) {
    while (out.size() < r) {
      if (in.IsNull(out.size())) {
        out.AppendNull();
      } else {
        out.Append(in.Get(out.size()));
      }
    }
  }
};

template <class Cells>
int32_t TypeCells(Cells& cells, ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text:
      return adVarChar;
    case ColumnKind::WideText:
      return adVarWChar;
    case ColumnKind::Binary:
      return adVarBinary;
    case ColumnKind::Date: {
      // Parsed dates are kept until every text has passed, so a bad one in the last row leaves the
      // column unchanged.
      std::vector<Date> dates(cells.size());
      std::string_view s;
      for (size_t r = 0; r < cells.size(); ++r) {
        if (!cells.text(r, s)) continue;
        try {
          dates[r] = ParseDate(s);
        } catch (const ComError&) {
          return adVarChar;  // not every value is a date: keep the texts
        }
      }
      for (size_t r = 0; r < cells.size(); ++r)
        if (cells.text(r, s)) cells.set(r, dates[r]);
      cells.done();
      return adDBTimeStamp;
    }
    case ColumnKind::Bool: {
      std::string_view s;
      for (size_t r = 0; r < cells.size(); ++r) {
        // Truth values must be spelled as numbers: "0" is false, "1" and "-1" are true, and a word
        // such as "true" keeps the column text.
        if (cells.text(r, s) && !ClassifyNumber(s, false).ok) return adVarChar;
      }
      for (size_t r = 0; r < cells.size(); ++r)
        if (cells.text(r, s)) cells.set(r, ToDouble(s) != 0);
      cells.done();
      return adBoolean;
    }
    case ColumnKind::Integer:
    case ColumnKind::Double:
    case ColumnKind::Currency:
    case ColumnKind::Infer:
      break;
  }
  // A declared number column reads leniently, so "007" becomes 7; without a declared type it stays
  // a text.
  const bool strict = kind == ColumnKind::Infer;
  bool all_int32 = true;
  bool all_currency = true;
  bool any_value = false;
  std::string_view s;
  for (size_t r = 0; r < cells.size(); ++r) {
    if (!cells.text(r, s)) continue;
    any_value = true;
    NumberText nt = ClassifyNumber(s, strict);
    if (!nt.ok) return adVarChar;
    int32_t i = 0;
    // One value such as "1.5" or "3000000000" is enough to rule out integers for the whole column.
    if (all_int32 && !(nt.integral && ToInt32(s, i))) all_int32 = false;
    Currency c;
    if (kind == ColumnKind::Currency && all_currency && !ParseCurrency(s, c)) all_currency = false;
  }
  // An undeclared column of Nulls has nothing to infer from; a declared one still gets the code of
  // its kind.
  if (kind == ColumnKind::Infer && !any_value) return adVarChar;
  int32_t type = adDouble;
  if (kind == ColumnKind::Currency && all_currency) {
    type = adCurrency;
  } else if ((kind == ColumnKind::Integer || kind == ColumnKind::Infer) && all_int32) {
    type = adInteger;
  }
  for (size_t r = 0; r < cells.size(); ++r) {
    if (!cells.text(r, s)) continue;
    if (type == adCurrency) {
      Currency c;
      // The result needs no check: the first pass has parsed this same text.
      ParseCurrency(s, c);
      cells.set(r, c);
    } else if (type == adInteger) {
      int32_t i = 0;
      ToInt32(s, i);
      cells.set(r, i);
    } else if (kind == ColumnKind::Infer) {
      // An expression over decimal amounts, computed in binary floating point.
      cells.set(r, WithoutBinaryNoise(ToDouble(s)));
    } else {
      // Reached by Double columns and by Integer or Currency columns with a value that did not
      // fit; the parsed number is kept without rounding.
      cells.set(r, ToDouble(s));
    }
  }
  cells.done();
  return type;
}

}  // namespace

int32_t TypeTextColumn(std::vector<std::vector<Variant>>& rows, size_t column, ColumnKind kind) {
  RowCells cells{rows, column};
  return TypeCells(cells, kind);
}

int32_t TypeTextColumn(ColumnStore& column, ColumnKind kind) {
  StoreCells cells{column};
  return TypeCells(cells, kind);
}

}  // namespace orv::ado::detail
