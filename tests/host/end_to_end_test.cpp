// The host driven in-process, as a person runs it: a demo database made in a temporary
// directory, a registration store of its own, the component reached by program id.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/demo_data.h"
#include "host/host.h"
#include "host/json.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

// Runs host commands in this process and judges each by its exit code, standard output and
// standard error. The codes seen here are 0 for success, 1 for a command that failed while running
// and 2 for a usage error. The suite shares one temporary home and one demo database, made before
// the first test and removed after the last. Tests that delete the registry or the data directory
// rely on the host to make them again, and tests that write to the shared database or register a
// class undo it themselves.
class HostEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-e2e", 6, false, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }

  static Outcome RunHost(std::vector<std::string> args) { return orvtest::RunHostInProcess(args); }
  // Usable only between suite set-up and tear-down, because it dereferences db_.
  static std::string Dsn(const std::string& lang = "CHS") {
    return orv::demo::SqliteDsn(*db_, lang);
  }

  // Static pointers rather than objects, so that nothing is created before SetUpTestSuite runs and
  // every test sees the same home.
  static fs::path* dir_;
  static std::string* db_;
};

fs::path* HostEndToEnd::dir_ = nullptr;
std::string* HostEndToEnd::db_ = nullptr;

size_t RowCount(const std::string& table) {
  // Reads the number after the last opening parenthesis, so "(12 rows)" gives 12 even when a cell
  // further up contains a parenthesis. Output without one counts as 0 rows; a parenthesis followed
  // by something other than a number makes stoul throw.
  size_t at = table.rfind('(');
  return at == std::string::npos ? 0 : std::stoul(table.substr(at + 1));
}

TEST_F(HostEndToEnd, RegistersTheLibrariesOnFirstUseAndOnlyThen) {
  // An earlier test may already have caused registration, so the store is removed to make the next
  // run a first use whatever the test order.
  fs::remove(*dir_ / "registry");
  Outcome first = RunHost({"lists", "years", "--dsn", Dsn()});
  EXPECT_EQ(first.rc, 0) << first.err;
  EXPECT_NE(first.err.find("libOrvpaIns.so"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("liborvsuite.so"), std::string::npos) << first.err;
  Outcome second = RunHost({"lists", "years", "--dsn", Dsn()});
  EXPECT_EQ(second.rc, 0) << second.err;
  // Standard error must be wholly empty, which shows that the registration notices are not
  // repeated.
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, first.out);
}

TEST_F(HostEndToEnd, ImportPrintsTheRowsOfEachShape) {
  struct Shape {
    const char* type;
    const char* header;
  };
  // Each import type returns different columns; the header text is what tells one shape from
  // another.
  const Shape shapes[] = {
      {"1", "empID | EM_ID"},
      {"2", "InsName"},
      {"3", "InsItem"},
  };
  for (const auto& s : shapes) {
    Outcome o =
        RunHost({"import", "--type", s.type, "--year", "2025", "--period", "3", "--dsn", Dsn()});
    // Stops here on failure, because the checks below would only report missing rows without the
    // cause.
    ASSERT_EQ(o.rc, 0) << s.type << ": " << o.err;
    EXPECT_NE(o.out.find(s.header), std::string::npos) << o.out;
    EXPECT_GT(RowCount(o.out), 0u) << o.out;
  }
  Outcome one = RunHost({"import", "--type", "1", "--year", "2025", "--period", "3", "--dsn", Dsn(),
                         "--format", "json"});
  ASSERT_EQ(one.rc, 0) << one.err;
  JsonValue rows = ParseJson(one.out);
  ASSERT_EQ(rows.kind, JsonValue::Kind::Array);
  ASSERT_FALSE(rows.items.empty());
  // The year and period columns keep the period table's own names (case as it stores them).
  std::vector<std::string> names;
  for (const auto& [name, _] : rows.items[0].members) names.push_back(orv::UCase(name));
  // Comparing whole vectors checks the order and number of the columns as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"EMPID", "EM_ID", "FYEAR", "FPERIOD", "FINCOME",
                                             "FOUTCOME", "FINOUT"}));
}

