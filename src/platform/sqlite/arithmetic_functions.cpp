// SQL Server's checked arithmetic for SQLite (see arithmetic_functions.h). Compiled, like
// functions.cpp, into the platform library for its native connections and, with
// ORV_SQLITE_LOADABLE defined, into the loadable extension.
#include "platform/sqlite/arithmetic_functions.h"

#ifdef ORV_SQLITE_LOADABLE
#include <sqlite3ext.h>
// Only declares the extension's API pointer, which the sqlite3_* calls below go through in this
// build; another source of the same extension must define it and set it before any of them runs.
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace orv::sqlite {
namespace {

// A value as SQLite's arithmetic reads it: a whole number or one with a fraction.
struct Number {
  // Says which field holds the value: `i` when true, `r` when false. The other may be left at 0,
  // so read through real() and zero() unless `whole` has been tested.
  bool whole = false;
  int64_t i = 0;
  double r = 0;
  double real() const { return whole ? static_cast<double>(i) : r; }
  bool zero() const { return whole ? i == 0 : r == 0; }
};

// False for NULL. A text reads as the number it begins with, as in SQLite's arithmetic.
bool Read(sqlite3_value* v, Number& n) {
  // Text that is entirely a number, such as '12', already counts as an integer or float here;
  // other text and blobs reach the default case.
  switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL:
      return false;
    case SQLITE_INTEGER:
      n.whole = true;
      n.i = sqlite3_value_int64(v);
      return true;
    case SQLITE_FLOAT:
      n.r = sqlite3_value_double(v);
      return true;
    default:
      n.r = sqlite3_value_double(v);
      n.i = sqlite3_value_int64(v);
      // '12abc' gives 12.0 and 12, so it is whole; '1.5x' gives 1.5 and 1, so it is not. 'abc'
      // reads as a whole 0 and, as a divisor, raises the divide by zero error.
      n.whole = static_cast<double>(n.i) == n.r;
      return true;
  }
}

void Fail(sqlite3_context* ctx, const std::string& text, int number) {
  const std::string message = text + " (SQL Server error " + std::to_string(number) + ")";
  // SQLite copies the message during this call, so the local string may go out of scope
  // afterwards.
  sqlite3_result_error(ctx, message.c_str(), -1);
}

void DivideByZero(sqlite3_context* ctx) { Fail(ctx, "Divide by zero error encountered.", 8134); }

void Overflow(sqlite3_context* ctx, const char* type) {
  Fail(ctx,
       std::string("Arithmetic overflow error converting expression to data type ") + type + ".",
       8115);
}

void DivFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Number a, b;
  // Tested before the divisor, so NULL / 0 is NULL and not an error.
  if (!Read(argv[0], a) || !Read(argv[1], b)) return sqlite3_result_null(ctx);
  if (b.zero()) return DivideByZero(ctx);
  if (a.whole && b.whole) {
    // The quotient would be 2^63, one above the largest int64_t, and the division itself is
    // undefined behaviour in C++.
    if (b.i == -1 && a.i == std::numeric_limits<int64_t>::min()) return Overflow(ctx, "bigint");
    return sqlite3_result_int64(ctx, a.i / b.i);
  }
  // One operand with a fraction is enough to get here: 7 / 2 is 3, but 7 / 2.5 is 2.8.
  sqlite3_result_double(ctx, a.real() / b.real());
}

void ModFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Number a, b;
  if (!Read(argv[0], a) || !Read(argv[1], b)) return sqlite3_result_null(ctx);
  if (b.zero()) return DivideByZero(ctx);
  // Any whole number leaves 0 over -1; answering directly avoids the lowest int64_t % -1, which is
  // undefined. The result takes the dividend's sign: -7 % 3 is -1.
  if (a.whole && b.whole) return sqlite3_result_int64(ctx, b.i == -1 ? 0 : a.i % b.i);
  sqlite3_result_double(ctx, std::fmod(a.real(), b.real()));
}

