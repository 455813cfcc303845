// CDataSource: prepared connections and the DBMS facts read from the property string.
#include <gtest/gtest.h>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/runtime/text.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace ORVPAIns {
namespace {

using orvtest::ErrorOf;

// The parser is filled before it is handed over. Nothing here reads a property, so a string that
// lacks one raises only when a test calls an accessor.
std::shared_ptr<CDataSource> DataSourceFor(const std::string& dsn) {
  auto parser = std::make_shared<CParse>();
  parser->ParseString(dsn);
  auto ds = std::make_shared<CDataSource>();
  ds->SetParseObject(parser);
  return ds;
}

TEST(DataSource, ReadsBeforeParseObjectIsSetRaiseObjectNotSet) {
  CDataSource ds;
  // On failure the traced index names the accessor: 0 is Connection, 1 ConnectString, 2 DBMSName,
  // 3 IsOracle.
  const std::vector<std::function<void()>> reads = {[&] { ds.Connection(); },
                                                    [&] { ds.ConnectString(); },
                                                    [&] { ds.DBMSName(); }, [&] { ds.IsOracle(); }};
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ErrorOf(reads[i]), orv::err::kObjectNotSet);
  }
}

// A parser is set here, so the error differs from the one raised without a parser. IsOracle raises
// too instead of answering false; only a name that is present but empty, as in the next test,
// gives false.
TEST(DataSource, MissingPropertiesRaiseFive) {
  auto ds = DataSourceFor("Language=CHS");
  EXPECT_EQ(ErrorOf([&] { ds->Connection(); }), orv::err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { ds->ConnectString(); }), orv::err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { ds->DBMSName(); }), orv::err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { ds->IsOracle(); }), orv::err::kInvalidCall);
}

TEST(DataSource, IsOracleOnlyForTheExactName) {
  struct Case {
    const char* name;
    bool oracle;
  };
  // The match is case-sensitive and covers the whole name: "Oracle8" fails although it starts with
  // "Oracle", while "Oracle " loses its blank in parsing and passes.
  const Case cases[] = {{"Oracle", true},      {"ORACLE", false}, {"oracle", false},
                        {"Oracle8", false},    {"Oracle ", true},  // value trimmed by the parser
                        {"SQL Server", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = DataSourceFor(std::string("DBMS Name=") + c.name);
    EXPECT_EQ(ds->DBMSName(), orv::TrimSpaces(c.name));
    EXPECT_EQ(ds->IsOracle(), c.oracle);
  }
  // The blank inside the braces and the x after them must both drop out, since only exactly
  // "Oracle" gives true.
  auto braced = DataSourceFor("DBMS Name={ Oracle}x");
  EXPECT_TRUE(braced->IsOracle());
}

TEST(DataSource, ConnectStringIsThePropertyOfTheCall) {
  // The braces keep the inner semicolon and equals signs within one value, and DBMS Name after
  // them is still read as a property of its own.
  auto ds = DataSourceFor("ConnectString={Driver=SQLite3;Database=/tmp/x.db};DBMS Name=SQLite");
  EXPECT_EQ(ds->ConnectString(), "Driver=SQLite3;Database=/tmp/x.db");
  EXPECT_EQ(ds->DBMSName(), "SQLite");
}

class DataSourceOnDatabase : public ::testing::Test {
 protected:
  // Must stay declared before db_, whose initializer calls dir_.File(); members are initialized in
  // declaration order.
  orvtest::TempDir dir_;
  std::string db_ = orvtest::NewDatabaseFile(dir_.File("ds.db"));
};

TEST_F(DataSourceOnDatabase, ConnectionIsOpenWithClientCursorAndNoTimeout) {
  auto ds = DataSourceFor(orvtest::DsnFor(db_));
  auto cn = ds->Connection();
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(cn->State(), orv::ado::adStateOpen);
  EXPECT_EQ(cn->CursorLocation(), orv::ado::adUseClient);
  // In ADO a command timeout of 0 means waiting without limit.
  EXPECT_EQ(cn->CommandTimeout(), 0);
}

TEST_F(DataSourceOnDatabase, IsolationFollowsTheDirtyReadFlag) {
  // The isolation statement reaches SQLite as its read-uncommitted switch.
  auto read_uncommitted = [](orv::ado::Connection& cn) {
    // SQLite keeps this switch per connection, so it has to be queried on the very connection
    // under test.
    auto rs = cn.Execute("select read_uncommitted from pragma_read_uncommitted");
    return rs->ValueAt(0).to_i4();
  };
  auto ds = DataSourceFor(orvtest::DsnFor(db_));
  EXPECT_EQ(read_uncommitted(*ds->Connection()), 0);  // READ COMMITTED by default
  // Each check calls Connection() again, so the results 0, 1, 0 show that a changed flag takes
  // effect on the next connection from the same data source.
  ds->SetDirtyRead(true);
  EXPECT_EQ(read_uncommitted(*ds->Connection()), 1);
  ds->SetDirtyRead(false);
  EXPECT_EQ(read_uncommitted(*ds->Connection()), 0);
}

TEST_F(DataSourceOnDatabase, TwoReadsGiveIndependentConnections) {
  auto ds = DataSourceFor(orvtest::DsnFor(db_));
  ds->SetDirtyRead(true);
  auto first = ds->Connection();
  auto second = ds->Connection();
  ASSERT_NE(first, second);
  // Temporary tables are private to their connection.
  first->Execute("create table #mine (x int)");
  // Any error number will do; what matters is that the second connection cannot see the table.
  EXPECT_NE(ErrorOf([&] { second->Execute("select x from #mine"); }), 0);
  first->Close();
  EXPECT_EQ(first->State(), orv::ado::adStateClosed);
  EXPECT_EQ(second->State(), orv::ado::adStateOpen);
  EXPECT_EQ(second->Execute("select 1 as one")->ValueAt(0).to_i4(), 1);
}

TEST_F(DataSourceOnDatabase, RecordsetKeepsItsRowsAfterTheConnectionGoes) {
  orvtest::RunStatements(
      db_, {"create table t (a int)", "insert into t values (1)", "insert into t values (2)"});
  auto ds = DataSourceFor(orvtest::DsnFor(db_));
  // Declared outside the block so that it outlives cn, the test's own handle on the connection;
  // the count and both rows are read after that handle is gone.
  std::shared_ptr<orv::ado::Recordset> rs;
  {
    auto cn = ds->Connection();
    rs = cn->Execute("select a from t order by a");
  }
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->ValueAt(0).to_i4(), 1);
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(0).to_i4(), 2);
}

