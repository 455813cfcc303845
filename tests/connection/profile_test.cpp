// The capability profile: read once per DBMS name and version from the database, served
// from the process-wide group afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "connection/data_source_fixture.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace {

using orv::Variant;
using orvtest::DataSourceOf;
using orvtest::ErrorOf;
using orvtest::GroupNamed;

// What the SQLite driver itself reports, read from a connection of our own.
Variant Reported(const std::string& path, const char* property) {
  // The value is copied out before the connection closes, so the result does not depend on a live
  // connection.
  auto cn = orvtest::OpenSqlite(path);
  Variant v = cn->GetProperties().Item(property)->Value();
  cn->Close();
  return v;
}

// CreateProperty also works on a group that was never loaded, where asking for an existing
// property would not do. A property without a value does not equal true, so such a group counts as
// not connected. The flag existed is needed for the call but not read.
bool Connected(const std::string& group) {
  bool existed = false;
  return GroupNamed(group)->CreateProperty("Connected", existed)->Value() == Variant(true);
}

class Profile : public orvtest::DataSourceTest {};

TEST_F(Profile, AnswersAreTheDriversAndProceduresComeFromTheTable) {
  orvtest::RunStatements(path_,
                         orvtest::SupportedProcTable({"sp_PeriodFromDate", "sp_ObjectInUsed"}));
  auto ds = DataSourceOf(Dsn(path_));
  // The expected values come from the driver at run time, because the version and the function
  // masks depend on the SQLite in use.
  EXPECT_EQ(ds->DBMSVersion(), Reported(path_, "DBMS Version").to_string());
  EXPECT_FALSE(ds->DBMSVersion().empty());
  EXPECT_FALSE(ds->MultipleResults());  // the SQLite driver reports "N" for all three
  EXPECT_FALSE(ds->LikeEscapeClause());
  EXPECT_FALSE(ds->IEF());
  EXPECT_EQ(ds->NumericFunctions(), Reported(path_, "Numeric Functions").to_i4());
  EXPECT_EQ(ds->StringFunctions(), Reported(path_, "String Functions").to_i4());
  EXPECT_EQ(ds->SystemFunctions(), Reported(path_, "System Functions").to_i4());
  EXPECT_EQ(ds->DateTimeFunctions(), Reported(path_, "Time/Date Functions").to_i4());
  EXPECT_TRUE(ds->ProcSupported("sp_ObjectInUsed"));
  EXPECT_TRUE(ds->ProcSupported("SP_PERIODFROMDATE")) << "names compare without regard to case";
  EXPECT_FALSE(ds->ProcSupported("sp_Missing"));
  // An empty name is answered like an unknown one and raises nothing.
  EXPECT_FALSE(ds->ProcSupported(""));
}

TEST_F(Profile, GroupHoldsEveryEntryWithConnectedLast) {
  orvtest::RunStatements(path_, orvtest::SupportedProcTable({"sp_A"}));
  auto ds = DataSourceOf(Dsn(path_));
  // This question triggers the load. The name is not in the table, so the answer is false, but the
  // group is filled all the same.
  ASSERT_FALSE(ds->ProcSupported("sp_B"));
  auto group = GroupNamed(ProfileGroupName());
  EXPECT_EQ(group->Property("DBMSName")->Value(), Variant("SQLite"));
  EXPECT_EQ(group->Property("DBMSVersion")->Value(), Variant(ds->DBMSVersion()));
  EXPECT_EQ(group->Property("MultipleResults")->Value(), Variant(false));
  EXPECT_EQ(group->Property("LikeEscapeClause")->Value(), Variant(false));
  EXPECT_EQ(group->Property("IEF")->Value(), Variant(false));
  for (const char* mask :
       {"NumericFunctions", "StringFunctions", "SystemFunctions", "DateTimeFunctions"}) {
    // The masks differ by driver, so only their type is pinned down here.
    EXPECT_EQ(group->Property(mask)->Value().type(), orv::VarType::I4) << mask;
  }
  auto procs = orv::As<orv::Dictionary>(group->Property("SupportedProc")->Value().to_object());
  ASSERT_TRUE(procs);
  // The count stays at 1 although sp_B was asked for above, so a question about an unknown name
  // adds no entry.
  EXPECT_EQ(procs->Count(), 1);
  EXPECT_EQ(procs->Value("sp_a"), Variant(true));
  EXPECT_EQ(group->Property("ConnectString")->Value(), Variant(ds->ConnectString()));
  EXPECT_EQ(group->Property("Connected")->Value(), Variant(true));
}