TEST_F(HostEndToEnd, ImportWithoutADsnMakesAndUsesTheDemoDatabase) {
  // Clears any database left by an earlier default run, so that the build and its message are
  // certain to happen in the first import.
  fs::remove_all(*dir_ / "data");
  Outcome o = RunHost({"import", "--type", "1", "--year", "2026", "--period", "11"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.err.find("demo database"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::exists(*dir_ / "data" / "orvpains" / "demo.db"));
  EXPECT_GT(RowCount(o.out), 0u) << o.out;
  Outcome again = RunHost({"import", "--type", "1", "--year", "2026", "--period", "11"});
  // The second import finds the file already there: no build message, and the same rows as before.
  EXPECT_EQ(again.err.find("demo database"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, o.out);
}

TEST_F(HostEndToEnd, AnEmptyPeriodPrintsAnEmptyTable) {
  Outcome o = RunHost({"import", "--type", "2", "--year", "1990", "--period", "1", "--dsn", Dsn()});
  // A period without data is a normal result with exit code 0, not an error.
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.out.find("(0 rows)"), std::string::npos) << o.out;
}

TEST_F(HostEndToEnd, ABadPropertyStringPrintsTheErrorWithNumberAndSource) {
  // The same key twice in another case: the property collection raises 457.
  Outcome o = RunHost({"lists", "types", "--dsn", "language=EN;" + Dsn()});
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("Error 457 ("), std::string::npos) << o.err;
  // The import reports it through its "ErrMsg" text instead.
  Outcome imp = RunHost({"import", "--type", "1", "--year", "2025", "--period", "3", "--dsn",
                         "language=EN;" + Dsn()});
  EXPECT_EQ(imp.rc, 1);
  EXPECT_EQ(imp.out, "");
  EXPECT_NE(imp.err.find("取导入数据时发生错误"), std::string::npos) << imp.err;
}

TEST_F(HostEndToEnd, AnUnreachableServerReportsAHexNumberAndNeverThePassword) {
  const std::string secret = "Sekr3t-Pw!x";
  const std::string dsn =
      "ConnectString={Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=db;"
      "User ID=u;Password=" +
      secret +
      "};DBMS Name=SQL Server;DBMS Version=16;"
      "Language=CHS;UserName=demo;UserID=1;IP=127.0.0.1;MachineName=test;";
  // The order matters: entries 0 and 2 are run again by index after the loop.
  const std::vector<std::vector<std::string>> commands = {
      {"lists", "types", "--dsn", dsn},
      {"import", "--type", "1", "--year", "2025", "--period", "3", "--dsn", dsn},
      {"dsn", "--dsn", dsn},
      {"call", "ORVPAIns.clsPaInfo", "GetYearList", "--dsn", dsn},
      {"lists", "types", "--dsn", dsn, "Password=" + secret},  // a usage error echoes words
      {"--dsn=" + dsn, "lists", "nope"},
  };
  for (const auto& args : commands) {
    // The exit code is not checked in the loop because the commands end differently; the point is
    // that no outcome, failure or success, shows the password.
    Outcome o = RunHost(args);
    EXPECT_EQ(o.out.find(secret), std::string::npos) << args[0] << ": " << o.out;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << args[0] << ": " << o.err;
    // The part before the hyphen is searched for as well, so a password that was only partly
    // masked still fails the test.
    EXPECT_EQ(o.err.find("Sekr3t"), std::string::npos) << args[0] << ": " << o.err;
  }
  Outcome failed = RunHost(commands[0]);
  EXPECT_EQ(failed.rc, 1);
  // A number with its high bit set is printed in hexadecimal, so it begins with 0x8, unlike the
  // decimal 457 of the property string error.
  EXPECT_NE(failed.err.find("Error 0x8"), std::string::npos) << failed.err;
  Outcome shown = RunHost(commands[2]);
  // Showing the property string needs no connection, so it succeeds although the server cannot be
  // reached.
  EXPECT_EQ(shown.rc, 0);
  EXPECT_NE(shown.out.find("Password=***"), std::string::npos) << shown.out;
}

TEST_F(HostEndToEnd, APasswordOfAnyLengthInAnEchoedWordIsMasked) {
  struct Case {
    std::vector<std::string> args;
    // Holds key and value together, because a password such as "q" or "k" alone could turn up in
    // the ordinary words of a message.
    const char* secret_entry;  // what must not be shown
  };
  const Case cases[] = {
      {{"dsn", "ConnectString={Driver=FreeTDS;PWD=ab};Language=CHS"}, "PWD=ab"},
      {{"ConnectString={Driver=FreeTDS;Password=q};Language=CHS"}, "Password=q"},
      {{"lists", "Password=xy"}, "Password=xy"},
      {{"lists", "types", "--dsn", Dsn(), "PWD=zz"}, "PWD=zz"},
      {{"call", "ORVPAIns.clsPaInfo", "GetYearList", "sInsType:=1", "PWD=k"}, "PWD=k"},
  };
  for (const auto& c : cases) {
    Outcome o = RunHost(c.args);
    // Each case is a usage error, the path on which the host repeats the caller's own words.
    EXPECT_EQ(o.rc, 2) << o.err;
    EXPECT_EQ(o.err.find(c.secret_entry), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(c.secret_entry), std::string::npos) << o.out;
    // The mask must be present, which shows that the word was echoed in masked form and not simply
    // left out.
    EXPECT_NE(o.err.find("***"), std::string::npos) << o.err;
  }
  // Scrubbing a short password never garbles the rest of a message.
  Outcome o = RunHost({"dsn", "ConnectString={Driver=FreeTDS;PWD=e};Language=CHS"});
  // The password here is "e". Replacing it everywhere would turn this phrase into
  // "un***xp***ct***d argum***nt", so finding it whole shows that only the password entry was
  // masked.
  EXPECT_NE(o.err.find("unexpected argument"), std::string::npos) << o.err;
}

TEST_F(HostEndToEnd, CallPassesTextsNamedArgumentsAndJsonInOrder) {
  Outcome types = RunHost({"lists", "types", "--dsn", Dsn(), "--format", "json"});
  ASSERT_EQ(types.rc, 0) << types.err;
  JsonValue rows = ParseJson(types.out);
  ASSERT_FALSE(rows.items.empty());
  // The type name is taken from the host's own list, so the calls below use a value that exists in
  // the demo data.
  std::string type_name;
  for (const auto& [name, value] : rows.items[0].members) {
    if (name == "Name" || name == "name") type_name = value.text;
  }
  ASSERT_FALSE(type_name.empty()) << types.out;

  Outcome by_word = RunHost({"call", "ORVPAIns.clsPaInfo", "GetInsItemList", type_name, "--dsn",
                             Dsn(), "--format", "csv"});
  Outcome by_name = RunHost({"call", "ORVPAIns.clsPaInfo", "GetInsItemList",
                             "sInsType:=" + type_name, "--dsn", Dsn(), "--format", "csv"});
  Outcome by_json =
      RunHost({"call", "ORVPAIns.clsPaInfo", "GetInsItemList", "--args-json",
               JsonQuote(type_name).insert(0, "[") + "]", "--dsn", Dsn(), "--format", "csv"});
  ASSERT_EQ(by_word.rc, 0) << by_word.err;
  // More than one line end means there is at least one row below the header; without this, three
  // equally empty outputs would pass the comparisons.
  EXPECT_GT(std::count(by_word.out.begin(), by_word.out.end(), '\n'), 1);
  // The positional word is the reference; the named and JSON forms must reach the same parameter
  // and so give identical text.
  EXPECT_EQ(by_name.out, by_word.out) << by_name.err;
  EXPECT_EQ(by_json.out, by_word.out) << by_json.err;
}

// A linked-in class standing in for a component class: reports the object context that
// the host set around the call and the arguments it received.
class ContextProbe : public orv::Object {
 public:
  std::string type_name() const override { return "ContextProbe"; }
  const orv::MemberTable* members() const override {
    // Static, because the caller receives a pointer to the table and it must outlive this call.
    static const orv::MemberTable table{
        {1,
         "Probe",
         orv::InvokeKind::Method,
         {{"sDsn", false, {}},
          {"a", true, orv::Variant("dflt")},
          {"b", true, orv::Variant("dflt")}},
         [](orv::Object&, std::vector<orv::Variant>& args) -> orv::Variant {
           // Read inside the method, since the context is in place only while the host is making
           // the call.
           orv::ObjectContext* ctx = orv::CurrentObjectContext();
           std::string attr =
               !ctx                                                         ? "none"
               : ctx->transaction() == orv::TransactionAttribute::Required  ? "Required"
               : ctx->transaction() == orv::TransactionAttribute::Supported ? "Supported"
                                                                            : "other";
           // Gives the type of the first argument rather than its text, which is enough to show
           // that the property string arrived as a String and keeps the expected output short.
           return orv::Variant(attr + "|" + orv::TypeName(args[0]) + "|" + args[1].to_string() +
                               "|" + args[2].to_string());
         }},
    };
    return &table;
  }
};

TEST_F(HostEndToEnd, EachClassIsCalledInsideItsTransactionContext) {
  struct Case {
    const char* prog_id;
    std::vector<std::string> words;
    std::string expected;
  };
  // The host supplies sDsn from --dsn, so the first word goes to the next parameter: "x" fills a
  // and leaves b at "dflt". The named "b:=y" skips a, which keeps its default, giving "dflt|y".
  const Case cases[] = {
      {"ORVPAIns.clsPaInfo", {"x"}, "Supported|String|x|dflt\n"},
      {"ORVPAIns.clsPaUpdate", {"b:=y"}, "Required|String|dflt|y\n"},
  };
  for (const auto& c : cases) {
    // Takes over the program id of a component class, so the host picks the transaction attribute
    // by that id while the probe answers the call.
    orv::RegisterClass(c.prog_id, "", [] { return std::make_shared<ContextProbe>(); });
    std::vector<std::string> args = {"call", c.prog_id, "Probe", "--dsn", Dsn()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Outcome o = RunHost(args);
    // Done before the checks and for each case, so that later calls to this program id do not
    // reach the probe.
    orv::UnregisterClass(c.prog_id);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.out, c.expected) << c.prog_id;
  }
  // The context set around a call must be gone once the call has returned.
  EXPECT_EQ(orv::CurrentObjectContext(), nullptr);
}

TEST_F(HostEndToEnd, SchemesRoundTripKeepsTheCharactersZeroAndOne) {
  // Character zero parts a name from its value and character one parts the pairs: importType is 2,
  // year is 2026. The zeros are added as single characters because a zero inside a literal would
  // end the text early.
  const std::string blob = std::string("importType") + '\0' + "2" + '\x01' + "year" + '\0' + "2026";
  fs::path file = *dir_ / "scheme.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the host reads the file.
  std::ofstream(file, std::ios::binary) << blob;
  Outcome saved = RunHost({"schemes", "save", "春季", "--file", file.string(), "--dsn", Dsn()});
  ASSERT_EQ(saved.rc, 0) << saved.err;

  // The scheme was saved without naming a type; the filter has to find the 2 inside the stored
  // bytes.
  Outcome listed =
      RunHost({"schemes", "list", "--import-type", "2", "--dsn", Dsn(), "--format", "json"});
  ASSERT_EQ(listed.rc, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"春季\""), std::string::npos) << listed.out;
  Outcome other =
      RunHost({"schemes", "list", "--import-type", "3", "--dsn", Dsn(), "--format", "json"});
  // The same list with type 3 must leave the scheme out, which shows that the filter is applied
  // and not ignored.
  EXPECT_EQ(other.out.find("春季"), std::string::npos) << other.out;

  Outcome shown = RunHost({"schemes", "show", "春季", "--dsn", Dsn()});
  ASSERT_EQ(shown.rc, 0) << shown.err;
  EXPECT_NE(shown.out.find("importType | 2"), std::string::npos) << shown.out;
  fs::path back = *dir_ / "back.bin";
  Outcome out_file = RunHost({"schemes", "show", "春季", "--out", back.string(), "--dsn", Dsn()});
  ASSERT_EQ(out_file.rc, 0) << out_file.err;
  std::ifstream in(back, std::ios::binary);
  // The stream buffer iterator reads raw bytes and skips no white space, so the zero and one
  // characters are compared too.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), blob);

  // Also clears the scheme from the database that the other tests share.
  Outcome deleted = RunHost({"schemes", "delete", "春季", "--dsn", Dsn()});
  EXPECT_EQ(deleted.rc, 0) << deleted.err;
  Outcome gone = RunHost({"schemes", "list", "--dsn", Dsn(), "--format", "json"});
  EXPECT_EQ(gone.out.find("春季"), std::string::npos) << gone.out;
}

