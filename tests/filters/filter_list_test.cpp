// Listing and reading import filter schemes against a scripted ledger-setup service.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "filters/fake_ledger.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace {

using filters_test::Blob;
using filters_test::Install;
using filters_test::LedgerScript;
using filters_test::Script;
using filters_test::TestDsn;
using ORVPAIns::clsPaInfo;
using orvtest::ErrorOf;

// Picks the scheme name, the third argument, out of each recorded GetPageFormat call, in call
// order. The log grows until Install() resets the script, so a test that lists twice gets the
// names of both runs.
std::vector<std::string> PageFormatNames() {
  std::vector<std::string> names;
  for (const auto& call : Script().calls) {
    if (call.method == "GetPageFormat") names.push_back(call.args[2].to_string());
  }
  return names;
}

class FilterList : public ::testing::Test {
 protected:
  // Install() both resets the script and registers the double again, so a test may change any
  // answer, or even unregister the class, without affecting the next one.
  void SetUp() override { Install(); }
  // Runs one listing inside an object context of its own and notes whether the call voted. The
  // vote must be read while `scope` is alive. When the listing raises, that line is skipped and
  // `voted_` keeps its earlier value.
  std::string List(int32_t type, const std::string& filter_type = "PaDataInsImportLdg") {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    auto info = std::make_shared<clsPaInfo>();
    std::string out = info->GetInsImpFilterList(TestDsn(), filter_type, type);
    voted_ = scope.context().completed();
    return out;
  }
  bool voted_ = false;
};

// `list` is a Variant rather than a string so that cases can also script Null and a plain number.
struct NameListCase {
  const char* what;
  orv::Variant list;
  int32_t type;
  std::string expected;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const NameListCase& c) { return os << c.what; }

class NameListAnswers : public FilterList, public ::testing::WithParamInterface<NameListCase> {};

TEST_P(NameListAnswers, GiveTheTrimmedListWithoutOneTrailingSeparator) {
  Script().name_list = GetParam().list;
  EXPECT_EQ(List(GetParam().type), GetParam().expected) << GetParam().what;
  // For type 0 and below the names come back without any scheme being read. The "Null list while
  // filtering" and blank cases have positive types, so this check does not apply to them.
  if (GetParam().type <= 0) {
    EXPECT_TRUE(PageFormatNames().empty()) << "no scheme is read when not filtering";
  }
}

// Trimming has to come before the cut: " A||B|| " becomes "A||B||" and then "A||B", while cutting
// first would miss the separator hidden by the last space. Just one separator goes, so "A||||"
// keeps "A||".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameListAnswers,
    ::testing::Values(NameListCase{"spaces and a trailing separator", " A||B|| ", 0, "A||B"},
                      NameListCase{"negative type behaves as 0", " A||B|| ", -1, "A||B"},
                      NameListCase{"most negative type", "A||B||", INT32_MIN, "A||B"},
                      NameListCase{"only one trailing separator is cut", "A||||", 0, "A||"},
                      NameListCase{"inner spaces stay", "A || B", 0, "A || B"},
                      NameListCase{"a lone separator", "||", 0, ""},
                      NameListCase{"Null list", orv::Variant::Null(), 0, ""},
                      NameListCase{"Null list while filtering", orv::Variant::Null(), 2, ""},
                      NameListCase{"empty list while filtering", "", 2, ""},
                      NameListCase{"blank list while filtering", "    ", 3, ""},
                      NameListCase{"a number as the list", 12, 0, "12"}),
    orvtest::CaseName());

// Follows the two steps of a listing: the service is called once with the property string and
// filter type, then the object it returns is asked for "SettingNameList" through its default
// member.
TEST_F(FilterList, AsksTheListForItsSettingNameListThroughTheDefaultMember) {
  Script().name_list = "A";
  EXPECT_EQ(List(0, "OtherType"), "A");
  ASSERT_EQ(Script().calls.size(), 1u);
  EXPECT_EQ(Script().calls[0].method, "GetSettingNameList");
  EXPECT_EQ(Script().calls[0].args[0].to_string(), TestDsn());
  EXPECT_EQ(Script().calls[0].args[1].to_string(), "OtherType");
  EXPECT_EQ(Script().default_member_keys, std::vector<std::string>{"SettingNameList"});
  EXPECT_TRUE(voted_);
}

// Covers an object reference to nothing, an Empty value and a plain text. Even the text "A||B"
// gives an empty list, because names are taken only from an object's default member.
TEST_F(FilterList, NoAnswerGivesAnEmptyListForEveryType) {
  Script().list_is_object = false;
  for (const orv::Variant& answer :
       {orv::Variant(orv::ObjectRef()), orv::Variant(), orv::Variant("A||B")}) {
    Script().raw_list_answer = answer;
    for (int32_t type : {-1, 0, 2}) EXPECT_EQ(List(type), "") << orv::TypeName(answer);
  }
}

