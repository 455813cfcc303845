// Saving, listing, reading and deleting schemes through both classes and the real
// ledger-setup stand-in on a real SQLite database.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "filters/fake_ledger.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"
#include "suite/suite_module.h"
#include "support/case_names.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using filters_test::Blob;
using filters_test::TestDsn;
using ORVPAIns::clsPaInfo;
using ORVPAIns::clsPaUpdate;
using orvtest::ErrorOf;
using orvtest::TempDir;

// Each test works on its own database file through four helpers. Every helper makes one call on a
// new object in its own context scope, Required for saving and deleting, Supported for reading.
// The object goes away with the call, so what a later helper reads has come back from the
// database.
class SchemeRoundTrip : public ::testing::Test {
 protected:
  // Registering again before each test matters because the class table is not part of the fixture:
  // the restart test, for one, unregisters ORVBase.LedgerSetup.
  void SetUp() override { orvsuite::RegisterLinkedClasses(); }

  // Each call on fresh objects, as a client would make it.
  bool Save(const std::string& name, const orv::Variant& data,
            const std::string& type = "PaDataInsImportLdg") {
    // The scope ends when the helper returns, so the save is committed before the test's next call
    // reads.
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    return std::make_shared<clsPaUpdate>()->SaveInsImpFilterData(dsn_, name, data, type);
  }
  bool Delete(const std::string& name, const std::string& type = "PaDataInsImportLdg") {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    // The third argument is passed Empty and the type comes fourth, whereas the detail call takes
    // the type third and the list call second.
    return std::make_shared<clsPaUpdate>()->DelInsImpFilterData(dsn_, name, orv::Variant(), type);
  }
  // An import type of 0 lists schemes whatever their importType. The parameters are swapped
  // against the method: List(2, "TypeA") passes "TypeA" first and then 2.
  std::string List(int32_t import_type = 0, const std::string& type = "PaDataInsImportLdg") {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    return std::make_shared<clsPaInfo>()->GetInsImpFilterList(dsn_, type, import_type);
  }
  std::string Detail(const std::string& name, const std::string& type = "PaDataInsImportLdg") {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    return std::make_shared<clsPaInfo>()->GetInsImpFilterDetailSet(dsn_, name, type);
  }

  // The order of these three members is needed: they initialise as declared, db_path_ is built
  // from dir_, and dsn_ from db_path_. The directory is also destroyed last.
  TempDir dir_{"orv-schemes"};
  std::string db_path_ = orvtest::NewDatabaseFile(dir_.File("ledger.db"));
  std::string dsn_ = TestDsn(db_path_);
};

TEST_F(SchemeRoundTrip, SaveListDetailDelete) {
  EXPECT_EQ(List(), "");
  const std::string first = Blob("importType~2|dept~ Finance |year~2026");
  const std::string second = Blob("importType~3");
  EXPECT_TRUE(Save("Monthly", first));
  EXPECT_TRUE(Save("Annual", second));
  EXPECT_TRUE(Save("Plain", ""));

  // Names come back sorted, not in the order saved. "Plain" has no importType record, so it shows
  // up here but in none of the filtered lists.
  EXPECT_EQ(List(), "Annual||Monthly||Plain");
  EXPECT_EQ(List(2), "Monthly");
  EXPECT_EQ(List(3), "Annual");
  // A filter that matches nothing gives an empty text, not an error.
  EXPECT_EQ(List(1), "");
  EXPECT_EQ(Detail("Monthly"), first);
  EXPECT_EQ(Detail("Plain"), "");

  EXPECT_TRUE(Delete("Monthly"));
  // Deleting a missing name answers False, while reading its detail below raises kObjectNotSet.
  EXPECT_FALSE(Delete("Monthly"));
  EXPECT_EQ(List(), "Annual||Plain");
  EXPECT_EQ(ErrorOf([&] { Detail("Monthly"); }), orv::err::kObjectNotSet);
  EXPECT_TRUE(Delete("Annual"));
  EXPECT_TRUE(Delete("Plain"));
  EXPECT_EQ(List(), "");
  EXPECT_EQ(List(2), "");
}

TEST_F(SchemeRoundTrip, SavingAnExistingNameReplacesItsData) {
  EXPECT_TRUE(Save("S", Blob("importType~2")));
  EXPECT_TRUE(Save("S", Blob("importType~5|k~v")));
  EXPECT_EQ(List(), "S");
  // The old importType must be gone, not merged with the new one; otherwise "S" would still be
  // listed under 2.
  EXPECT_EQ(List(2), "");
  EXPECT_EQ(List(5), "S");
  EXPECT_EQ(Detail("S"), Blob("importType~5|k~v"));
}