TEST_F(Profile, LaterQuestionsNeedNoDatabase) {
  const std::string sub = dir_.File("sub");
  std::filesystem::create_directory(sub);
  // The database gets a directory of its own so that it can be removed without touching the rest
  // of dir_.
  const std::string path = sub + "/facts.db";
  orvtest::RunStatements(path, orvtest::SupportedProcTable({"sp_A"}));
  auto ds = DataSourceOf(Dsn(path));
  // The first question reads the database and fills the group; from here on the answers must come
  // from there.
  const std::string version = ds->DBMSVersion();
  // Without its directory the database cannot even be created again.
  std::filesystem::remove_all(sub);
  EXPECT_EQ(ds->DBMSVersion(), version);
  EXPECT_TRUE(ds->ProcSupported("sp_A"));
  // Opening a connection now fails, which proves that the two answers above did not reach the
  // database.
  EXPECT_EQ(ErrorOf([&] { ds->Connection(); }), orv::err::kDataAccess);
}

struct GroupCase {
  const char* what;
  // The text is appended straight after the closing brace of the connect string, so a case that
  // has keys must begin with a semicolon.
  std::string keys;   // the DBMS keys of the property string
  std::string group;  // the profile group they name
};

class ProfileGroupName : public ::testing::TestWithParam<GroupCase> {};

// Groups last for the whole process and these names are fixed, so two cases naming one group would
// share a profile, and the second would pass without loading anything itself.
TEST_P(ProfileGroupName, GroupIsNamedByDbmsNameAndVersion) {
  orvtest::TempDir dir{"orvgroup"};
  const std::string path = dir.File("facts.db");
  orvtest::RunStatements(path, orvtest::SupportedProcTable({"sp_A"}));
  auto ds = DataSourceOf("ConnectString={" + orvtest::SqliteConnectString(path) + "}" +
                         GetParam().keys + ";Language=CHS");
  // The question must come before the check of the mark, since building the data source alone is
  // not what the test relies on to load the profile.
  EXPECT_TRUE(ds->ProcSupported("sp_A"));
  EXPECT_TRUE(Connected(GetParam().group));
}

// The name is the DBMS name, then the version, then DataSource, with an absent key adding nothing.
// SQLite and "3.40 x" give "SQLite3.40 xDataSource", so the blank inside the version is kept.
INSTANTIATE_TEST_SUITE_P(
    Keys, ProfileGroupName,
    ::testing::Values(GroupCase{"without DBMS keys the group is DataSource", "", "DataSource"},
                      GroupCase{"name only", ";DBMS Name=SQLiteN", "SQLiteNDataSource"},
                      GroupCase{"version only", ";DBMS Version=V9", "V9DataSource"},
                      GroupCase{"both keys joined without separator",
                                ";DBMS Name=SQLite;DBMS Version=3.40 x", "SQLite3.40 xDataSource"}),
    orvtest::CaseName());

struct EscapeCase {
  const char* what;
  Variant reported;
  bool expected;
};

class LikeEscapeReport : public ::testing::TestWithParam<EscapeCase> {};

// LikeEscapeClauseFrom is static and takes the reported value directly, so reports that the SQLite
// driver does not give can be tested without a database.
TEST_P(LikeEscapeReport, OnlyUpperCaseYCountsAsAnEscapeClause) {
  EXPECT_EQ(ORVPAIns::CDataSource::LikeEscapeClauseFrom(GetParam().reported), GetParam().expected);
}

// The comparison is exact: "y" and "Y " are both refused, so neither case nor blanks are adjusted.
// Empty and Null mean no escape clause and raise nothing.
INSTANTIATE_TEST_SUITE_P(Reports, LikeEscapeReport,
                         ::testing::Values(EscapeCase{"Y", Variant("Y"), true},
                                           EscapeCase{"lower case y", Variant("y"), false},
                                           EscapeCase{"N", Variant("N"), false},
                                           EscapeCase{"no report", Variant(), false},
                                           EscapeCase{"Null", Variant::Null(), false},
                                           EscapeCase{"Y with a blank", Variant("Y "), false},
                                           EscapeCase{"empty text", Variant(""), false}),
                         orvtest::CaseName());

TEST_F(Profile, DatabaseOutOfReachGivesEmptyAnswersThenLoadsWhenBack) {
  // The directory does not exist yet, so SQLite cannot create the file and opening fails.
  const std::string missing_dir = dir_.File("later");
  const std::string path = missing_dir + "/facts.db";
  auto ds = DataSourceOf(Dsn(path));
  // The capability questions hide a failed load behind 0, empty text or false, whereas
  // ProcSupported below passes the error on. A caller cannot tell a hidden failure from a real 0
  // by the answer alone.
  EXPECT_EQ(ds->NumericFunctions(), 0);
  EXPECT_EQ(ds->DBMSVersion(), "");
  EXPECT_FALSE(ds->MultipleResults());
  EXPECT_FALSE(ds->LikeEscapeClause());
  const orv::ComError e = orvtest::CaughtError([&] { ds->ProcSupported("sp_A"); });
  EXPECT_EQ(e.number(), orv::err::kDataAccess) << e.description();
  EXPECT_FALSE(e.description().empty());
  // The failed load must leave the mark unset, because the mark is what stops further attempts.
  EXPECT_FALSE(Connected(ProfileGroupName()));

  std::filesystem::create_directory(missing_dir);
  orvtest::RunStatements(path, orvtest::SupportedProcTable({"sp_A"}));
  // The same data source object recovers: with the mark still unset, this question starts a new
  // load and now finds the file.
  EXPECT_FALSE(ds->DBMSVersion().empty());
  EXPECT_TRUE(ds->ProcSupported("sp_A"));
  EXPECT_TRUE(Connected(ProfileGroupName()));
}