TEST_F(HostEndToEnd, UsageErrorsExitWithTwoAndEveryVerbHasHelp) {
  // Covers a missing verb, an unknown verb, a missing or out-of-range option, a missing method
  // name and text where a number belongs. The --lang value with a semicolon must be refused,
  // because it could otherwise add an entry of its own to the property string.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"import", "--year", "2025", "--period", "3"},
      {"import", "--type", "4", "--year", "2025", "--period", "3"},
      {"lists", "types", "--format", "xml"},
      {"lists", "types", "--lang", "CHS;Password=x"},
      {"call", "ORVPAIns.clsPaInfo"},
      {"schemes", "list", "--import-type", "two"},
      {"demo-db", "--employees", "0"},
  };
  for (const auto& args : bad) {
    Outcome o = RunHost(args);
    EXPECT_EQ(o.rc, 2) << (args.empty() ? "(none)" : args[0]) << ": " << o.err;
    // Every usage error must point the caller to the help text.
    EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
  }
  for (const char* verb :
       {"import", "lists", "schemes", "call", "demo-db", "register", "unregister", "dsn"}) {
    Outcome o = RunHost({verb, "--help"});
    EXPECT_EQ(o.rc, 0) << verb;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(o.out.rfind("Usage: orvpains", 0), 0u) << verb;
  }
  EXPECT_EQ(RunHost({"--help"}).rc, 0);
}

