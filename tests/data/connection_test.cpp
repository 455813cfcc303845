/*
 * Exercises a connection end to end against a real SQLite database file, from opening and running
 * statements to error reporting and access to members by name. A test that studies opening itself
 * builds a bare Connection, while the others take an open one from the fixture. Calls expected to
 * fail go through Raised, which hands back the ComError so that it can be compared with what the
 * connection's Errors collection recorded. That collection has to be read before the next
 * statement runs, since each new operation starts it afresh. The SQL Server strings appear only in
 * opens that must fail, so no server is needed.
 */
#include <unistd.h>

#include <filesystem>

#include "data_fixture.h"
#include "platform/runtime/dispatch.h"

namespace orv::ado::testing {
namespace {

using ConnectionTest = TempDatabase;

TEST_F(ConnectionTest, OpensAndClosesAndRefusesWorkWhenClosed) {
  Connection cn;
  EXPECT_EQ(cn.State(), adStateClosed);
  cn.Open(ConnectString());
  EXPECT_EQ(cn.State(), adStateOpen);
  EXPECT_EQ(cn.DbmsName(), "SQLite");
  // A second Open is refused without dropping the connection that is already there: the Close
  // below would itself raise if this call had left the object closed.
  EXPECT_EQ(Raised([&] { cn.Open(ConnectString()); }).number(), 3705);
  cn.Close();
  EXPECT_EQ(cn.State(), adStateClosed);
  // Closing and executing on a closed connection are told apart by their numbers, so callers that
  // branch on the number depend on both staying distinct.
  EXPECT_EQ(Raised([&] { cn.Close(); }).number(), adErrObjectClosed);
  EXPECT_EQ(Raised([&] { cn.Execute("select 1"); }).number(), adErrInvalidConnection);
  // It can be opened again after closing.
  cn.Open(ConnectString());
  EXPECT_EQ(cn.Execute("select 2 as n")->ValueAt(0), Variant(2));
}

TEST_F(ConnectionTest, TwoConnectionsAreIndependent) {
  auto a = OpenConnection();
  auto b = OpenConnection();
  a->Execute("create table t (n integer)");
  a->Execute("insert into t values (1)");
  // The # prefix makes the table private to the connection that created it, unlike t, which goes
  // into the shared file.
  a->Execute("create table #mine (n int)");
  a->Execute("insert into #mine values (5)");
  EXPECT_EQ(a->Execute("select n from #mine")->ValueAt(0), Variant(5));
  // The other connection sees the table but not the temporary one.
  EXPECT_EQ(b->Execute("select count(*) from t")->ValueAt(0), Variant(1));
  ComError e = Raised([&] { b->Execute("select n from #mine"); });
  EXPECT_NE(e.description().find("no such table"), std::string::npos) << e.description();
  // Closing one leaves the other open.
  a->Close();
  EXPECT_EQ(b->State(), adStateOpen);
  EXPECT_EQ(b->Execute("select n from t")->ValueAt(0), Variant(1));
}

// The kind of statement decides between a null pointer and a recordset, not the number of rows.
// Callers may therefore treat null as "no result set" but must still test Eof before reading a
// value.
TEST_F(ConnectionTest, ExecuteReturnsRowsOnlyForRowReturningStatements) {
  auto cn = OpenConnection();
  EXPECT_EQ(cn->Execute("create table t (n integer)"), nullptr);
  EXPECT_EQ(cn->Execute("insert into t values (3)"), nullptr);
  EXPECT_EQ(cn->Execute("update t set n = 4 where n = 99"), nullptr);  // touches no row
  auto rs = cn->Execute("select n from t where n > 100");
  ASSERT_NE(rs, nullptr);  // an empty result is still a result
  EXPECT_TRUE(rs->Eof());
}

TEST_F(ConnectionTest, SqlErrorsCarryTheDriversDiagnostics) {
  struct Case {
    // Only a fragment is compared, because the full description carries further text around
    // SQLite's message.
    const char* sql;
    const char* message_part;
  };
  const Case cases[] = {
      {"selec 1", "syntax error"},
      {"select 1 +", "incomplete input"},
      {"select 1 from t where", "incomplete input"},
      {"select 1 union select 1, 2", "same number of result columns"},
      {"select * from no_such_table", "no such table"},
      {"select nope from (select 1 as n)", "no such column"},
  };
  auto cn = OpenConnection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ComError e = Raised([&] { cn->Execute(c.sql); });
    EXPECT_EQ(e.number(), adErrErrorsInCommand);
    EXPECT_NE(e.description().find(c.message_part), std::string::npos) << e.description();
    Errors& errors = cn->GetErrors();
    // This has to stop the test when it fails, as Item(0) on an empty collection raises an error
    // of its own.
    ASSERT_GE(errors.Count(), 1);
    EXPECT_EQ(errors.Item(0)->Number(), adErrErrorsInCommand);
    // The first recorded item and the thrown error must tell the same story, so code that catches
    // the exception and code that inspects Errors see the same number, text and source.
    EXPECT_EQ(errors.Item(0)->Description(), e.description());
    EXPECT_EQ(errors.Item(0)->SQLState(), "HY000");
    EXPECT_EQ(errors.Item(0)->NativeError(), 1);
    EXPECT_EQ(errors.Item(0)->Source(), e.source());
  }
  // A statement the dialect cannot rewrite never reaches the driver; its error stands in
  // Errors all the same.
  ComError refused = Raised([&] { cn->Execute("select (1"); });
  EXPECT_EQ(refused.number(), err::kDataAccess);
  ASSERT_EQ(cn->GetErrors().Count(), 1);
  EXPECT_EQ(cn->GetErrors().Item(0)->Description(), refused.description());
  // The next operation starts with no diagnostics.
  cn->Execute("select 1");
  EXPECT_EQ(cn->GetErrors().Count(), 0);
  // Indexes start at 0, so with a count of 0 even the first index is out of range.
  EXPECT_EQ(Raised([&] { cn->GetErrors().Item(0); }).number(), err::kSubscriptRange);
}

TEST_F(ConnectionTest, ConstraintViolationIsAGeneralDataAccessError) {
  auto cn = OpenConnection();
  cn->Execute("create table t (n integer primary key)");
  cn->Execute("insert into t values (1)");
  // The key 1 is already taken, so the second insert fails while running, not while being parsed.
  // It therefore gets the general number instead of adErrErrorsInCommand, and the native code 19,
  // SQLite's constraint result, is what identifies the cause.
  ComError e = Raised([&] { cn->Execute("insert into t values (1)"); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_EQ(cn->GetErrors().Item(0)->NativeError(), 19);
}

TEST_F(ConnectionTest, EmptyOrBlankCommandTextIsRefusedBeforeReachingTheDriver) {
  auto cn = OpenConnection();
  for (const char* text : {"", "   ", " \t\r\n"}) {
    // The brackets make blank texts visible in a failure message.
    SCOPED_TRACE(std::string("[") + text + "]");
    ComError e = Raised([&] { cn->Execute(text); });
    EXPECT_EQ(e.number(), adErrNoCommandText);
    EXPECT_EQ(e.description(), "Command text was not set for the command object.");
    // Exactly one item on every pass shows that refusals do not pile up: the second blank text
    // replaces the first one's entry.
    ASSERT_EQ(cn->GetErrors().Count(), 1);
    EXPECT_EQ(cn->GetErrors().Item(0)->Number(), adErrNoCommandText);
  }
}

TEST_F(ConnectionTest, OpeningADatabaseInAMissingDirectoryFailsWithTheDriversMessage) {
  Connection cn;
  ComError e = Raised([&] { cn.Open("Driver=SQLite3;Database=" + path_ + ".d/none/x.db"); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_NE(e.description().find("connect failed"), std::string::npos) << e.description();
  EXPECT_EQ(cn.State(), adStateClosed);
  // The diagnostics of a failed Open stay readable although the connection never left the closed
  // state.
  ASSERT_GE(cn.GetErrors().Count(), 1);
  EXPECT_EQ(cn.GetErrors().Item(0)->SQLState(), "HY000");
}

TEST_F(ConnectionTest, SqliteStringWithoutDatabaseIsRefusedAndLeavesNoStrayFile) {
  const auto old_dir = std::filesystem::current_path();
  // A database created under a relative or missing name would land in the working directory, so
  // that is moved to the fixture's folder, where the listing below would reveal it. The setting is
  // process-wide and is put back before anything is checked.
  std::filesystem::current_path(dir_.path());
  Connection cn;
  ComError e = Raised([&] { cn.Open("Driver=SQLite3"); });
  ComError e2 = Raised([&] { cn.Open("Driver={SQLite3};Database=;PWD=x"); });
  std::filesystem::current_path(old_dir);
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_EQ(e.description().find("Driver=SQLite3"), std::string::npos) << e.description();
  EXPECT_EQ(e2.number(), err::kDataAccess);
  // Two opens failed but one item remains, so the second attempt cleared what the first had
  // recorded.
  EXPECT_EQ(cn.GetErrors().Count(), 1);
  // Only the fixture's own file is there.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().string(), path_);
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(ConnectionTest, PasswordNeverAppearsInErrorTexts) {
  // The semicolon would end the value in a connection string, which is why the cases wrap it in
  // braces or double quotes. The checks search only for the opening characters, so a password cut
  // off at the semicolon would be caught as well.
  const std::string secret = "Sup3rS3cret;x";
  struct Case {
    std::string connect_string;
  };
  const Case cases[] = {
      // The SQLite driver fails on the path; the string also carries a password.
      {"Driver=SQLite3;Database=" + path_ + ".d/none/x.db;PWD={" + secret + "}"},
      // FreeTDS: nothing listens on port 1.
      {"Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=db;User ID=sa;Password=" +
       std::string("\"") + secret + "\""},
      // Not translatable.
      {"Provider=SQLOLEDB;Data Source=h;User ID=u;Password=\"" + secret + "\";Bogus=1"},
      {"Provider=Other;Password=\"" + secret + "\""},
      {"Provider=SQLOLEDB;Password=\"" + secret + "\";Integrated Security=SSPI"},
      {"Provider=SQLOLEDB;Data Source=h;User ID=u;Password=\"" + secret},
  };
  for (const auto& c : cases) {
    // The trace is masked too, or a failing case would print the password itself.
    SCOPED_TRACE(MaskConnectString(c.connect_string));
    // A new connection for each case keeps an earlier case's errors from satisfying the count
    // check.
    Connection cn;
    ComError e = Raised([&] { cn.Open(c.connect_string); });
    EXPECT_EQ(e.description().find("Sup3r"), std::string::npos) << e.description();
    EXPECT_EQ(e.source().find("Sup3r"), std::string::npos);
    ASSERT_GE(cn.GetErrors().Count(), 1);
    for (int32_t i = 0; i < cn.GetErrors().Count(); ++i)
      EXPECT_EQ(cn.GetErrors().Item(i)->Description().find("Sup3r"), std::string::npos);
  }
}

TEST_F(ConnectionTest, ExplicitPasswordArgumentIsHiddenToo) {
  Connection cn;
  // Here the password travels as a separate argument and not inside the string, so masking the
  // string alone would not be enough to hide it.
  ComError e = Raised(
      [&] { cn.Open("Provider=SQLOLEDB;Data Source=127.0.0.1,1;User ID=sa", "", "P4ssw0rdArg"); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_EQ(e.description().find("P4ssw0rdArg"), std::string::npos) << e.description();
}

TEST_F(ConnectionTest, PropertiesDescribeTheDataSource) {
  auto cn = OpenConnection();
  Properties& props = cn->GetProperties();
  props.Refresh();
  EXPECT_EQ(props.Count(), 9);
  EXPECT_EQ(props.Item("DBMS Name")->Value(), Variant("SQLite"));
  // Property names are matched without regard to case: this spelling and the one on the next line
  // find the same entry.
  EXPECT_TRUE(props.Item("dbms version")->Value().is_string());
  EXPECT_FALSE(props.Item("DBMS Version")->Value().to_string().empty());
  // The SQLite driver answers "N" to all three.
  EXPECT_EQ(props.Item("Like Escape Clause")->Value(), Variant("N"));
  EXPECT_EQ(props.Item("Multiple Results")->Value(), Variant(false));
  EXPECT_EQ(props.Item("Integrity Enhancement Facility")->Value(), Variant(false));
  for (const char* mask :
       {"Numeric Functions", "String Functions", "System Functions", "Time/Date Functions"}) {
    EXPECT_EQ(props.Item(mask)->Value(), Variant(0)) << mask;
  }
  EXPECT_EQ(Raised([&] { props.Item("No Such Property"); }).number(), adErrItemNotFound);
  cn->Close();
  // The collection can still be held after Close, but refreshing it needs an open connection.
  EXPECT_EQ(Raised([&] { props.Refresh(); }).number(), adErrInvalidConnection);
}

TEST_F(ConnectionTest, MembersAreReachableByName) {
  auto cn = OpenConnection();
  // From here on the connection is driven through a Variant and member names, as a late-bound
  // caller would do. Names match in any case, as "execute" here and "Execute" further down show.
  Variant target(cn);
  Variant rs = CallMethod(target, "execute", {"select 7 as Seven, 'x' as Ex"});
  EXPECT_EQ(GetProperty(rs, "EOF"), Variant(false));
  EXPECT_EQ(GetProperty(rs, "RecordCount"), Variant(1));
  // rs.Fields("seven").Value, rs("Ex") and the default members.
  Variant fields = GetProperty(rs, "Fields");
  Variant field = CallMethod(fields, "Item", {"seven"});
  EXPECT_EQ(GetProperty(field, "Value"), Variant(7));
  // The lookup used "seven", yet the field reports the spelling given in the query.
  EXPECT_EQ(GetProperty(field, "Name"), Variant("Seven"));
  CallArgs by_name{"Ex"};
  // With no member name the object's default member answers. The recordset takes "Ex" as an
  // argument and gives the field, and the field, asked the same way with no arguments, gives its
  // value "x".
  Variant ex = rs.to_object()->invoke("", InvokeKind::PropertyGet, by_name);
  CallArgs none;
  EXPECT_EQ(ex.to_object()->invoke("", InvokeKind::PropertyGet, none), Variant("x"));
  EXPECT_EQ(GetProperty(fields, "Count"), Variant(2));
  CallMethod(rs, "MoveNext");
  EXPECT_EQ(GetProperty(rs, "EOF"), Variant(true));
  // A statement without rows yields a Variant holding a null object, the counterpart of the null
  // pointer from a direct call.
  EXPECT_EQ(CallMethod(target, "Execute", {"create table t (n integer)"}).to_object(), nullptr);

  // Errors and Properties.
  EXPECT_THROW(CallMethod(target, "Execute", {"select * from nowhere"}), ComError);
  Variant errors = GetProperty(target, "Errors");
  EXPECT_EQ(GetProperty(errors, "Count"), Variant(1));
  Variant first = CallMethod(errors, "Item", {0});
  EXPECT_EQ(GetProperty(first, "Number"), Variant(adErrErrorsInCommand));
  EXPECT_EQ(GetProperty(first, "SQLState"), Variant("HY000"));
  EXPECT_EQ(GetProperty(first, "NativeError"), Variant(1));
  EXPECT_TRUE(GetProperty(first, "Description").is_string());
  Variant props = GetProperty(target, "Properties");
  CallMethod(props, "Refresh");
  EXPECT_EQ(GetProperty(CallMethod(props, "Item", {"DBMS Name"}), "Value"), Variant("SQLite"));
  CallMethod(target, "Close");
  // The call by name acted on the very object that cn points to, not on a copy.
  EXPECT_EQ(cn->State(), adStateClosed);
}

}  // namespace
}  // namespace orv::ado::testing
