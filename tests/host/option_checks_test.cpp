// Options checked as a user meets them: a value that means nothing is refused with the
// reason, what is asked for in JSON comes out as JSON, and reading the schemes of a
// database changes nothing in it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "host/json.h"
#include "platform/data/ado.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

// Runs the host's command line inside the test process and judges it by exit code, output and
// error text. The suite shares one demo database and its directory through two static pointers,
// and Run appends that database to the words of a test. Cases that bring a --dsn of their own, or
// are refused without one, go to RunHostInProcess directly. The test that counts tables makes a
// second database, so that nothing done to the shared one can alter its count.
class OptionChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-options", 4, true, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }

  // The words of the test come first and --dsn last, so the list passed in must not end with an
  // option that still waits for its value.
  static Outcome Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--dsn", orv::demo::SqliteDsn(*db_)});
    return orvtest::RunHostInProcess(args);
  }
  static std::string File(const std::string& name) { return (*dir_ / name).string(); }

  // Both stay null until MakeHostHome sets them, so Run and File can be used only after the
  // suite's setup.
  static fs::path* dir_;
  static std::string* db_;
};
fs::path* OptionChecks::dir_ = nullptr;
std::string* OptionChecks::db_ = nullptr;

TEST_F(OptionChecks, UsageErrorsSayWhatIsWrong) {
  fs::create_directories(File("a-directory"));
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // "CHS;Language=EN" begins with a valid code and must still be refused as a whole. /dev/zero
  // never ends, so the size limit has to stop the reading itself; waiting for the end of the input
  // would hang the test.
  const Case cases[] = {
      {{"dsn", "--dsn", "garbage"}, "--dsn holds no Key=Value entry"},
      {{"dsn", "--dsn", ";;"}, "--dsn holds no Key=Value entry"},
      {{"dsn", "--dsn", "=x"}, "--dsn holds no Key=Value entry"},
      {{"lists", "years", "--dsn", ""}, "--dsn holds no Key=Value entry"},
      {{"lists", "years", "--lang", "XX"}, "--lang takes CHS, CHT or EN, not \"XX\""},
      {{"lists", "years", "--lang", "CHS;Language=EN"}, "--lang takes CHS, CHT or EN"},
      {{"schemes", "save", "s", "--file", "/nonexistent/scheme"},
       "cannot read /nonexistent/scheme: No such file or directory"},
      {{"schemes", "save", "s", "--file", "/tmp"}, "cannot read /tmp: it is a directory"},
      {{"schemes", "save", "s", "--file", "/dev/zero"}, "holds more than 1 MiB"},
      {{"schemes", "save", "s"}, "schemes save needs --file FILE"},
      {{"demo-db", "--force"}, "--force applies with --path FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome o = orvtest::RunHostInProcess(c.words);
    EXPECT_EQ(o.rc, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  // The language codes in any case are taken.
  for (const char* lang : {"CHS", "cht", "En"}) {
    EXPECT_EQ(Run({"lists", "years", "--lang", lang}).rc, 0) << lang;
  }
}

TEST_F(OptionChecks, DsnPrintsItsFormats) {
  Outcome json = Run({"dsn", "--format", "json"});
  ASSERT_EQ(json.rc, 0) << json.err;
  JsonValue v = ParseJson(json.out);
  ASSERT_EQ(v.kind, JsonValue::Kind::String);
  // The JSON output is one string; decoded, it lacks just the line end that the plain output adds.
  EXPECT_EQ(v.text + "\n", Run({"dsn"}).out);
  // One CSV field: quoted only when it holds a comma, a quote or a line end.
  Outcome csv = Run({"dsn", "--format", "csv"});
  EXPECT_EQ(csv.out, v.text + "\r\n");
}

TEST_F(OptionChecks, ASchemeThatDoesNotExistIsNamed) {
  // The words are valid and the lookup fails, hence 1 and not the 2 of a usage error. Without
  // --scheme-type the message names the default type.
  Outcome o = Run({"schemes", "show", "nosuch"});
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("orvpains: there is no scheme nosuch of type PaDataInsImportLdg (orvpains "
                       "schemes list shows the names)\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("Error 91"), std::string::npos) << o.err;
  Outcome typed = Run({"schemes", "show", "nosuch", "--scheme-type", "Mine"});
  EXPECT_NE(typed.err.find("of type Mine"), std::string::npos) << typed.err;
}

TEST_F(OptionChecks, ReadingSchemesCreatesNothingInTheDatabase) {
  const std::string db = File("fresh.db");
  orv::demo::DemoOptions options;
  options.employees = 1;
  orv::demo::CreateDemoDatabase(db, options);
  // Opens and closes its own connection, so it counts what the database file holds. sqlite_master
  // has a row for each table, index, view and trigger, so creating any of them raises the number.
  auto tables = [&] {
    auto cn = std::make_shared<orv::ado::Connection>();
    cn->Open("Driver=SQLite3;Database=" + db);
    auto rs = cn->Execute("select count(*) from sqlite_master");
    const int32_t n = rs->Rows()[0][0].to_i4();
    cn->Close();
    return n;
  };
  const int32_t before = tables();
  const std::string dsn = orv::demo::SqliteDsn(db);
  // The loop deduces its element type from the first list, which is why that one alone spells the
  // type out.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"schemes", "list"},
                                                {"schemes", "list", "--import-type", "2"},
                                                {"schemes", "show", "x"},
                                                {"schemes", "delete", "x"}}) {
    std::vector<std::string> args = words;
    args.insert(args.end(), {"--dsn", dsn});
    Outcome o = orvtest::RunHostInProcess(args);
    // Showing or deleting the absent x may fail, but a 2 would mean the words were refused, and
    // the unchanged count below would then prove nothing.
    EXPECT_NE(o.rc, 2) << o.err;
  }
  EXPECT_EQ(tables(), before);
  // The first save makes the table, and the scheme reads back.
  std::ofstream(File("scheme"), std::ios::binary) << std::string(
      "importType\0"
      "2",
      12);
  // The scheme file has 12 bytes: ten for importType, a zero byte and "2". The length is passed
  // because the zero byte would otherwise end the string, and the temporary stream is closed
  // before the host reads.
  ASSERT_EQ(
      orvtest::RunHostInProcess({"schemes", "save", "x", "--file", File("scheme"), "--dsn", dsn})
          .rc,
      0);
  EXPECT_GT(tables(), before);
  Outcome list = orvtest::RunHostInProcess({"schemes", "list", "--dsn", dsn});
  EXPECT_NE(list.out.find("x"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace orvhost
