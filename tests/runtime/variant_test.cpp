/*
 * Pins down how a Variant converts between text, numbers, booleans, currency and dates, and which
 * error each bad input raises. Most tests are tables: a row holds an input and either a result or
 * an error number, with 0 meaning that the conversion must succeed. Conversions run inside
 * ErrorOf, which yields the raised number, or 0 when nothing was raised. The last test compares
 * number formatting with an independent printf-based rule over chosen edge values and a repeatable
 * pseudo-random series.
 */
#include "platform/runtime/variant.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace orv {
namespace {

using orvtest::ErrorOf;

// One row of the conversion table; `expected` is ignored when `error` is set.
struct ToI4Case {
  Variant in;
  int32_t expected;  // when error == 0
  int error;
};

TEST(VariantConversion, TextAndNumbersToLongRoundHalfEvenAndReportErrors) {
  // Halves go to the even neighbour, for texts as for doubles: 2.5 gives 2 and 3.5 gives 4. Text
  // that is no number is a type mismatch, while a number too large for 32 bits is an overflow, so
  // 2147483647 passes and 2147483648 does not. One sign may be followed by a blank, but two signs
  // are refused. True is -1, an empty Variant is 0, and Null has an error of its own.
  const ToI4Case cases[] = {
      {Variant("42"), 42, 0},
      {Variant("  42  "), 42, 0},
      {Variant("-7"), -7, 0},
      {Variant("2.5"), 2, 0},
      {Variant("3.5"), 4, 0},
      {Variant("-2.5"), -2, 0},
      {Variant(2.5), 2, 0},
      {Variant(1.5), 2, 0},
      {Variant("1e3"), 1000, 0},
      {Variant("&H1F"), 31, 0},
      {Variant("2147483647"), 2147483647, 0},
      {Variant("2147483648"), 0, err::kOverflow},
      {Variant(3e10), 0, err::kOverflow},
      {Variant("abc"), 0, err::kTypeMismatch},
      {Variant(""), 0, err::kTypeMismatch},
      {Variant("1 2"), 0, err::kTypeMismatch},
      {Variant("inf"), 0, err::kTypeMismatch},
      {Variant("--5"), 0, err::kTypeMismatch},
      {Variant("+-5"), 0, err::kTypeMismatch},
      {Variant("&H-5"), 0, err::kTypeMismatch},
      {Variant("- 5"), -5, 0},
      {Variant::Null(), 0, err::kInvalidNull},
      {Variant(), 0, 0},
      {Variant(true), -1, 0},
      {Variant(false), 0, 0},
      {Variant(Currency{72500}), 7, 0},
  };
  for (const auto& c : cases) {
    // The string is fetched only when the Variant holds one; other rows are traced by type name
    // alone.
    SCOPED_TRACE(TypeName(c.in) + " " + (c.in.is_string() ? *c.in.get_if<std::string>() : ""));
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { (void)c.in.to_i4(); }), c.error);
    } else {
      EXPECT_EQ(c.in.to_i4(), c.expected);
    }
  }
}

TEST(VariantConversion, IntegerRangeOf16Bits) {
  // Each narrow type has its own limit: 32767 is the largest 16-bit value and 255 the largest
  // byte, so 32768 and 256 overflow instead of wrapping.
  EXPECT_EQ(Variant("32767").to_i2(), 32767);
  EXPECT_EQ(ErrorOf([] { (void)Variant("32768").to_i2(); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { (void)Variant(256).to_ui1(); }), err::kOverflow);
}

TEST(VariantConversion, BooleanRules) {
  struct Case {
    Variant in;
    bool expected;
    int error;
  };
  // Texts may be the words true and false, in any case and with blanks around them, or a number.
  // Numbers are tested against zero without rounding first: 0.25 is true, although converting it
  // to a whole number would give 0.
  const Case cases[] = {
      {Variant("True"), true, 0},
      {Variant("tRUE"), true, 0},
      {Variant("false"), false, 0},
      {Variant(" False "), false, 0},
      {Variant("0"), false, 0},
      {Variant("-1"), true, 0},
      {Variant("2"), true, 0},
      {Variant(0.0), false, 0},
      {Variant(0.25), true, 0},
      {Variant(int32_t{3}), true, 0},
      {Variant(), false, 0},
      {Variant("yes"), false, err::kTypeMismatch},
      {Variant::Null(), false, err::kInvalidNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TypeName(c.in));
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { (void)c.in.to_bool(); }), c.error);
    } else {
      EXPECT_EQ(c.in.to_bool(), c.expected);
    }
  }
}