TEST_F(HostEndToEnd, LangChangesTheLanguageOfTheDemoPropertyString) {
  Outcome o = RunHost({"dsn", "--lang", "EN"});
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.out.find("Language=EN"), std::string::npos) << o.out;
  Outcome explicit_dsn = RunHost({"dsn", "--lang", "CHT", "--dsn", Dsn()});
  EXPECT_NE(explicit_dsn.out.find("Language=CHT;"), std::string::npos) << explicit_dsn.out;
  // The old entry must be replaced; appending a second Language entry would leave CHS in the
  // string.
  EXPECT_EQ(explicit_dsn.out.find("Language=CHS"), std::string::npos) << explicit_dsn.out;
}

TEST_F(HostEndToEnd, DemoDbVerbWritesTheDatabaseItNames) {
  // No test creates the directory "sub", so the verb has to make the parent directory as well as
  // the file.
  fs::path path = *dir_ / "sub" / "made.db";
  Outcome o = RunHost({"demo-db", "--employees", "3", "--path", path.string()});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_TRUE(fs::exists(path));
  // Reading the years back through the component shows that the file is a usable database, not
  // merely present.
  Outcome years = RunHost({"lists", "years", "--dsn", orv::demo::SqliteDsn(path.string())});
  EXPECT_EQ(years.rc, 0) << years.err;
  EXPECT_GT(RowCount(years.out), 0u) << years.out;
}