TEST_F(SchemeRoundTrip, NamesCompareWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  EXPECT_TRUE(Save("Monthly", Blob("importType~1")));
  EXPECT_TRUE(Save("MONTHLY", Blob("importType~2")));
  EXPECT_EQ(List(), "Monthly");
  // The second save updates the data but not the spelling, so one scheme remains, listed as
  // "Monthly" and holding importType 2.
  EXPECT_EQ(Detail("monthly"), Blob("importType~2"));
  EXPECT_TRUE(Delete("mONTHLY"));
  EXPECT_EQ(List(), "");
}

TEST_F(SchemeRoundTrip, SchemesSurviveARestartAndAreSharedByEveryClientOfTheDatabase) {
  // The note holds a real backslash followed by a digit. Reading it back must not turn these pairs
  // into the characters 0 and 1.
  const std::string blob = Blob("importType~1|note~\\0 is not a separator\\1");
  EXPECT_TRUE(Save("Kept", blob));
  // Another client: another language and user, same database.
  const std::string other_dsn =
      "ConnectString={" + orvtest::SqliteConnectString(db_path_) +
      "};DBMS Name=SQLite;DBMS Version=3.40;Language=EN;UserName=someone;UserID=2;";
  {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    auto info = std::make_shared<clsPaInfo>();
    EXPECT_EQ(info->GetInsImpFilterList(other_dsn, "PaDataInsImportLdg", 1), "Kept");
    // The type is left out, so this also needs the method's default to be the type that Save used.
    EXPECT_EQ(info->GetInsImpFilterDetailSet(other_dsn, "Kept"), blob);
  }
  // A restart: the class table is built anew and nothing is cached in between.
  orv::UnregisterClass("ORVBase.LedgerSetup");
  // The service has to be registered again before Detail can reach it; the data then can only come
  // from the database file.
  orvsuite::RegisterLinkedClasses();
  EXPECT_EQ(Detail("Kept"), blob);
}

TEST_F(SchemeRoundTrip, SchemeTypesAreKeptApart) {
  EXPECT_TRUE(Save("Same", Blob("importType~1"), "TypeA"));
  EXPECT_TRUE(Save("Same", Blob("importType~2"), "TypeB"));
  EXPECT_EQ(List(0, "TypeA"), "Same");
  EXPECT_EQ(List(2, "TypeA"), "");
  EXPECT_EQ(List(2, "TypeB"), "Same");
  // Neither type is the default one, so the plain list stays empty although two schemes are
  // stored.
  EXPECT_EQ(List(), "");
  EXPECT_TRUE(Delete("Same", "TypeA"));
  EXPECT_EQ(List(0, "TypeA"), "");
  EXPECT_EQ(Detail("Same", "TypeB"), Blob("importType~2"));
}

TEST_F(SchemeRoundTrip, TheDefaultTypeOfSaveIsTheOneTheListReads) {
  {
    // The save's own call, whose transaction commits when it ends.
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    auto update = std::make_shared<clsPaUpdate>();
    // Only three arguments are given, which leaves the scheme type to the default of the
    // late-bound call.
    orv::CallArgs args{dsn_, "Defaulted", Blob("importType~4")};
    EXPECT_EQ(update->call("SaveInsImpFilterData", args), orv::Variant(true));
  }
  // This scope serves the late-bound calls on info below; the List() helper still opens its own
  // inside it.
  orv::ObjectContextScope read_scope(orv::TransactionAttribute::Supported);
  EXPECT_EQ(List(), "Defaulted");
  EXPECT_EQ(List(4), "Defaulted");

  // The read side, late-bound with its own defaults.
  auto info = std::make_shared<clsPaInfo>();
  EXPECT_EQ(info->call("GetInsImpFilterList", {dsn_}), orv::Variant("Defaulted"));
  orv::CallArgs by_name{dsn_};
  // Naming the argument skips the scheme type that stands between it and the property string, so
  // that one falls back to its default.
  by_name.named("lngImpDataType", int32_t{4});
  EXPECT_EQ(info->call("GetInsImpFilterList", by_name), orv::Variant("Defaulted"));
  EXPECT_EQ(info->call("GetInsImpFilterDetailSet", {dsn_, "Defaulted"}),
            orv::Variant(Blob("importType~4")));
}

// The expected text is a std::string because it may hold the character 0, which would cut a plain
// C string short.
struct StoredFormCase {
  const char* what;
  orv::Variant data;
  std::string comes_back;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const StoredFormCase& c) { return os << c.what; }

