// Logging through the log stand-in into t_Log, the computer name, the application-server
// library's text and the user id of a property string.
#include "Globals/Logging.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "globals/globals_fixture.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "support/error_testing.h"

namespace {

using orvtest::ErrorOf;

// Checks log calls by their effect on a real SQLite file, then the helpers that supply a caller's
// identity. A fixture test builds a data source from a property string, passes it to WriteLogEntry
// and reads t_Log back through Scalar or StoredLog, which open connections of their own and so see
// only what was really stored. An ObjectContextScope has to be alive during the call, or the entry
// is refused. The ClientIdentity tests need no database: they compare the computer name and
// address with what the system reports and run the user id reader over tables of property strings.
class Logging : public globals_test::SchemaDatabase {
 protected:
  // Every stored text of the log, in one string.
  std::string StoredLog() {
    auto cn = orvtest::OpenSqlite(db_path_);
    auto rs = cn->Execute(
        "select FLogID, FTime, FUserID, FClientName, FClientIP, FKind, FText, FDetail from t_Log "
        "order by FLogID");
    std::string all;
    while (rs && !rs->Eof()) {
      for (int32_t c = 0; c < 8; ++c)
        all += rs->ValueAt(c).is_null() ? "<null>" : rs->ValueAt(c).to_string() + "|";
      all += "\n";
      rs->MoveNext();
    }
    cn->Close();
    return all;
  }
};

TEST_F(Logging, AnEntryBecomesOneRowWithTheCallersUserAndClient) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto ds = globals_test::DataSourceFor(DsnForUser("7"));
  EXPECT_TRUE(Globals::WriteLogEntry(*ds, "工资导入完成", 3, std::string("2026年11期")));
  // The detail argument is left out here, which the check on row 2 below depends on.
  EXPECT_TRUE(Globals::WriteLogEntry(*ds, "second", -1));
  EXPECT_EQ(Scalar("select count(*) from t_Log").to_i4(), 2);
  // The id can be written as a literal because each test starts from a fresh database, so the
  // first entry gets FLogID 1.
  EXPECT_EQ(Scalar("select FUserID from t_Log where FLogID = 1").to_i4(), 7);
  // Both parts come from the property string, not from the machine running the test: DsnForUser
  // sets MachineName=testhost and IP=127.0.0.1.
  EXPECT_EQ(
      Scalar("select FClientName || '/' || FClientIP from t_Log where FLogID = 1").to_string(),
      "testhost/127.0.0.1");
  EXPECT_EQ(Scalar("select FKind from t_Log where FLogID = 1").to_i4(), 3);
  EXPECT_EQ(Scalar("select FText from t_Log where FLogID = 1").to_string(), "工资导入完成");
  EXPECT_EQ(Scalar("select FDetail from t_Log where FLogID = 1").to_string(), "2026年11期");
  // Without a detail text the service receives "".
  EXPECT_EQ(Scalar("select FDetail from t_Log where FLogID = 2"), orv::Variant(""));
  EXPECT_EQ(Scalar("select FKind from t_Log where FLogID = 2").to_i4(), -1);
  // The caller passes no time, so this shows that FTime is filled in on the way to the table.
  EXPECT_EQ(Scalar("select count(*) from t_Log where FTime is null").to_i4(), 0);
}

