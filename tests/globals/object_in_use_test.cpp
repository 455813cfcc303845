// The object-in-use check: the profile is asked first, then sp_ObjectInUsed runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "Globals/ObjectInUse.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "support/case_names.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using orvtest::CaughtError;

// Checks that the in-use question first looks for sp_ObjectInUsed in the loaded profile, and that
// a nonzero answer from the procedure means "in use". Each test prepares a SQLite file, points a
// data source at it and calls IsObjectInUse. A loaded profile is kept and shared by data sources
// with the same DBMS version text, whatever file they name. Every test therefore takes a fresh
// version, or it could get the procedure list that another test loaded.
std::string UniqueVersion() {
  // The counter separates calls within one process and the process id separates test programs,
  // giving texts such as "inuse-4242-1".
  static std::atomic<int> counter{0};
  return "inuse-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// The version is a parameter because it selects the profile: two paths with one version share a
// procedure list.
std::shared_ptr<ORVPAIns::CDataSource> DataSourceOf(const std::string& path,
                                                    const std::string& version) {
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString("ConnectString={" + orvtest::SqliteConnectString(path) +
                      "};DBMS Name=SQLite;DBMS Version=" + version + ";Language=CHS");
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  return ds;
}

// A database with the emulated procedure, which answers first - second, and a
// t_SupportedProc that lists the given names.
void MakeDatabase(const std::string& path, const std::vector<std::string>& listed) {
  // The procedure returns the difference of its arguments, so a test picks the answer through
  // them: 7 and 7 give 0, 9 and 7 give 2, 7 and 9 give -2.
  std::vector<std::string> sql = {
      "CREATE TABLE t_SupportedProc (FProcName VARCHAR(128) NOT NULL)",
      "CREATE TABLE orv_procedure (FName VARCHAR(128) COLLATE NOCASE NOT NULL PRIMARY KEY, "
      "FParams TEXT NOT NULL DEFAULT '', FBody TEXT NOT NULL)",
      "INSERT INTO orv_procedure (FName, FParams, FBody) VALUES ('sp_ObjectInUsed', "
      "'@First int, @Second int', 'return @First - @Second')"};
  // Being listed is separate from being defined. With an empty list the procedure still exists but
  // counts as missing.
  for (const auto& n : listed) sql.push_back("INSERT INTO t_SupportedProc VALUES ('" + n + "')");
  orvtest::RunStatements(path, sql);
}

// Holds the two arguments and the expected reading of their difference.
struct InUseCase {
  const char* what;
  int32_t first;
  int32_t second;
  bool in_use;
};

class ObjectInUseAnswers : public ::testing::TestWithParam<InUseCase> {};

TEST_P(ObjectInUseAnswers, ZeroIsNotInUseAnyOtherNumberIs) {
  orvtest::TempDir dir{"orvinuse"};
  const std::string path = dir.File("db.db");
  MakeDatabase(path, {"sp_ObjectInUsed"});
  auto ds = DataSourceOf(path, UniqueVersion());
  // The negative case matters here: -2 must count as in use, so a test for "greater than zero"
  // would be wrong.
  EXPECT_EQ(Globals::IsObjectInUse(*ds, GetParam().first, GetParam().second), GetParam().in_use);
}

INSTANTIATE_TEST_SUITE_P(Answers, ObjectInUseAnswers,
                         ::testing::Values(InUseCase{"zero answer", 7, 7, false},
                                           InUseCase{"positive answer", 9, 7, true},
                                           InUseCase{"negative answer", 7, 9, true},
                                           InUseCase{"one", 1, 0, true}),
                         orvtest::CaseName());

TEST(ObjectInUse, ProcedureMissingFromTheListRaisesNotFoundBeforeAnyStatement) {
  orvtest::TempDir dir{"orvinuse"};
  const std::string listed_elsewhere = dir.File("db.db");
  MakeDatabase(listed_elsewhere, {"sp_PeriodFromDate"});  // defined, but not listed
  const std::string version = UniqueVersion();
  auto ds = DataSourceOf(listed_elsewhere, version);
  const orv::ComError e = CaughtError([&] { Globals::IsObjectInUse(*ds, 1, 2); });
  EXPECT_EQ(e.number(), orv::err::kErrNotFound);
  // Spells out the number as well, so a change to the constant itself does not go unnoticed.
  EXPECT_EQ(e.number(), static_cast<int32_t>(0x80044041u));
  EXPECT_EQ(e.description(), "sp_ObjectInUsed Not Found");
  EXPECT_EQ(e.source(), "ORVPAIns");

  // A data source of the same profile whose database cannot even be reached gets the
  // same answer: nothing was opened or run for it.
  auto unreachable = DataSourceOf(dir.File("missing/db.db"), version);
  // Depends on the call above, which loaded the profile for this version from the reachable file.
  // With a version not yet loaded, the list would have to be read from the missing database.
  EXPECT_EQ(CaughtError([&] { Globals::IsObjectInUse(*unreachable, 1, 2); }).number(),
            orv::err::kErrNotFound);
}

TEST(ObjectInUse, ProcedureListedAfterTheProfileLoadedStillCountsAsMissing) {
  orvtest::TempDir dir{"orvinuse"};
  const std::string path = dir.File("db.db");
  MakeDatabase(path, {});
  auto ds = DataSourceOf(path, UniqueVersion());
  EXPECT_EQ(CaughtError([&] { Globals::IsObjectInUse(*ds, 1, 2); }).number(),
            orv::err::kErrNotFound);
  orvtest::RunStatements(path, {"INSERT INTO t_SupportedProc VALUES ('sp_ObjectInUsed')"});
  // The list was read during the first call and is not read again, so the row added in between has
  // no effect on this data source.
  EXPECT_EQ(CaughtError([&] { Globals::IsObjectInUse(*ds, 1, 2); }).number(),
            orv::err::kErrNotFound);
}

TEST(ObjectInUse, ProfileThatCannotLoadRaisesTheLoadError) {
  orvtest::TempDir dir{"orvinuse"};
  const std::string path = dir.File("db.db");
  // The file exists and opens but has no t_SupportedProc, so reading the list fails. That error
  // must reach the caller instead of being taken for an empty list and reported as "not found".
  orvtest::RunStatements(path, {"CREATE TABLE t_Other (FID int)"});
  auto ds = DataSourceOf(path, UniqueVersion());
  EXPECT_EQ(CaughtError([&] { Globals::IsObjectInUse(*ds, 1, 2); }).number(),
            orv::ado::adErrErrorsInCommand);
}

TEST(ObjectInUse, ListedButUndefinedProcedureRaisesTheCallError) {
  orvtest::TempDir dir{"orvinuse"};
  const std::string path = dir.File("db.db");
  // The name is listed, so the first check passes, but orv_procedure has no row for it. The
  // failure then comes from the call itself and carries a different number than a missing listing.
  orvtest::RunStatements(path,
                         {"CREATE TABLE t_SupportedProc (FProcName VARCHAR(128))",
                          "INSERT INTO t_SupportedProc VALUES ('sp_ObjectInUsed')",
                          "CREATE TABLE orv_procedure (FName TEXT, FParams TEXT, FBody TEXT)"});
  auto ds = DataSourceOf(path, UniqueVersion());
  const orv::ComError e = CaughtError([&] { Globals::IsObjectInUse(*ds, 1, 2); });
  EXPECT_EQ(e.number(), orv::ado::adErrErrorsInCommand);
  EXPECT_NE(e.description().find("sp_ObjectInUsed"), std::string::npos) << e.description();
}

TEST(ObjectInUse, DemoDatabaseAnswersFromItsOwnProcedure) {
  orvtest::TempDir dir{"orvinusedemo"};
  const std::string path = dir.File("demo.db");
  orv::demo::DemoOptions options;
  options.employees = 4;
  options.first_year = 2026;
  options.years = 1;
  options.periods_per_year = 2;
  orv::demo::CreateDemoDatabase(path, options);
  auto ds = DataSourceOf(path, UniqueVersion());
  // No registered combination has class -1 and item -1, so the demo procedure finds no use.
  EXPECT_FALSE(Globals::IsObjectInUse(*ds, -1, -1));
  // Takes a pair from the generated rows instead of fixed ids, so the test does not depend on
  // which items the demo data happens to combine.
  auto cn = orvtest::OpenSqlite(path);
  auto rs = cn->Execute("select FItemClassID, FItemID from t_ItemDetailV");
  // Also protects the field access below, which needs a current row.
  ASSERT_TRUE(rs && !rs->Eof()) << "the demo database registers item detail combinations";
  EXPECT_TRUE(Globals::IsObjectInUse(*ds, rs->GetFields().Item(0)->Value().to_i4(),
                                     rs->GetFields().Item(1)->Value().to_i4()));
}

}  // namespace