class StoredForms : public SchemeRoundTrip, public ::testing::WithParamInterface<StoredFormCase> {};

TEST_P(StoredForms, ComeBackAsText) {
  EXPECT_TRUE(Save("F", GetParam().data));
  EXPECT_EQ(Detail("F"), GetParam().comes_back) << GetParam().what;
}

// The bytes k 0 v 1 x 0 y must read back as Blob("k~v|x~y"). The non-UTF-8 case gives its length,
// 7, because a string built from the bare literal would stop at the first zero, after three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredForms,
    ::testing::Values(
        StoredFormCase{"separators", Blob("a~1|b~2~3"), Blob("a~1|b~2~3")},
        StoredFormCase{"backslashes next to digits", "\\0\\1\\\\x\\", "\\0\\1\\\\x\\"},
        StoredFormCase{"separators beside backslashes", Blob("\\~|\\"), Blob("\\~|\\")},
        StoredFormCase{"Chinese text", "\xE9\x83\xA8\xE9\x97\xA8", "\xE9\x83\xA8\xE9\x97\xA8"},
        StoredFormCase{"quotes and question marks", "it's a ? \"x\"", "it's a ? \"x\""},
        StoredFormCase{"a byte array gives its bytes",
                       orv::Variant(orv::Variant::Bytes{'k', 0, 'v', 1, 'x', 0, 'y'}),
                       Blob("k~v|x~y")},
        StoredFormCase{"bytes that are no UTF-8 text come back whole",
                       orv::Variant(orv::Variant::Bytes{0xFF, 0xFE, 0x80, 0, 0xC3, 1, 0x7F}),
                       std::string("\xFF\xFE\x80\0\xC3\x01\x7F", 7)},
        StoredFormCase{"a date", orv::Variant(orv::Date::FromParts(2026, 3, 15)), "2026-03-15"},
        StoredFormCase{"Null", orv::Variant::Null(), ""},
        StoredFormCase{"Empty", orv::Variant(), ""}, StoredFormCase{"a number", 2.5, "2.5"},
        StoredFormCase{"a Boolean", true, "True"}),
    orvtest::CaseName());

TEST_F(SchemeRoundTrip, ALongBlobSurvivesWhole) {
  std::string blob;
  for (int i = 0; i < 2000; ++i) {
    // The separator goes between records only, so 2000 records carry 1999 of them and the blob is
    // 56889 bytes long.
    if (i > 0) blob += '\x01';
    blob += "key" + std::to_string(i) + std::string(1, '\0') + std::string(20, 'a' + i % 26);
  }
  EXPECT_TRUE(Save("Long", blob));
  EXPECT_EQ(Detail("Long"), blob);
}

TEST_F(SchemeRoundTrip, ANameHoldingTheListSeparatorIsRefused) {
  EXPECT_EQ(ErrorOf([&] { Save("A||B", "x"); }), orv::err::kInvalidCall);
  EXPECT_EQ(List(), "");
}

struct UnlistableNameCase {
  const char* what;
  std::string name;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const UnlistableNameCase& c) {
  return os << c.what;
}

class UnlistableNames : public SchemeRoundTrip,
                        public ::testing::WithParamInterface<UnlistableNameCase> {};

// The name list is trimmed of spaces and split at every "||": a name that would not come
// back out of it whole is refused, and the other schemes stay listable by import type.
TEST_P(UnlistableNames, AreRefusedAndLeaveTheListingWorking) {
  // "Middle" sorts between the names tried here, so " Alpha" would open the joined list and "Zed "
  // would close it, where trimming eats their spaces. "Alpha|" would give "Alpha|||Middle", which
  // splits from the left into "Alpha" and "|Middle".
  EXPECT_TRUE(Save("Middle", Blob("importType~2")));
  EXPECT_EQ(ErrorOf([&] { Save(GetParam().name, Blob("importType~2")); }), orv::err::kInvalidCall)
      << GetParam().what;
  EXPECT_EQ(List(), "Middle") << GetParam().what;
  EXPECT_EQ(List(2), "Middle") << GetParam().what;
}

// The literal with the character 1 is written in two pieces because \x takes every hex digit that
// follows: "\x01B" would be one character. Names with the character 0 need an explicit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnlistableNames,
    ::testing::Values(UnlistableNameCase{"the list separator inside", "A||B"},
                      UnlistableNameCase{"a trailing space", "Zed "},
                      UnlistableNameCase{"a leading space", " Alpha"},
                      UnlistableNameCase{"only spaces", "   "},
                      UnlistableNameCase{"a bar at the end", "Alpha|"},
                      UnlistableNameCase{"a bar at the start", "|Zed"},
                      UnlistableNameCase{"a lone bar", "|"},
                      UnlistableNameCase{"the empty name", ""},
                      UnlistableNameCase{"the character 0", std::string("A\0B", 3)},
                      UnlistableNameCase{"the character 1",
                                         "A\x01"
                                         "B"},
                      UnlistableNameCase{"only the character 0", std::string(1, '\0')}),
    orvtest::CaseName());