struct Range {
  const char* name;
  int64_t low;
  int64_t high;
};

// Names match exactly, in lower case: 'INT' gives nullptr, and CheckRange then lets the value
// through unchecked. The result points into a static table, so callers may keep it.
const Range* RangeOf(sqlite3_value* type) {
  static const Range kRanges[] = {
      {"int", -2147483648LL, 2147483647LL},
      {"bigint", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
      {"smallint", -32768, 32767},
      {"tinyint", 0, 255},
  };
  const unsigned char* name = sqlite3_value_text(type);
  if (!name) return nullptr;
  for (const Range& r : kRanges)
    if (std::strcmp(reinterpret_cast<const char*>(name), r.name) == 0) return &r;
  return nullptr;
}

// Whether `r` (already cut to a whole number) lies in [low, high].
bool InRange(double r, const Range& range) {
  // 2^63 is the first double beyond int64; the low end is exact.
  return r >= static_cast<double>(range.low) &&
         (range.high == std::numeric_limits<int64_t>::max() ? r < 9223372036854775808.0
                                                            : r <= static_cast<double>(range.high));
}

void CheckRange(sqlite3_context* ctx, sqlite3_value** argv, bool conversion) {
  const Range* range = RangeOf(argv[1]);
  // The stored type, not the numeric one Read uses, so the text '300' passes even for tinyint.
  const int type = sqlite3_value_type(argv[0]);
  if (!range || (type != SQLITE_INTEGER && type != SQLITE_FLOAT))
    return sqlite3_result_value(ctx, argv[0]);
  if (type == SQLITE_INTEGER) {
    const int64_t v = sqlite3_value_int64(argv[0]);
    if (v < range->low || v > range->high) return Overflow(ctx, range->name);
    return sqlite3_result_value(ctx, argv[0]);
  }
  const double r = sqlite3_value_double(argv[0]);
  // NaN fails every comparison, so InRange would report it as an overflow.
  if (std::isnan(r)) return sqlite3_result_value(ctx, argv[0]);
  if (!conversion) {
    // The fraction counts here: 255.5 overflows tinyint.
    if (!InRange(r, *range)) return Overflow(ctx, range->name);
    return sqlite3_result_value(ctx, argv[0]);
  }
  // Only the whole part must fit: 255.5 passes for tinyint and is returned still as 255.5, while
  // 256.2 fails with "value = 256.200000".
  if (!InRange(std::trunc(r), *range)) {
    // Written with a point whatever the process's locale.
    char value[400];
    // The longest finite double takes 309 digits, a sign, a point and 6 decimals, 317 characters
    // in all, so the buffer always suffices and the error code needs no test.
    const auto written = std::to_chars(value, value + sizeof value, r, std::chars_format::fixed, 6);
    return Fail(ctx,
                std::string("Arithmetic overflow error for type ") + range->name +
                    ", value = " + std::string(value, written.ptr) + ".",
                232);
  }
  sqlite3_result_value(ctx, argv[0]);
}

void RangeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CheckRange(ctx, argv, false);
}

void CastRangeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CheckRange(ctx, argv, true);
}

}  // namespace

int RegisterArithmeticFunctions(sqlite3* db) {
  // Deterministic holds because each result depends on the arguments alone; a function added here
  // that reads other state must not share this flag.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct Fn {
    const char* name;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn functions[] = {
      {"orv_div", DivFunction},
      {"orv_mod", ModFunction},
      {"orv_range", RangeFunction},
      {"orv_cast_range", CastRangeFunction},
  };
  int rc = SQLITE_OK;
  for (const Fn& f : functions) {
    rc = sqlite3_create_function(db, f.name, 2, flags, nullptr, f.fn, nullptr, nullptr);
    // Stops at the first failure; functions registered before it stay on the connection.
    if (rc != SQLITE_OK) break;
  }
  return rc;
}

}  // namespace orv::sqlite
