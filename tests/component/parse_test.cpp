// The connection property string parser.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "connection/CParse.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace ORVPAIns {
namespace {

using orvtest::ErrorOf;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Stored values, in order, must match the expected entries, and each expected key must
// find its own value.
void ExpectEntries(const CParse& p, const Entries& expected) {
  ASSERT_NE(p.properties(), nullptr);
  ASSERT_EQ(p.properties()->Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(p.properties()->Item(static_cast<int32_t>(i + 1)).to_string(), expected[i].second)
        << "position " << i + 1;
    EXPECT_EQ(p.GetProperty(expected[i].first), expected[i].second) << "key " << expected[i].first;
  }
}

TEST(PropertyString, FormatCasesAsOneTable) {
  struct Case {
    const char* input;
    Entries entries;
    int error;                         // error of ParseString, 0 for none
    std::vector<const char*> missing;  // keys whose read raises 5
  };
  const Case cases[] = {
      {"A=1; B = x y ;C={p=1;q=2} tail;D",
       {{"A", "1"}, {"B", "x y"}, {"C", "p=1;q=2"}, {"D", ""}},
       0,
       {"tail"}},
      {"", {}, 0, {"A"}},
      {"=1;A=2", {}, 0, {"A"}},
      {"A=1;", {{"A", "1"}}, 0, {}},
      {"A=1", {{"A", "1"}}, 0, {}},
      {"A=1;;B=2", {{"A", "1"}, {";B", "2"}}, 0, {"B"}},
      {"A = {x}", {{"A", "x"}}, 0, {}},
      {"A={}", {{"A", ""}}, 0, {}},
      {"A={x;B=2", {{"A", "x;B=2"}}, 0, {"B"}},
      {"A=1;a=2", {{"A", "1"}}, orv::err::kDuplicateKey, {}},
      {"Key=1;B=2;kEY=3;C=4", {{"Key", "1"}, {"B", "2"}}, orv::err::kDuplicateKey, {"C"}},
      {"Language=chs", {{"LANGUAGE", "chs"}}, 0, {}},
      // Only the first "=" separates key and value.
      {"ConnectString=Driver=SQLite3;Database=/x",
       {{"ConnectString", "Driver=SQLite3"}, {"Database", "/x"}},
       0,
       {}},
      // Braces keep ";" and "=" inside the value; text after "}" up to ";" is dropped.
      {"ConnectString={Driver=SQLite3;Database=/x} junk ; Language = EN ",
       {{"ConnectString", "Driver=SQLite3;Database=/x"}, {"Language", "EN"}},
       0,
       {}},
      // An entry without "=" merges into the next key.
      {"A;B=1", {{"A;B", "1"}}, 0, {"A", "B"}},
      // A last entry without "=" is a key with an empty value.
      {"A=1;Flag", {{"A", "1"}, {"Flag", ""}}, 0, {}},
      // Trimming removes spaces only: tabs stay in keys and values.
      {"\tA=1\t;B= {\ty } ", {{"\tA", "1\t"}, {"B", "\ty"}}, 0, {"A"}},
      // An empty key ends parsing; the rest is ignored.
      {"A=1; =2;B=3", {{"A", "1"}}, 0, {"B"}},
      // Spaces before "{" are trimmed before the brace test.
      {"A=  {v=1} ;B=2", {{"A", "v=1"}, {"B", "2"}}, 0, {}},
      // "{" only opens a brace value at the start of the value.
      {"A=x{y;z}", {{"A", "x{y"}, {"z}", ""}}, 0, {}},
      // Non-ASCII text passes unchanged.
      {"名称=工资;B=社保", {{"名称", "工资"}, {"B", "社保"}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CParse p;
    bool returned = false;
    EXPECT_EQ(ErrorOf([&] { returned = p.ParseString(c.input); }), c.error);
    if (c.error == 0) {
      EXPECT_TRUE(returned);
    }
    EXPECT_EQ(p.PropsString(), c.input);
    ExpectEntries(p, c.entries);
    // The host and the data layer read property strings with their own routine: it must
    // read every string as the parser does.
    const auto shared = orv::ado::connstr::ReadPropertyString(c.input);
    const auto stored = static_cast<size_t>(p.properties()->Count());
    ASSERT_GE(shared.size(), stored);
    if (c.error == 0) {
      EXPECT_EQ(shared.size(), stored);
    }
    for (size_t i = 0; i < stored; ++i) {
      EXPECT_EQ(shared[i].value, p.properties()->Item(static_cast<int32_t>(i + 1)).to_string());
      EXPECT_EQ(p.GetProperty(shared[i].key), shared[i].value);
    }
    for (const char* key : c.missing) {
      SCOPED_TRACE(key);
      EXPECT_EQ(ErrorOf([&] { p.GetProperty(key); }), orv::err::kInvalidCall);
    }
  }
}

TEST(PropertyString, NamedPropertiesReadTheirKeys) {
  CParse p;
  p.ParseString(
      "ConnectString={Driver=SQLite3;Database=/tmp/a.db};DBMS Name=SQLite;DBMS Version=3;"
      "Language=cht;UserName=张三;UserID= 42 ;IP=10.0.0.1;MachineName=PC-01;AcctType=gy");
  EXPECT_EQ(p.ConStr(), "Driver=SQLite3;Database=/tmp/a.db");
  EXPECT_EQ(p.ConDBMSName(), "SQLite");
  EXPECT_EQ(p.ConDBMSVersion(), "3");
  EXPECT_EQ(p.LanguageID(), "cht");
  EXPECT_EQ(p.UserName(), "张三");
  EXPECT_EQ(p.UserID(), 42);
  EXPECT_EQ(p.ClientIP(), "10.0.0.1");
  EXPECT_EQ(p.ClientName(), "PC-01");
  EXPECT_TRUE(p.IsIndustry());
}

TEST(PropertyString, UserIdAndIndustryConversions) {
  struct Case {
    const char* user_id;
    int error;
    int32_t value;
  };
  const Case cases[] = {{"7", 0, 7},
                        {"abc", orv::err::kTypeMismatch, 0},
                        {"", orv::err::kTypeMismatch, 0},
                        {"2.5", 0, 2},  // halves round to even
                        {"99999999999", orv::err::kOverflow, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_id);
    CParse p;
    p.ParseString(std::string("UserID=") + c.user_id);
    int32_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = p.UserID(); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(got, c.value);
    }
  }
  struct Acct {
    const char* dsn;
    int error;
    bool industry;
  };
  const Acct accts[] = {{"AcctType=GY", 0, true},   {"accttype=gY", 0, true},
                        {"AcctType=GYX", 0, false}, {"AcctType= GY ", 0, true},
                        {"AcctType=", 0, false},    {"A=1", orv::err::kInvalidCall, false}};
  for (const auto& a : accts) {
    SCOPED_TRACE(a.dsn);
    CParse p;
    p.ParseString(a.dsn);
    bool got = false;
    EXPECT_EQ(ErrorOf([&] { got = p.IsIndustry(); }), a.error);
    EXPECT_EQ(got, a.industry);
  }
}

TEST(PropertyString, MissingPropertiesRaiseFive) {
  CParse p;
  p.ParseString("A=1");
  const std::vector<std::function<void()>> reads = {
      [&] { p.LanguageID(); },     [&] { p.ConStr(); },    [&] { p.ConDBMSName(); },
      [&] { p.ConDBMSVersion(); }, [&] { p.UserName(); },  [&] { p.UserID(); },
      [&] { p.ClientIP(); },       [&] { p.ClientName(); }};
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ErrorOf(reads[i]), orv::err::kInvalidCall);
  }
}