// For type 2, A matches, B holds 3, C has no importType and D matches despite the space before its
// number. The trailing separator must not yield a fifth, empty name, since the script has no blob
// for it and reading it would raise.
TEST_F(FilterList, FilteringKeepsTheSchemesOfThatImportTypeInListOrder) {
  Script().name_list = "A||B||C||D||";
  Script().blobs = {{"A", Blob("importType~2|x~y")},
                    {"B", Blob("importType~3")},
                    {"C", Blob("other~2")},
                    {"D", Blob("x~1|importType~ 2")}};
  EXPECT_EQ(List(2), "A||D");
  // Checked before the next listings, which would add their own reads to the same call log.
  EXPECT_EQ(PageFormatNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(List(3), "B");
  EXPECT_EQ(List(4), "");
}

struct ImportTypeCase {
  const char* what;
  std::string blob;
  int32_t type;
  bool listed;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const ImportTypeCase& c) { return os << c.what; }

class ImportTypeMatching : public FilterList,
                           public ::testing::WithParamInterface<ImportTypeCase> {};

// Uses a single scheme "S", so the result is either its name or an empty text.
TEST_P(ImportTypeMatching, ComparesTheSavedImportTypeAsANumber) {
  Script().name_list = "S";
  Script().blobs = {{"S", GetParam().blob}};
  EXPECT_EQ(List(GetParam().type), GetParam().listed ? "S" : "") << GetParam().what;
}

// A numeric comparison lets " 2 " and "2.0" match type 2. With "importType~3|importType~2" the
// second record replaces the first, giving 2. A missing importType counts as 0, which no filtering
// type can equal, because type 0 does not filter at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTypeMatching,
    ::testing::Values(ImportTypeCase{"same number", Blob("importType~2"), 2, true},
                      ImportTypeCase{"leading space", Blob("importType~ 2"), 2, true},
                      ImportTypeCase{"spaces both sides", Blob("importType~ 2 "), 2, true},
                      ImportTypeCase{"key with spaces", Blob(" importType ~2"), 2, true},
                      ImportTypeCase{"key in another case", Blob("IMPORTTYPE~2"), 2, true},
                      ImportTypeCase{"decimal form", Blob("importType~2.0"), 2, true},
                      ImportTypeCase{"other number", Blob("importType~3"), 2, false},
                      ImportTypeCase{"later record wins", Blob("importType~3|importType~2"), 2,
                                     true},
                      ImportTypeCase{"no importType counts as 0", Blob("a~2"), 2, false},
                      ImportTypeCase{"empty blob counts as 0", "", 1, false}),
    orvtest::CaseName());

// The list splits into "A ", " B", "" and "C", and each piece is looked up with its spaces intact.
// The first three match type 1.
TEST_F(FilterList, PiecesAreReadByTheirNamesUnchangedEmptyOnesIncluded) {
  Script().name_list = "A || B||||C";
  Script().blobs = {{"A ", Blob("importType~1")},
                    {" B", Blob("importType~1")},
                    {"", Blob("importType~1")},
                    {"C", Blob("importType~2")}};
  // The ending separator stands before the matching empty name: "A ", " B" and "" joined by "||"
  // give "A || B||". The result is therefore not cut a second time after filtering.
  EXPECT_EQ(List(1), "A || B||");
  EXPECT_EQ(PageFormatNames(), (std::vector<std::string>{"A ", " B", "", "C"}));
  for (const auto& call : Script().calls) {
    if (call.method != "GetPageFormat") continue;
    EXPECT_EQ(call.args[0].to_string(), TestDsn());
    EXPECT_EQ(call.args[1].to_string(), "PaDataInsImportLdg");
  }
}

struct ListErrorCase {
  const char* what;
  std::string blob;
  int32_t error;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const ListErrorCase& c) { return os << c.what; }

class ListErrors : public FilterList, public ::testing::WithParamInterface<ListErrorCase> {};

// "Good" matches and comes first, so an error from "Bad" shows that the whole listing fails
// instead of returning the names found so far.
TEST_P(ListErrors, EndTheListing) {
  Script().name_list = "Good||Bad";
  Script().blobs = {{"Good", Blob("importType~2")}, {"Bad", GetParam().blob}};
  EXPECT_EQ(ErrorOf([&] { List(2); }), GetParam().error) << GetParam().what;
  EXPECT_EQ(List(0), "Good||Bad") << "listing without a type reads no scheme";
}