TEST(VariantConversion, NumbersAndDatesToText) {
  EXPECT_EQ(Variant(7.25).to_string(), "7.25");
  // The sum is stored as 0.30000000000000004; rounding to fifteen significant digits gives back
  // 0.3.
  EXPECT_EQ(Variant(0.1 + 0.2).to_string(), "0.3");
  EXPECT_EQ(Variant(10.0).to_string(), "10");
  EXPECT_EQ(Variant(-0.5).to_string(), "-0.5");
  // Large and small magnitudes use a capital E, a sign and at least two exponent digits.
  EXPECT_EQ(Variant(1e20).to_string(), "1E+20");
  EXPECT_EQ(Variant(1.5e-7).to_string(), "1.5E-07");
  EXPECT_EQ(Variant(1.5e-05).to_string(), "1.5E-05");
  EXPECT_EQ(Variant(1234567890123.5).to_string(), "1234567890123.5");
  // Floats are rounded to their own, shorter precision. Written with the fifteen digits of a
  // double, 0.1f would show as 0.100000001490116.
  EXPECT_EQ(Variant(float{1.5e-05f}).to_string(), "1.5E-05");
  EXPECT_EQ(Variant(float{1234.567f}).to_string(), "1234.567");
  EXPECT_EQ(Variant(float{3.4e38f}).to_string(), "3.4E+38");
  EXPECT_EQ(Variant(float{0.1f}).to_string(), "0.1");
  // Currency holds an integer count of ten-thousandths: 72500 is 7.25, and -10000 is -1 with no
  // fraction written.
  EXPECT_EQ(Variant(Currency{72500}).to_string(), "7.25");
  EXPECT_EQ(Variant(Currency{-10000}).to_string(), "-1");
  EXPECT_EQ(Variant(true).to_string(), "True");
  EXPECT_EQ(Variant().to_string(), "");
  EXPECT_EQ(ErrorOf([] { (void)Variant::Null().to_string(); }), err::kInvalidNull);
  // The time is written only when it is not midnight.
  EXPECT_EQ(Variant(Date::FromParts(2026, 3, 15)).to_string(), "2026-03-15");
  EXPECT_EQ(Variant(Date::FromParts(2026, 3, 15, 8, 5, 9)).to_string(), "2026-03-15 08:05:09");
  // Day zero of the serial number is 1899-12-30; the dates before it have negative serials.
  EXPECT_EQ(Variant(Date::FromParts(1899, 12, 30)).to_date().serial, 0);
  EXPECT_EQ(Variant(Date::FromParts(1899, 12, 29, 6)).to_string(), "1899-12-29 06:00:00");
  // A time a hair before midnight rounds to the next calendar day, on either side of the
  // epoch (before it, the day is negative and the time a positive fraction).
  EXPECT_EQ(Variant(Date{1.9999999999}).to_string(), "1900-01-01");
  EXPECT_EQ(Variant(Date{-1.9999999999}).to_string(), "1899-12-30");
  EXPECT_EQ(Variant(Date{-2.9999999999}).to_string(), "1899-12-29");
}