TEST_F(Logging, NoPasswordReachesTheStoredRows) {
  // The secrets: a password property, and passwords inside the connection string.
  const std::string dsn =
      "ConnectString={Driver=SQLite3;Database=" + db_path_ +
      ";PWD=Zq9#connpw;passwd=AnotherPw77};DBMS Name=SQLite;DBMS Version=3.40;"
      "Language=CHS;UserName=tester;UserID=2;Password=Topsecret42;IP=10.1.2.3;MachineName=ws1";
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto ds = globals_test::DataSourceFor(dsn);
  struct Case {
    const char* what;
    std::string text;
    std::string detail;
  };
  // Each case puts a secret in a different place: a known password in free text, one in the
  // detail, a password entry that belongs to no known string, with and without blanks around "=",
  // and the full property string. `what` only labels a failure and is not stored.
  const Case cases[] = {
      {"the password property named in the text", "login with Topsecret42 failed", "x"},
      {"the connection string's passwords in the detail", "open", "PWD=Zq9#connpw used"},
      {"a password entry of another string", "changed: Password=brandnew;user=3",
       "pwd = other}rest"},
      {"the whole property string as detail", "dump", dsn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Globals::WriteLogEntry(*ds, c.text, 1, c.detail));
  }
  // All rows and columns are searched as one text, so a secret that slips into an unexpected
  // column is still found.
  const std::string stored = StoredLog();
  for (const char* secret : {"Topsecret42", "Zq9#connpw", "AnotherPw77", "brandnew", "other"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in\n" << stored;
  }
  // These checks keep the test from passing on blank rows: only the secret itself becomes ***, and
  // the text on both sides of it, such as ";user=3", has to survive.
  EXPECT_NE(stored.find("login with *** failed"), std::string::npos) << stored;
  EXPECT_NE(stored.find("changed: Password=***;user=3"), std::string::npos) << stored;
  EXPECT_NE(stored.find("ws1|10.1.2.3"), std::string::npos) << stored;
}

TEST_F(Logging, AnyFailureGivesFalseAndNeverRaises) {
  auto ds = globals_test::DataSourceFor(DsnForUser("2"));
  // Outside a call there is no object context to create the service in.
  EXPECT_FALSE(Globals::WriteLogEntry(*ds, "no context", 1));

  // Created only after the first call, which needs to run without a context. From here on a false
  // result has to come from the data source.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  // A property string without the client's machine name.
  auto no_machine = globals_test::DataSourceFor(
      "ConnectString={Driver=SQLite3;Database=" + db_path_ + "};UserID=2;IP=1.2.3.4");
  EXPECT_FALSE(Globals::WriteLogEntry(*no_machine, "no machine", 1));
  // A database the service cannot write to.
  auto bad_db = globals_test::DataSourceFor(
      "ConnectString={Driver=SQLite3;Database=" + dir_.File("missing/dir/x.db") +
      "};UserID=2;IP=1.2.3.4;MachineName=m");
  EXPECT_FALSE(Globals::WriteLogEntry(*bad_db, "bad database", 1));
  // A data source without its parser.
  EXPECT_FALSE(Globals::WriteLogEntry(ORVPAIns::CDataSource(), "no parser", 1));
  // The first two data sources point at this very database, so a count of 0 shows that a refused
  // call leaves no partial row behind.
  EXPECT_EQ(Scalar("select count(*) from t_Log").to_i4(), 0);
}

TEST_F(Logging, TheServiceMakesItsTableWhenTheDatabaseHasNone) {
  Run({"drop table t_Log"});
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto ds = globals_test::DataSourceFor(DsnForUser("abc"));
  EXPECT_TRUE(Globals::WriteLogEntry(*ds, "first", 1));
  EXPECT_EQ(Scalar("select count(*) from t_Log").to_i4(), 1);
  // A user id of "abc" does not cost the entry: the row is written with a null user.
  // UserIDFromProps, by contrast, raises a type mismatch for the same value.
  EXPECT_TRUE(Scalar("select FUserID from t_Log").is_null());  // no number as user id
}

TEST(ClientIdentity, ComputerNameIsTheHostNameInUpperCase) {
  // Zero filled and passed one byte short, so the text stays terminated even if the host name is
  // cut to fit.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name(host);
  // Only the part before the first dot counts, so "ws1.lan" gives "ws1". Without a dot find
  // returns npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  EXPECT_EQ(Globals::GetLocalComputerName(), orv::UCase(name));
  EXPECT_EQ(Globals::GetLocalComputerName(), orv::UCase(Globals::GetLocalComputerName()));
}

TEST(ClientIdentity, ReadTcpInfoGivesAnAddressOfThisServerOrNothing) {
  const std::string address = Globals::ReadTcpInfo();
  if (address.empty()) GTEST_SKIP() << "no network interface besides the loopback";
  // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton writes here.
  unsigned char buffer[16];
  const bool v4 = inet_pton(AF_INET, address.c_str(), buffer) == 1;
  const bool v6 = inet_pton(AF_INET6, address.c_str(), buffer) == 1;
  EXPECT_TRUE(v4 || v6) << address;
  EXPECT_NE(address, "127.0.0.1");
  EXPECT_EQ(Globals::ReadTcpInfo(), address);
}

TEST(ClientIdentity, UserIdIsTheNumberAfterTheFirstUserIdKey) {
  struct Case {
    const char* what;
    const char* props;
    int32_t user_id;
  };
  // The key is found as a piece of text in either case, not as a whole entry name: in
  // "MainUserID=9;UserID=5;" the first "UserID=" lies inside the longer key, so the result is 9.
  // Halves go to the even neighbour, so 2.5 gives 2.
  const Case cases[] = {
      {"plain", "UserName=a;UserID=42;IP=1", 42},
      {"lower case key", "userid=7;", 7},
      {"mixed case at the start", "USERID=3;UserName=x", 3},
      {"a longer key ending in UserID= comes first", "MainUserID=9;UserID=5;", 9},
      {"blanks around the number", "UserID= 12 ;", 12},
      {"a negative number", "UserID=-4;", -4},
      {"halves round to even", "UserID=2.5;", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Globals::UserIDFromProps(c.props), c.user_id);
  }
  struct Failure {
    const char* what;
    const char* props;
    int32_t error;
  };
  // The error tells which stage failed. Without the key or the closing ";" the value cannot be cut
  // out, which is an invalid call, even for a good number as in "IP=1;UserID=42". Once cut out,
  // the text must convert: "" and "abc" are type mismatches, and 99999999999 overflows int32_t.
  const Failure failures[] = {
      {"no UserID= at all", "UserName=a;IP=1;", orv::err::kInvalidCall},
      {"nothing after the key", "UserID=", orv::err::kInvalidCall},
      {"no ; after the number", "IP=1;UserID=42", orv::err::kInvalidCall},
      {"an empty value", "UserID=;", orv::err::kTypeMismatch},
      {"not a number", "UserID=abc;", orv::err::kTypeMismatch},
      {"beyond 32 bits", "UserID=99999999999;", orv::err::kOverflow},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(ErrorOf([&] { Globals::UserIDFromProps(f.props); }), f.error);
  }
}

}  // namespace