// Each record needs a "~", and an empty record has none, which is why a trailing or doubled "|"
// fails even when importType~2 is present. A present but empty importType is a type mismatch,
// unlike a missing one, which counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListErrors,
    ::testing::Values(
        ListErrorCase{"record without value separator", Blob("importType~2|broken"),
                      orv::err::kSubscriptRange},
        ListErrorCase{"blob ending with the record separator", Blob("importType~2|"),
                      orv::err::kSubscriptRange},
        ListErrorCase{"two record separators in a row", Blob("a~1||importType~2"),
                      orv::err::kSubscriptRange},
        ListErrorCase{"importType not a number", Blob("importType~two"), orv::err::kTypeMismatch},
        ListErrorCase{"empty importType", Blob("importType~"), orv::err::kTypeMismatch}),
    orvtest::CaseName());

// No blob is scripted for "Gone", so the double answers GetPageFormat with an empty object
// reference.
TEST_F(FilterList, AMissingSchemeEndsTheFilteredListingWithObjectNotSet) {
  Script().name_list = "Gone";
  EXPECT_EQ(ErrorOf([&] { List(2); }), orv::err::kObjectNotSet);
}

TEST_F(FilterList, ServiceFailuresReachTheCaller) {
  Script().name_list = "A";
  Script().fail_with = orv::err::kErrNotFound;
  EXPECT_EQ(ErrorOf([&] { List(0); }), orv::err::kErrNotFound);
  // With the class unregistered the service object cannot be created, so the scripted failure,
  // still set, is never reached and the error changes.
  orv::UnregisterClass("ORVBase.LedgerSetup");
  EXPECT_EQ(ErrorOf([&] { List(0); }), orv::err::kCantCreate);
}

// Opens its own scope instead of using List(), whose `voted_` is not updated when the call raises.
TEST_F(FilterList, ABadPropertyStringFailsBeforeTheServiceIsAsked) {
  Script().name_list = "A";
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(
      ErrorOf([&] { info->GetInsImpFilterList("ConnectString=x;DBMS Name=SQLite;", "T", 0); }),
      orv::err::kInvalidCall);
  // "Language" and "language" count as the same key, hence the duplicate error.
  EXPECT_EQ(ErrorOf([&] { info->GetInsImpFilterList("Language=CHS;language=EN;", "T", 0); }),
            orv::err::kDuplicateKey);
  EXPECT_TRUE(Script().calls.empty());
  EXPECT_TRUE(scope.context().completed()) << "the vote is cast before the context fails";
}

// Unlike FilterList, this fixture opens no object context, as reading a single scheme works
// without one.
class FilterDetail : public ::testing::Test {
 protected:
  void SetUp() override { Install(); }
};

// The spaces around keys and values, and the second "~" in the last record, would not survive a
// parse and rebuild unnoticed, so equality shows the text is passed through as stored.
TEST_F(FilterDetail, ReturnsTheStoredBlobExactlyWithoutVotingOrParsing) {
  const std::string blob = Blob("importType~ 2 | k ~v~w");
  Script().blobs = {{"Mine", blob}};
  auto info = std::make_shared<clsPaInfo>();
  // No object context and a property string without "Language": neither is needed.
  EXPECT_EQ(info->GetInsImpFilterDetailSet("not a property string", "Mine", "T"), blob);
  // Stops the test here if nothing was recorded, since the lines below index the first call.
  ASSERT_EQ(Script().calls.size(), 1u);
  EXPECT_EQ(Script().calls[0].method, "GetPageFormat");
  EXPECT_EQ(Script().calls[0].args[0].to_string(), "not a property string");
  EXPECT_EQ(Script().calls[0].args[1].to_string(), "T");
  EXPECT_EQ(Script().calls[0].args[2].to_string(), "Mine");
}

TEST_F(FilterDetail, DefaultsToTheImportDialogsSchemeType) {
  Script().blobs = {{"Mine", "x"}};
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(info->GetInsImpFilterDetailSet(TestDsn(), "Mine"), "x");
  EXPECT_EQ(Script().calls[0].args[1].to_string(), "PaDataInsImportLdg");
}

// The double answers with a Dictionary lacking "FBlob". That differs from no object at all, which
// raises an error.
TEST_F(FilterDetail, ASchemeWithoutBlobGivesEmptyText) {
  Script().without_blob = {"Bare"};
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(info->GetInsImpFilterDetailSet(TestDsn(), "Bare"), "");
}

TEST_F(FilterDetail, ABlobOfAnotherTypeComesBackAsItsText) {
  Script().blobs = {{"N", orv::Variant(int32_t{42})}};
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(info->GetInsImpFilterDetailSet(TestDsn(), "N"), "42");
}

// The script is left fresh, so every name is unknown and the double answers with an empty object
// reference.
TEST_F(FilterDetail, NoSchemeRaisesObjectNotSet) {
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(ErrorOf([&] { info->GetInsImpFilterDetailSet(TestDsn(), "Gone"); }),
            orv::err::kObjectNotSet);
}

}  // namespace