TEST(VariantConversion, TextToDateAndCurrency) {
  EXPECT_EQ(Variant("2026-03-15 00:00:00").to_date(), Date::FromParts(2026, 3, 15));
  EXPECT_EQ(Variant("2026/3/5").to_date(), Date::FromParts(2026, 3, 5));
  // The fraction of a second is dropped: .123 compares equal to the whole second 23:59:59.
  EXPECT_EQ(Variant("2024-02-29T23:59:59.123").to_date(), Date::FromParts(2024, 2, 29, 23, 59, 59));
  // 2023 is no leap year, so this text names no day at all and is a type mismatch, unlike a real
  // day outside the calendar, which is an overflow.
  EXPECT_EQ(ErrorOf([] { (void)Variant("2023-02-29").to_date(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant("soon").to_date(); }), err::kTypeMismatch);
  // The scaled value is the amount times 10000, so 0.1 is held as 1000 and -12.3456 as -123456.
  EXPECT_EQ(Variant("0.1").to_currency().scaled, 1000);
  EXPECT_EQ(Variant("-12.3456").to_currency().scaled, -123456);
  EXPECT_EQ(Variant(12345.678).to_currency().scaled, 123456780);
  EXPECT_EQ(ErrorOf([] { (void)Variant(1e20).to_currency(); }), err::kOverflow);
}

TEST(VariantConversion, TextToCurrencyKeepsItsRange) {
  struct Case {
    const char* in;
    int64_t scaled;  // when error == 0
    int error;
  };
  // The limits are those of a 64-bit integer divided by 10000. A double cannot hold INT64_MAX
  // exactly, so the first rows fail if the text is converted by way of one. One ten-thousandth
  // beyond either limit must overflow, and so must fifteen nines, which fit 64 bits before scaling
  // but not after.
  const Case cases[] = {
      {"922337203685477.5807", INT64_MAX, 0},        {"-922337203685477.5808", INT64_MIN, 0},
      {" 100000000000000 ", 1000000000000000000, 0}, {"922337203685477.5808", 0, err::kOverflow},
      {"-922337203685477.5809", 0, err::kOverflow},  {"999999999999999", 0, err::kOverflow},
      {"-999999999999999.9999", 0, err::kOverflow},  {"--5", 0, err::kTypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { (void)Variant(c.in).to_currency(); }), c.error);
    } else {
      EXPECT_EQ(Variant(c.in).to_currency().scaled, c.scaled);
    }
  }
}

TEST(VariantConversion, ChangeTypeFollowsTheConversions) {
  EXPECT_EQ(ChangeType(Variant("12"), VarType::I4), Variant(int32_t{12}));
  EXPECT_EQ(ChangeType(Variant(int32_t{12}), VarType::String), Variant("12"));
  EXPECT_EQ(ChangeType(Variant("true"), VarType::Bool), Variant(true));
  // An empty Variant may become Null, but a text may not.
  EXPECT_TRUE(ChangeType(Variant(), VarType::Null).is_null());
  EXPECT_EQ(ErrorOf([] { (void)ChangeType(Variant("x"), VarType::Null); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)ChangeType(Variant("x"), VarType::Object); }), err::kTypeMismatch);
  // Null converts to none of these types, and the error says so: it is the invalid use of Null,
  // not a type mismatch.
  for (VarType to : {VarType::I2, VarType::I4, VarType::R8, VarType::Currency, VarType::Date,
                     VarType::String, VarType::Bool}) {
    SCOPED_TRACE(static_cast<int>(to));
    EXPECT_EQ(ErrorOf([&] { (void)ChangeType(Variant::Null(), to); }), err::kInvalidNull);
  }
  // The 16-bit target follows the same rules as the 32-bit one: blanks are ignored and 2.5 goes to
  // the even 2. 40000 would fit 32 bits but not 16.
  EXPECT_EQ(ChangeType(Variant(" 2.5 "), VarType::I2), Variant(int16_t{2}));
  EXPECT_EQ(ErrorOf([] { (void)ChangeType(Variant("40000"), VarType::I2); }), err::kOverflow);
}

TEST(VariantKinds, NumericAreTheNumberTypesBooleansAndBytesNotTextsDatesOrNull) {
  // The answer depends on the type held, not on whether the value could be converted: "12"
  // converts to a number and an empty Variant converts to 0, yet neither counts as numeric.
  struct Case {
    Variant v;
    bool numeric;
  } cases[] = {
      {Variant(int16_t{1}), true},
      {Variant(int32_t{-7}), true},
      {Variant(1.5f), true},
      {Variant(2.25), true},
      {Variant(Currency::FromDouble(3.5)), true},
      {Variant(true), true},
      {Variant(uint8_t{200}), true},
      {Variant("12"), false},
      {Variant(std::string()), false},
      {Variant(ParseDate("2026-03-15")), false},
      {Variant::Null(), false},
      {Variant(), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].v.is_numeric(), cases[i].numeric) << "case " << i;
}