TEST_F(SchemeRoundTrip, NamesWithInnerSpacesAndBarsAreListedWhole) {
  EXPECT_TRUE(Save("A B", Blob("importType~2")));
  EXPECT_TRUE(Save("C|D", Blob("importType~2")));
  // A single bar inside a name is allowed, since only the double bar splits: this gives "A B" and
  // "C|D".
  EXPECT_EQ(List(), "A B||C|D");
  EXPECT_EQ(List(2), "A B||C|D");
}

TEST_F(SchemeRoundTrip, NamesAreDataNotStatementText) {
  // Pasted into a statement, the quote would end the literal early. The second save and the list
  // then show that the table is still there.
  const std::string name = "O'Brien'); DROP TABLE t_LedgerPageFormat; --";
  EXPECT_TRUE(Save(name, Blob("importType~1")));
  EXPECT_TRUE(Save("Other", Blob("importType~1")));
  EXPECT_EQ(List(1), name + "||Other");
  EXPECT_EQ(Detail(name), Blob("importType~1"));
}

TEST_F(SchemeRoundTrip, TheStoreKeepsTheSeparatorsEscaped) {
  EXPECT_TRUE(Save("E", Blob("a~1|b~\\")));
  // Reading the column directly shows the stored form, which Detail would have turned back.
  orv::ado::Connection cn;
  cn.Open(orvtest::SqliteConnectString(db_path_));
  auto rs = cn.Execute("select FBlob from t_LedgerPageFormat where FSettingName = 'E'");
  ASSERT_TRUE(rs && !rs->Eof());
  // The character 0 is stored as \0, the character 1 as \1 and a backslash as two. So a, 0, "1",
  // 1, b, 0, backslash becomes a\01\1b\0\\, where the 1 after the first \0 is the value.
  EXPECT_EQ(rs->ValueAt(0).to_string(), "a\\01\\1b\\0\\\\");
}

TEST_F(SchemeRoundTrip, ClientsSavingAtOnceLoseNoScheme) {
  constexpr int kClients = 4;
  constexpr int kSaves = 8;
  std::vector<std::thread> clients;
  // Each thread counts in its own slot, so no lock is needed; the counts are read only after every
  // join.
  std::vector<int> failures(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto update = std::make_shared<clsPaUpdate>();
      for (int i = 0; i < kSaves; ++i) {
        try {
          // All clients replace the same scheme here, while the save after it goes to a name of
          // the client's own.
          update->SaveInsImpFilterData(dsn_, "Shared", Blob("importType~" + std::to_string(c)));
          update->SaveInsImpFilterData(dsn_, "Own" + std::to_string(c),
                                       Blob("n~" + std::to_string(i)));
        } catch (const orv::ComError&) {
          ++failures[c];
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], 0) << "client " << c;
  EXPECT_EQ(List(), "Own0||Own1||Own2||Own3||Shared");
  for (int c = 0; c < kClients; ++c) {
    // A client's saves run in order, so its own scheme must hold the last value, 7.
    EXPECT_EQ(Detail("Own" + std::to_string(c)), Blob("n~" + std::to_string(kSaves - 1)));
  }
  // Which client saves last is open, so only the form is checked: the prefix and a length of 12.
  // That length holds while client numbers have one digit, so kClients must not exceed 10.
  const std::string shared = Detail("Shared");
  EXPECT_EQ(shared.rfind(Blob("importType~"), 0), 0u) << "one client's data, whole";
  EXPECT_EQ(shared.size(), Blob("importType~0").size());
}

TEST_F(SchemeRoundTrip, ADatabaseThatCannotBeOpenedFailsTheCall) {
  // The helpers read dsn_ on each call, so changing it redirects them.
  dsn_ = TestDsn(dir_.File("missing-dir/ledger.db"));
  EXPECT_NE(ErrorOf([&] { Save("S", "x"); }), 0);
  EXPECT_NE(ErrorOf([&] { List(); }), 0);
  // This property string has no connect string at all, which gives a definite error number, unlike
  // the failed open above, where any error will do.
  dsn_ = "Language=CHS;";
  EXPECT_EQ(ErrorOf([&] { Save("S", "x"); }), orv::err::kInvalidCall);
}

}  // namespace