TEST(PropertyString, ReadsBeforeAnyParseRaiseObjectNotSet) {
  CParse p;
  EXPECT_EQ(p.PropsString(), "");
  EXPECT_EQ(ErrorOf([&] { p.GetProperty("A"); }), orv::err::kObjectNotSet);
}

TEST(PropertyString, LaterParseDiscardsEarlierProperties) {
  CParse p;
  p.ParseString("A=1;B=2");
  p.ParseString("C=3");
  EXPECT_EQ(p.PropsString(), "C=3");
  EXPECT_EQ(ErrorOf([&] { p.GetProperty("A"); }), orv::err::kInvalidCall);
  EXPECT_EQ(p.GetProperty("c"), "3");
  // After a failed parse the next one still starts from an empty collection.
  EXPECT_EQ(ErrorOf([&] { p.ParseString("X=1;x=2"); }), orv::err::kDuplicateKey);
  p.ParseString("x=5");
  EXPECT_EQ(p.GetProperty("X"), "5");
}

TEST(PropertyString, LateBoundMembersAnswerByName) {
  auto p = std::make_shared<CParse>();
  EXPECT_TRUE(p->call("ParseString", {orv::Variant("Language=EN;UserID=3")}).to_bool());
  EXPECT_EQ(p->get("languageid").to_string(), "EN");
  EXPECT_EQ(p->get("UserID"), orv::Variant(int32_t{3}));
  EXPECT_EQ(p->call("GetProperty", {orv::Variant("LANGUAGE")}).to_string(), "EN");
  EXPECT_EQ(orv::TypeName(orv::Variant(orv::ObjectRef(p))), "CParse");
}

}  // namespace
}  // namespace ORVPAIns
