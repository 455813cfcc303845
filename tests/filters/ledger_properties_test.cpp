// The ledger-setup stand-in's reader of the caller's connection property string.
#include "suite/ledger_properties.h"

#include <gtest/gtest.h>

#include "platform/runtime/error.h"

namespace {

using orvsuite::ledger::ParseProperties;
using orvsuite::ledger::PropertyValue;
using Entries = std::vector<std::pair<std::string, std::string>>;

struct PropertyCase {
  const char* text;
  Entries expected;
};

class PropertyStrings : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyStrings, ParseIntoEntriesInOrder) {
  EXPECT_EQ(ParseProperties(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyStrings,
    ::testing::Values(PropertyCase{"A=1; B = x y ;C={p=1;q=2} tail;D",
                                   {{"A", "1"}, {"B", "x y"}, {"C", "p=1;q=2"}, {"D", ""}}},
                      PropertyCase{"", {}}, PropertyCase{"=1;A=2", {}},
                      PropertyCase{"A=1;", {{"A", "1"}}},
                      PropertyCase{"A=1;;B=2", {{"A", "1"}, {";B", "2"}}},
                      PropertyCase{"A = {x}", {{"A", "x"}}}, PropertyCase{"A={}", {{"A", ""}}},
                      PropertyCase{"A={x;B=2", {{"A", "x;B=2"}}},
                      PropertyCase{"A=b=c", {{"A", "b=c"}}},
                      PropertyCase{"ConnectString={Driver=SQLite3;Database=/tmp/x.db};Language=CHS",
                                   {{"ConnectString", "Driver=SQLite3;Database=/tmp/x.db"},
                                    {"Language", "CHS"}}}));

TEST(PropertyStringReading, FindsAKeyInAnyCase) {
  EXPECT_EQ(
      PropertyValue("ConnectString={Driver=SQLite3;Database=/d};Language=CHS", "connectstring"),
      "Driver=SQLite3;Database=/d");
}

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

TEST(PropertyStringReading, ADuplicateKeyInAnyCaseRaises457) {
  try {
    ParseProperties("A=1;a=2");
    FAIL();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kDuplicateKey);
  }
}

}  // namespace