TEST_F(DataSourceOnDatabase, OpenFailureReachesTheCallerWithoutTheConnectString) {
  // SQLite does not create missing directories, so the open fails. The password serves as a marker
  // that would show up if the error text quoted the connect string.
  auto ds = DataSourceFor(
      "ConnectString={Driver=SQLite3;Database=/no/such/dir/x.db;PWD=secret42};DBMS Name=SQLite");
  try {
    ds->Connection();
    // FAIL() records the failure and returns without throwing, so the catch below cannot swallow
    // it.
    FAIL() << "the open should fail";
  } catch (const orv::ComError& e) {
    EXPECT_NE(e.number(), 0);
    EXPECT_EQ(e.description().find("secret42"), std::string::npos);
  }
}

TEST(DataSource, LateBoundMembersAndTypeName) {
  auto parser = std::make_shared<CParse>();
  parser->ParseString("DBMS Name=Oracle;ConnectString=x");
  auto ds = std::make_shared<CDataSource>();
  EXPECT_EQ(orv::TypeName(orv::Variant(orv::ObjectRef(ds))), "CDataSource");
  orv::CallArgs args{orv::Variant(orv::ObjectRef(parser))};
  ds->invoke("ParseObject", orv::InvokeKind::PropertyPutRef, args);
  // Compares pointers: the late-bound put must store this same parser, not a copy.
  EXPECT_EQ(ds->ParseObject(), parser);
  EXPECT_TRUE(ds->get("IsOracle").to_bool());
  EXPECT_EQ(ds->get("DBMSName").to_string(), "Oracle");
  EXPECT_EQ(ds->get("ConnectString").to_string(), "x");
  // Passes as long as the put by name raises nothing; the effect of the flag is checked in the
  // isolation test.
  ds->put("SetDirtyRead", orv::Variant(true));
}

}  // namespace
}  // namespace ORVPAIns
