// Value checks and conversions, text utilities and localised messages with arguments.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Globals/ValueChecks.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace {

using orv::Variant;
using orvtest::CaughtError;

// Error numbers expected from CheckVariant, cast to the signed type that ComError::number() is
// compared in.
constexpr int32_t kErrValueRequired = static_cast<int32_t>(0x80044043u);
constexpr int32_t kErrInvalidValue = static_cast<int32_t>(0x80044044u);
constexpr int32_t kErrOverflow = static_cast<int32_t>(0x80044045u);
constexpr int32_t kErrValueTooLong = static_cast<int32_t>(0x80044046u);

// CheckVariant works in place: after success the argument holds the converted value or Null, and
// after failure the error names the variable. Conversion comes before the length check, so the
// number 12345 turned into a text counts as five characters and breaks a limit of 4.
TEST(CheckVariant, ConvertsChecksOrRaisesWithTheVariablesName) {
  struct Case {
    const char* what;
    Variant value;
    // The wanted variant type code: 2 is a 16-bit integer, 3 a 32-bit integer, 7 a date, 8 a text
    // and 8209 a byte array (0x2000 + 17).
    int32_t var_type;
    // 0 means no limit. Texts are counted in characters and byte arrays in bytes; a value that
    // stays a number ignores the limit, so 12345 passes with a limit of 1.
    int32_t max_length;
    // When false, Empty, an empty text and an empty byte array all become Null; when true, an
    // empty text or Null is an error.
    bool required;
    int32_t error;       // 0: passes
    Variant expected;    // the value afterwards (when it passes)
    const char* suffix;  // what follows "Variable ='FName'" in the description
  };
  const Variant::Bytes three = {1, 2, 3};
  // The Chinese text has four characters but twelve bytes in UTF-8, so it passes a limit of 4 only
  // if characters are counted. Just the too-long errors add the value to the description, with the
  // bytes of an array put in as they are.
  const Case cases[] = {
      {"a number text becomes a 32-bit number", Variant("123"), 3, 0, true, 0,
       Variant(int32_t{123}), ""},
      {"a text that is no number", Variant("12x"), 3, 0, true, kErrInvalidValue, {}, ""},
      {"a number too big for 16 bits", Variant(int32_t{70000}), 2, 0, true, kErrOverflow, {}, ""},
      {"an empty text not required becomes Null", Variant(""), 8, 10, false, 0, Variant::Null(),
       ""},
      {"an empty text required", Variant(""), 8, 10, true, kErrValueRequired, {}, ""},
      {"Empty not required becomes Null", Variant(), 3, 0, false, 0, Variant::Null(), ""},
      {"Null required", Variant::Null(), 8, 0, true, kErrValueRequired, {}, ""},
      {"a text of 11 with a limit of 10",
       Variant("abcdefghijk"),
       8,
       10,
       true,
       kErrValueTooLong,
       {},
       " Value = abcdefghijk"},
      {"a text of 11 without a limit", Variant("abcdefghijk"), 8, 0, true, 0,
       Variant("abcdefghijk"), ""},
      {"a text of 10 with a limit of 10", Variant("abcdefghij"), 8, 10, true, 0,
       Variant("abcdefghij"), ""},
      {"characters, not bytes, count", Variant("工资项目"), 8, 4, true, 0, Variant("工资项目"), ""},
      {"a number with a limit of 1", Variant(int32_t{12345}), 3, 1, true, 0,
       Variant(int32_t{12345}), ""},
      {"a number becomes a text and then counts",
       Variant(int32_t{12345}),
       8,
       4,
       true,
       kErrValueTooLong,
       {},
       " Value = 12345"},
      {"a byte array within its limit", Variant(three), 8209, 3, true, 0, Variant(three), ""},
      {"a byte array over its limit",
       Variant(three),
       8209,
       2,
       true,
       kErrValueTooLong,
       {},
       " Value = \x01\x02\x03"},
      {"an empty byte array not required", Variant(Variant::Bytes{}), 8209, 0, false, 0,
       Variant::Null(), ""},
      {"a date text becomes a date", Variant("2026-03-01"), 7, 0, true, 0,
       Variant(orv::Date::FromParts(2026, 3, 1)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case works on a copy, because the call overwrites its argument and the table is const.
    Variant value = c.value;
    const orv::ComError e = CaughtError(
        [&] { Globals::CheckVariant("FName", value, c.var_type, c.max_length, c.required); });
    EXPECT_EQ(e.number(), c.error);
    if (c.error == 0) {
      EXPECT_EQ(value, c.expected);
    } else {
      EXPECT_EQ(e.source(), "ORVGL.Globals.CheckVariant");
      EXPECT_EQ(e.description(), std::string("Variable ='FName'") + c.suffix);
    }
  }
}

// The change to Null belongs to acceptance alone: after the error the caller still holds the empty
// text it passed in.
TEST(CheckVariant, ARequiredEmptyValueIsLeftAsItWas) {
  Variant value("");
  EXPECT_EQ(CaughtError([&] { Globals::CheckVariant("x", value, 8, 0, true); }).number(),
            kErrValueRequired);
  EXPECT_EQ(value, Variant(""));
}

// The variable's name decides what is shown: for 'Password' the description has *** where another
// name would show the value. The text has 15 characters, so the limit of 4 forces the one error
// that quotes values.
TEST(CheckVariant, APasswordTooLongIsNotShown) {
  Variant value("s3cret-but-long");
  const orv::ComError e =
      CaughtError([&] { Globals::CheckVariant("Password", value, 8, 4, true); });
  EXPECT_EQ(e.number(), kErrValueTooLong);
  EXPECT_EQ(e.description(), "Variable ='Password' Value = ***");
}

TEST(VarTypeOfAdoType, MapsEveryListedCodeAndNothingElse) {
  // Pairs of an ADO field type and its variant type. The big integer and the decimal types (20,
  // 14, 131) map to 8, a text, and 133 to 135 map to 7, a date. A code without an entry gives 0
  // and raises nothing, which the last six pairs check.
  const std::vector<std::pair<int32_t, int16_t>> table = {
      {2, 2},      {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},      {133, 7},
      {134, 7},    {135, 7}, {11, 11}, {14, 8},  {20, 8},  {129, 8},    {130, 8},
      {131, 8},    {200, 8}, {201, 8}, {202, 8}, {16, 17}, {128, 8209}, {204, 8209},
      {205, 8209}, {17, 0},  {72, 0},  {203, 0}, {0, 0},   {-1, 0},     {8, 0}};
  for (const auto& [ado, expected] : table) {
    SCOPED_TRACE(ado);
    EXPECT_EQ(Globals::VarTypeOfAdoType(ado), expected);
  }
}

TEST(IsInexactDouble, ValuesThatSurviveTheirTextAreExact) {
  struct Case {
    double value;
    bool inexact;
  };
  // The cases agree with a text of 15 significant digits. 1/3 becomes 0.333333333333333, which
  // reads back as another double, while 0.1 returns to the same one. 123456789012345 has 15 digits
  // and survives; 1234567890123456 has 16 and does not. Size alone is no reason, as 1e300 shows.
  const Case cases[] = {{0.5, false},
                        {1.0 / 3.0, true},
                        {0, false},
                        {-2.25, false},
                        {123456789012345.0, false},
                        {0.1, false},
                        {2.0 / 3.0, true},
                        {1e300, false},
                        {1234567890123456.0, true},
                        {12345678901234567.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Globals::IsInexactDouble(c.value), c.inexact);
  }
}

// Takes the raw fixed-point value in ten-thousandths, so 25000 is 2.5.
orv::Currency Money(int64_t scaled) { return orv::Currency{scaled}; }

TEST(RoundMoney, RoundsTheFixedPointValueHalvesToEven) {
  struct Case {
    int64_t scaled;  // amount * 10000
    int16_t digits;
    int64_t expected;
  };
  // Rounding to 0 digits works in units of 10000: 25000 is 2.5 units and goes to the even 2, 35000
  // is 3.5 and goes to 4, and 5001 is just past the half and goes up to 1. With 2 digits the unit
  // is 100, so 11250 is 112.5 units and becomes 11200. From 4 digits on nothing is left to round,
  // and even the smallest int64_t comes back unchanged.
  const Case cases[] = {
      {25000, 0, 20000},
      {35000, 0, 40000},
      {11250, 2, 11200},
      {11350, 2, 11400},
      {11251, 2, 11300},
      {-25000, 0, -20000},
      {-35000, 0, -40000},
      {-11250, 2, -11200},
      {12345, 3, 12340},
      {12355, 3, 12360},
      {12345, 4, 12345},
      {12345, 9, 12345},
      {4999, 0, 0},
      {5000, 0, 0},
      {15000, 0, 20000},
      {5001, 0, 10000},
      {-5000, 1, -5000},
      {0, 0, 0},
      {std::numeric_limits<int64_t>::min(), 4, std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scaled) + " to " + std::to_string(c.digits));
    EXPECT_EQ(Globals::RoundMoney(Money(c.scaled), c.digits).scaled, c.expected);
  }
  EXPECT_EQ(CaughtError([] { Globals::RoundMoney(Money(100), -1); }).number(),
            orv::err::kInvalidCall);
  // The largest value ends in 5807, more than half of 10000, so it would round up past the int64_t
  // range; the smallest ends in 5808 and would leave the range downwards. Both must raise an error
  // and not wrap around.
  EXPECT_EQ(CaughtError([] {
              Globals::RoundMoney(Money(std::numeric_limits<int64_t>::max()), 0);
            }).number(),
            orv::err::kOverflow);
  EXPECT_EQ(CaughtError([] {
              Globals::RoundMoney(Money(std::numeric_limits<int64_t>::min()), 0);
            }).number(),
            orv::err::kOverflow);
  // A half right next to the limit: this value ends in 5805, and in units of 10 the even neighbour
  // ends in 5800, which is the minimum plus 8. The other neighbour, ending in 5810, would not fit.
  EXPECT_EQ(Globals::RoundMoney(Money(std::numeric_limits<int64_t>::min() + 3), 3).scaled,
            std::numeric_limits<int64_t>::min() + 8);
}

// The split is at the last dot, so a qualifier may contain dots itself. The second argument is
// written even when there is no dot: the second call clears what the first one left, and no stale
// qualifier is carried on.
TEST(TextUtilities, SplitEscapeAndCodeChecks) {
  std::string qualifier = "old";
  EXPECT_EQ(Globals::SplitQualifiedName("dbo.t_PA_Item.FName", qualifier), "FName");
  EXPECT_EQ(qualifier, "dbo.t_PA_Item");
  EXPECT_EQ(Globals::SplitQualifiedName("FName", qualifier), "FName");
  EXPECT_EQ(qualifier, "");
  EXPECT_EQ(Globals::SplitQualifiedName("t.", qualifier), "");
  EXPECT_EQ(qualifier, "t");
  EXPECT_EQ(Globals::SplitQualifiedName(".x", qualifier), "x");
  EXPECT_EQ(qualifier, "");

  // Apostrophes are doubled as SQL text literals need it, without regard to pairs already present:
  // two become four. Escaping a text twice therefore changes it twice.
  EXPECT_EQ(Globals::EscapeApostrophes("O'Brien's"), "O''Brien''s");
  EXPECT_EQ(Globals::EscapeApostrophes("''"), "''''");
  EXPECT_EQ(Globals::EscapeApostrophes("张三"), "张三");
  EXPECT_EQ(Globals::EscapeApostrophes(""), "");

  struct Code {
    const char* text;
    int32_t max_length;
    bool joiners;
    bool valid;
  };
  // A max_length of 0 means no limit, and joiners admits _ and - but not a dot. The empty text is
  // valid, so a mandatory code needs a separate check. The newline in "A\n" must be refused,
  // although it comes last, where a pattern ending in $ can overlook it.
  const Code codes[] = {
      {"", 5, false, true},       {"AB12", 0, false, true},  {"AB12", 4, false, true},
      {"AB123", 4, false, false}, {"Ab12", 0, false, false}, {"AB 12", 0, false, false},
      {"AB_12", 0, false, false}, {"AB_12", 0, true, true},  {"AB-12", 0, true, true},
      {"AB.12", 0, true, false},  {"工资", 0, true, false},  {"A\n", 0, true, false},
  };
  for (const Code& c : codes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Globals::IsValidCodeText(c.text, c.max_length, c.joiners), c.valid);
  }
}

// %1 and %2 are one-based positions in the argument list, and each Variant goes in as text. %%
// stands for one percent sign, so %1%% with 2.5 gives 2.5%.
TEST(FormatLangString, FillsTheArgumentsIntoTheMessage) {
  EXPECT_EQ(
      Globals::FormatLangString("CHS", "第%1期 %2 人", {Variant(int32_t{11}), Variant("张三")}),
      "第11期 张三 人");
  // The language code also works in lower case, and a message without placeholders takes an empty
  // list.
  EXPECT_EQ(Globals::FormatLangString("chs", "无参数", {}), "无参数");
  EXPECT_EQ(Globals::FormatLangString("CHS", "%1%%", {Variant(2.5)}), "2.5%");
}

}  // namespace
