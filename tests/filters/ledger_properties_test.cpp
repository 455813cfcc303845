// The ledger-setup stand-in's reader of the caller's connection property string.
#include "suite/ledger_properties.h"

#include <gtest/gtest.h>

#include "platform/runtime/error.h"
#include "support/case_names.h"

namespace {

using orvsuite::ledger::ParseProperties;
using orvsuite::ledger::PropertyValue;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each case pairs a property string with the entries ParseProperties must return, and the separate
// tests below cover key lookup through PropertyValue and the errors both functions raise. Expected
// entries are a vector of pairs, so order and key spelling count in the comparison.
struct PropertyCase {
  const char* what;
  const char* text;
  Entries expected;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const PropertyCase& c) { return os << c.what; }

class PropertyStrings : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyStrings, ParseIntoEntriesInOrder) {
  EXPECT_EQ(ParseProperties(GetParam().text), GetParam().expected) << GetParam().what;
}

// In the first case the braces keep "p=1;q=2" together as one value, " tail" after the closing
// brace is dropped, and D without an equals sign gets an empty value. A key runs up to the next
// equals sign, so in "A=1;;B=2" the second semicolon becomes part of the key ";B". An empty key at
// the start stops the reading, so the A=2 after it is lost too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyStrings,
    ::testing::Values(
        PropertyCase{"the format's own example",
                     "A=1; B = x y ;C={p=1;q=2} tail;D",
                     {{"A", "1"}, {"B", "x y"}, {"C", "p=1;q=2"}, {"D", ""}}},
        PropertyCase{"empty string", "", {}},
        PropertyCase{"a leading equals sign ends the string", "=1;A=2", {}},
        PropertyCase{"a trailing separator", "A=1;", {{"A", "1"}}},
        PropertyCase{"an empty entry joins the next key", "A=1;;B=2", {{"A", "1"}, {";B", "2"}}},
        PropertyCase{"braces with spaces around", "A = {x}", {{"A", "x"}}},
        PropertyCase{"empty braces", "A={}", {{"A", ""}}},
        PropertyCase{"an open brace takes the rest", "A={x;B=2", {{"A", "x;B=2"}}},
        PropertyCase{"later equals signs belong to the value", "A=b=c", {{"A", "b=c"}}},
        PropertyCase{
            "a brace-quoted connection string",
            "ConnectString={Driver=SQLite3;Database=/tmp/x.db};Language=CHS",
            {{"ConnectString", "Driver=SQLite3;Database=/tmp/x.db"}, {"Language", "CHS"}}}),
    orvtest::CaseName());

// The value comes back without its braces but with the semicolon and equals signs inside them
// intact.
TEST(PropertyStringReading, FindsAKeyInAnyCase) {
  EXPECT_EQ(
      PropertyValue("ConnectString={Driver=SQLite3;Database=/d};Language=CHS", "connectstring"),
      "Driver=SQLite3;Database=/d");
}

// The error text must name the missing key without quoting the string, because the string can
// carry a password.
TEST(PropertyStringReading, AMissingKeyIsNamedButTheStringIsNot) {
  try {
    PropertyValue("Password=secret;Language=CHS", "ConnectString");
    FAIL();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kInvalidCall);
    EXPECT_NE(e.description().find("ConnectString"), std::string::npos);
    EXPECT_EQ(e.description().find("secret"), std::string::npos);
  }
}

// Keys are compared without regard to case, so "a" repeats "A" and raises an error instead of
// replacing the first value.
TEST(PropertyStringReading, ADuplicateKeyInAnyCaseRaises457) {
  try {
    ParseProperties("A=1;a=2");
    FAIL();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kDuplicateKey);
  }
}

}  // namespace