TEST(VariantCompare, TextComparedAsNumber) {
  // The text is turned into a number before comparing, so the leading blank does not matter;
  // compared as texts, " 2" and "2" would differ.
  EXPECT_TRUE(EqualsNumber(Variant(" 2"), 2));
  EXPECT_FALSE(EqualsNumber(Variant("3"), 2));
  EXPECT_EQ(ErrorOf([] { (void)EqualsNumber(Variant(""), 2); }), err::kTypeMismatch);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Every road into a date checks the calendar (100-01-01 to 9999-12-31 23:59:59), and
// numbers from texts that do not fit their type are overflows, never wrapped values.
TEST(VariantRanges, OutOfRangeDatesAndNumbersRaiseOverflowOnEveryPath) {
  struct Case {
    const char* label;
    // Held as a function so that the conversion runs, and raises, inside ErrorOf in the loop below
    // and not while the table is being built.
    std::function<std::string()> run;  // the text of the result
    int error;                         // 0: `expected` is the result
    const char* expected;
  };
  const double nan = std::nan("");
  // Returns a function that converts `v` to a date and writes it as text. It captures `v` by value
  // because it is called after the parameter is gone.
  auto date_of = [](Variant v) { return [v] { return Variant(v.to_date()).to_string(); }; };
  // Serial 2958465 is 9999-12-31 and -657434 is 0100-01-01, so the next whole number outwards on
  // either side overflows. Before day zero the fraction still counts forward in time: -657434.5 is
  // noon of the first day. At 2958465.99999999 the time is 86399.999 seconds; rounding it up would
  // leave the calendar, so 23:59:59 is expected. The twenty-digit texts exceed even 64 bits and
  // must still be reported as overflow.
  const Case cases[] = {
      {"text 1e30 to date", date_of(Variant("1e30")), err::kOverflow, ""},
      {"double 1e30 to date", date_of(Variant(1e30)), err::kOverflow, ""},
      {"double -1e30 to date", date_of(Variant(-1e30)), err::kOverflow, ""},
      {"NaN to date", date_of(Variant(nan)), err::kOverflow, ""},
      {"largest currency to date", date_of(Variant(Currency{std::numeric_limits<int64_t>::max()})),
       err::kOverflow, ""},
      {"the day after the calendar", date_of(Variant(2958466.0)), err::kOverflow, ""},
      {"the calendar's last day", date_of(Variant(2958465.5)), 0, "9999-12-31 12:00:00"},
      {"the calendar's last second", date_of(Variant(2958465.99999999)), 0, "9999-12-31 23:59:59"},
      {"the calendar's first day", date_of(Variant(-657434.5)), 0, "0100-01-01 12:00:00"},
      {"the day before the calendar", date_of(Variant(-657435.0)), err::kOverflow, ""},
      {"a date text before the year 100", date_of(Variant("0099-12-31")), err::kOverflow, ""},
      {"the first date text", date_of(Variant("0100-01-01")), 0, "0100-01-01"},
      {"a date held outside the calendar is not formatted",
       [] { return Variant(Date{1e30}).to_string(); }, err::kOverflow, ""},
      {"ChangeType to date", [] { return ChangeType(Variant(1e30), VarType::Date).to_string(); },
       err::kOverflow, ""},
      {"a long hexadecimal text",
       [] { return Variant(Variant("&HFFFFFFFFFFFFFFFFFFFF").to_r8()).to_string(); },
       err::kOverflow, ""},
      {"a huge exponent", [] { return Variant(Variant("1e400").to_r8()).to_string(); },
       err::kOverflow, ""},
      {"a long id", [] { return Variant(Variant("99999999999").to_i4()).to_string(); },
       err::kOverflow, ""},
      {"a long id of twenty digits",
       [] { return Variant(Variant("99999999999999999999").to_i4()).to_string(); }, err::kOverflow,
       ""},
      {"an integer beyond 16 bits", [] { return Variant(Variant("32768").to_i2()).to_string(); },
       err::kOverflow, ""},
      {"a byte beyond 255", [] { return Variant(Variant("256").to_ui1()).to_string(); },
       err::kOverflow, ""},
      {"a currency text of twenty digits",
       [] { return Variant(Variant("99999999999999999999").to_currency()).to_string(); },
       err::kOverflow, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string got;
    // `got` is assigned only when the run succeeds, so it is compared only for rows without an
    // error.
    EXPECT_EQ(ErrorOf([&] { got = c.run(); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The text of a number as fifteen significant digits give it, trailing zeros of the
// fraction dropped: the rule every number is written by.
std::string FifteenDigits(double v) {
  // Negative zero also compares equal to 0 and leaves here; printf would write it as "-0".
  if (v == 0) return "0";
  // printf of the "C" locale, whatever locale the test process runs under.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Switches the locale of the calling thread only. The previous one has to be put back after
  // printing, or later code on this thread would run under the "C" locale.
  const locale_t previous = uselocale(c_locale);
  // Ample for the longest result: a sign, fifteen digits, a point and an exponent such as E-324
  // take 22 characters.
  char buf[40];
  // %G changes to exponent notation below 1E-04 and from 1E+15 upwards, the latter because the
  // precision is fifteen.
  std::snprintf(buf, sizeof buf, "%.15G", v);
  uselocale(previous);
  std::string s(buf);
  size_t e = s.find('E');
  // The exponent is split off first so that trimming zeros cannot touch it: the 0 of E+20 must
  // stay.
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp = e == std::string::npos ? "" : s.substr(e);
  // Zeros are dropped only after a decimal point; without this check 100 would shrink to 1.
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  if (!exp.empty()) {
    // Skips the E and the sign, which exp[1] supplies again below. From "E-07" this leaves "07",
    // and two digits are the least that is kept, so the text comes out unchanged.
    std::string digits = exp.substr(2);
    while (digits.size() > 2 && digits.front() == '0') digits.erase(digits.begin());
    exp = std::string("E") + exp[1] + digits;
  }
  return mant + exp;
}

TEST(VariantText, NumbersAreWrittenWithFifteenSignificantDigitsWhateverTheirMagnitude) {
  // Edge values of the rule: 0.0001 is the last power of ten written plainly and 0.00001 the first
  // with an exponent, as 1E-05; 1e15 is where large numbers change over. 5e-324 and
  // 1.7976931348623157e308 are the smallest and largest positive doubles, and several others need
  // more than fifteen digits to be told from their neighbours.
  std::vector<double> values = {0.1 + 0.2,
                                -0.81,
                                21.2 - 22.01,
                                1491.67,
                                0.0001,
                                -0.0001,
                                0.00001,
                                0.00015,
                                1e-300,
                                5e-324,
                                1e11,
                                1e11 - 0.0001,
                                99999999999.9999,
                                123456789.1234,
                                1e15,
                                1e15 + 1,
                                1e16,
                                1.7976931348623157e308,
                                2.5,
                                -2.5,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                100,
                                -100,
                                9007199254740993.0,
                                0.30000000000000004,
                                1234.56785};
  // Amounts of every scale and size, and doubles of any bits.
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 20000; ++i) {
    // The remainder lies between 0 and 1999999999999999, so k runs from -1000000000000000 to
    // 999999999999999.
    const int64_t k = static_cast<int64_t>(next() % 2000000000000000ull) - 1000000000000000ll;
    const int64_t divisor[] = {1, 10, 100, 1000, 10000};
    // The integer division by 1 to 100000 spreads the sizes, and the second division places up to
    // four decimals: 72500 divided by 10000 gives 7.25.
    values.push_back(static_cast<double>(k / static_cast<int64_t>(next() % 100000 + 1)) /
                     static_cast<double>(divisor[next() % 5]));
    const uint64_t bits = next();
    double d;
    // Copies the bit pattern into the double; reading it through a cast pointer would break the
    // aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    // Random bits can also form infinities and NaN, which have no digits to compare.
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double v : values) {
    SCOPED_TRACE(v);
    // Both roads to the text are held to the same rule, so a change to one alone shows up here.
    EXPECT_EQ(FormatNumber(v), FifteenDigits(v));
    EXPECT_EQ(Variant(v).to_string(), FifteenDigits(v));
  }
}

}  // namespace
}  // namespace orv