// 64-bit FNV-1a of a text.
uint64_t Fingerprint(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned: a signed char from UTF-8 text would be sign-extended and
  // change the upper bits of the hash.
  for (unsigned char c : text) {
    h ^= c;
    // The product wraps modulo 2^64, which the hash relies on; the exclusive-or must come before
    // it, as the 1a variant demands.
    h *= 0x100000001b3ull;
  }
  return h;
}

// The figures were taken from the host that built every output as one text before the
// output was streamed; they change only when the demo data or the typing of values does.
TEST_F(HostEndToEnd, ImportOutputsOfEveryShapeAndFormatStayByteForByteTheSame) {
  struct Expected {
    const char* format;
    const char* type;
    size_t size;
    uint64_t fingerprint;
  };
  const Expected cases[] = {
      {"table", "1", 681, 0x9fd6fe2635dae4b2ull},  {"table", "2", 2890, 0xa6cd5e90e69bc7d3ull},
      {"table", "3", 6430, 0x477c2277d5ce42b8ull}, {"csv", "1", 407, 0xbf6050c5c2bf2c96ull},
      {"csv", "2", 2175, 0xbd2cf5d09329ceb4ull},   {"csv", "3", 4628, 0xb131f547e8ff14b6ull},
      {"json", "1", 774, 0x18da994d7847bc0cull},   {"json", "2", 4308, 0x99921c2dea6182a8ull},
      {"json", "3", 10003, 0xa76f35c38083532eull},
  };
  for (const auto& c : cases) {
    // Here --format stands before the verb, so this also checks that it is accepted as a general
    // option.
    Outcome o = RunHost({"--format", c.format, "import", "--type", c.type, "--year", "2025",
                         "--period", "3", "--dsn", Dsn()});
    ASSERT_EQ(o.rc, 0) << c.format << " " << c.type << ": " << o.err;
    // The size is compared as well, because it tells how far the output has grown or shrunk, which
    // a differing fingerprint cannot.
    EXPECT_EQ(o.out.size(), c.size) << c.format << " " << c.type << "\n" << o.out;
    EXPECT_EQ(Fingerprint(o.out), c.fingerprint) << c.format << " " << c.type << "\n" << o.out;
  }
}

}  // namespace
}  // namespace orvhost