TEST_F(Profile, MissingProcTableFailsTheLoadAfterTheCapabilitiesAndTheNextQuestionLoadsAgain) {
  orvtest::RunStatements(path_, {"CREATE TABLE t_Other (FID int)"});
  auto ds = DataSourceOf(Dsn(path_));
  // The answer is empty although the version itself could be read, since the load as a whole
  // failed on the missing table.
  EXPECT_EQ(ds->DBMSVersion(), "");
  auto group = GroupNamed(ProfileGroupName());
  // The capability entries were written before the query failed; the mark was not.
  EXPECT_EQ(group->Property("DBMSName")->Value(), Variant("SQLite"));
  EXPECT_FALSE(group->Property("DBMSVersion")->Value().to_string().empty());
  EXPECT_FALSE(Connected(ProfileGroupName()));
  // Without the mark this question loads again, meets the same missing table and raises the error
  // that DBMSVersion hid.
  const orv::ComError e = orvtest::CaughtError([&] { ds->ProcSupported("sp_A"); });
  EXPECT_EQ(e.number(), orv::ado::adErrErrorsInCommand);
  EXPECT_NE(e.description().find("t_SupportedProc"), std::string::npos) << e.description();

  orvtest::RunStatements(path_, orvtest::SupportedProcTable({"sp_A"}));
  EXPECT_FALSE(ds->DBMSVersion().empty());
  EXPECT_TRUE(ds->ProcSupported("sp_A"));
  EXPECT_TRUE(Connected(ProfileGroupName()));
}

TEST_F(Profile, TwoDatabasesOfOneNameAndVersionShareTheFirstLoadedProfile) {
  const std::string other = dir_.File("other.db");
  orvtest::RunStatements(path_, orvtest::SupportedProcTable({"sp_First"}));
  orvtest::RunStatements(other, orvtest::SupportedProcTable({"sp_Second"}));
  auto first = DataSourceOf(Dsn(path_));
  auto second = DataSourceOf(Dsn(other));
  // The order matters: the first data source must load the group before the second is asked. The
  // second then finds the mark set and does not read its own table, so sp_Second stays unknown to
  // it.
  ASSERT_TRUE(first->ProcSupported("sp_First"));
  EXPECT_TRUE(second->ProcSupported("sp_First"));
  EXPECT_FALSE(second->ProcSupported("sp_Second"));
  EXPECT_EQ(GroupNamed(ProfileGroupName())->Property("ConnectString")->Value(),
            Variant(first->ConnectString()));
}

TEST_F(Profile, WithoutParseObjectEveryQuestionRaises91) {
  ORVPAIns::CDataSource ds;
  // A missing parse object is raised even by DBMSVersion, which otherwise answers a failed load
  // with empty text.
  EXPECT_EQ(ErrorOf([&] { ds.DBMSVersion(); }), orv::err::kObjectNotSet);
  EXPECT_EQ(ErrorOf([&] { ds.ProcSupported("x"); }), orv::err::kObjectNotSet);
}

TEST_F(Profile, MembersAnswerLateBound) {
  orvtest::RunStatements(path_, orvtest::SupportedProcTable({"sp_A"}));
  orv::ObjectRef ds = DataSourceOf(Dsn(path_));
  EXPECT_EQ(ds->get("DBMSVersion"), Variant(Reported(path_, "DBMS Version").to_string()));
  // Late-bound member names are matched without regard to case.
  EXPECT_EQ(ds->get("multipleresults"), Variant(false));
  EXPECT_EQ(ds->get("LikeEscapeClause"), Variant(false));
  EXPECT_EQ(ds->get("IEF"), Variant(false));
  for (const char* mask :
       {"NumericFunctions", "StringFunctions", "SystemFunctions", "DateTimeFunctions"}) {
    EXPECT_EQ(ds->get(mask).type(), orv::VarType::I4) << mask;
  }
  EXPECT_EQ(ds->call("ProcSupported", {Variant("sp_a")}), Variant(true));
  // The argument is passed by its parameter name, so renaming ProcName would break callers that do
  // the same.
  EXPECT_EQ(ds->call("ProcSupported", orv::CallArgs{}.named("ProcName", Variant("zz"))),
            Variant(false));
}

}  // namespace
