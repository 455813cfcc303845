// The command time-out (Connection.CommandTimeout, Command.CommandTimeout; seconds, 0 for
// no limit): a statement that runs past it stops with the time-out error, the connection
// stays usable, and no deadline outlives its statement.
//
// The statements that are to be stopped never end by themselves (a recursive query without
// a bound), so nothing here depends on how fast the machine is; each runs under a guard
// that fails the test binary after a minute rather than hang it.
//
// The SQLite ODBC driver takes SQL_ATTR_QUERY_TIMEOUT and ignores it (it reads back 0 and
// the statement runs on), so the cases of a statement being stopped are the native
// connection's alone; on the ODBC route ("odbc.*") they are skipped. The cases of a
// statement that is not to be stopped run on both routes.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "data_fixture.h"

namespace orv::ado::testing {
namespace {

// Counts without end: x grows by one for ever (past 2^63 as a real number).
constexpr const char* kEndless = "with c(x) as (select 1 union all select x + 1 from c) ";
// Ends after 200,000 rows: a few hundred thousand steps of SQLite's virtual machine,
// many times the steps between two looks at a deadline's clock.
constexpr const char* kBounded =
    "with c(x) as (select 1 union all select x + 1 from c where x < 200000) "
    "select count(*) from c";

bool OnOdbcRoute() {
  const char* v = std::getenv("ORVPAINS_SQLITE_ODBC");
  return v && std::string(v) == "1";
}

#define SKIP_ON_THE_ODBC_ROUTE()                                                \
  if (OnOdbcRoute()) {                                                          \
    GTEST_SKIP() << "the SQLite ODBC driver ignores SQL_ATTR_QUERY_TIMEOUT: a " \
                    "statement through it is never stopped by its time-out";    \
  }

// Runs `body` on a thread of its own and waits for it. A body still running after a
// minute means that a time-out did not stop its statement, which would then run for ever:
// the test binary fails at once.
void WithHangGuard(const std::function<void()>& body) {
  auto done = std::async(std::launch::async, body);
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "a statement ran on a minute past its time-out of 1 second\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  done.get();
}

// The error every stopped statement gives, as raised and as the connection's Errors hold it.
void ExpectTimeOut(const ComError& e, Connection& cn) {
  EXPECT_EQ(e.number(), adErrQueryTimeout);
  EXPECT_EQ(static_cast<uint32_t>(e.number()), 0x80040E31u);
  EXPECT_EQ(e.source(), "ODBC driver");
  EXPECT_EQ(e.description(), "[SQLite]Query timeout expired");
  ASSERT_EQ(cn.GetErrors().Count(), 1);
  const auto& recorded = *cn.GetErrors().Item(0);
  EXPECT_EQ(recorded.Number(), adErrQueryTimeout);
  EXPECT_EQ(recorded.Source(), "ODBC driver");
  EXPECT_EQ(recorded.Description(), "[SQLite]Query timeout expired");
  EXPECT_EQ(recorded.SQLState(), "HYT00");
}

class StatementDeadlineTest : public TempDatabase {
 protected:
  void SetUp() override {
    TempDatabase::SetUp();
    OpenConnection()->Execute("create table t (x integer)");
  }
  // A connection with `seconds` as its command time-out; `extra` is added to its string.
  std::shared_ptr<Connection> Open(int32_t seconds, const std::string& extra = "") const {
    auto cn = std::make_shared<Connection>();
    cn->Open(ConnectString() + extra);
    cn->SetCursorLocation(adUseClient);
    cn->SetCommandTimeout(seconds);
    return cn;
  }
  static std::shared_ptr<Command> TextCommand(const std::shared_ptr<Connection>& cn,
                                              std::string sql, int32_t seconds) {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn);
    cmd->SetCommandType(adCmdText);
    cmd->SetCommandTimeout(seconds);
    cmd->SetCommandText(std::move(sql));
    return cmd;
  }
  static int32_t Count(Connection& cn, const std::string& sql) {
    return cn.Execute(sql)->ValueAt(0).to_i4();
  }
};

TEST_F(StatementDeadlineTest, AStatementThatNeverEndsStopsWithTheTimeOutAndTheConnectionGoesOn) {
  SKIP_ON_THE_ODBC_ROUTE();
  struct Case {
    const char* what;
    std::function<void(const std::shared_ptr<Connection>&)> run;
  };
  const std::string endless = kEndless;
  const Case cases[] = {
      {"a query of one row, by the connection",
       [&](const auto& cn) { cn->Execute(endless + "select count(*) from c"); }},
      {"a query whose rows stream as they come (some rows are read when it stops)",
       [&](const auto& cn) { cn->Execute(endless + "select x from c where x % 100000 = 0"); }},
      {"a query with a parameter, by a command with its own time-out",
       [&](const auto& cn) {
         cn->SetCommandTimeout(0);
         auto cmd = TextCommand(cn, endless + "select count(*) from c where x > ?", 1);
         cmd->GetParameters().Append(cmd->CreateParameter("", adInteger, adParamInput, 0, 5));
         cmd->Execute();
       }},
      {"an insert of the rows of a query",
       [&](const auto& cn) { cn->Execute("insert into t (x) " + endless + "select x from c"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cn = Open(1);
    WithHangGuard([&] {
      SCOPED_TRACE(c.what);  // on the guard's thread
      ExpectTimeOut(Raised([&] { c.run(cn); }), *cn);
    });
    // The same connection runs the next statement, and nothing of the stopped one stays.
    EXPECT_EQ(Count(*cn, "select count(*) from t"), 0);
    EXPECT_EQ(cn->GetErrors().Count(), 0);
    cn->Execute("insert into t (x) values (1)");
    EXPECT_EQ(Count(*cn, "select count(*) from t"), 1);
    cn->Execute("delete from t");
  }
}

// SQLite rolls back the whole transaction of a change it stops (where SQL Server leaves the
// transaction open), and a query it stops leaves the transaction as it was.
TEST_F(StatementDeadlineTest, AStoppedChangeRollsBackItsTransactionAStoppedQueryDoesNot) {
  SKIP_ON_THE_ODBC_ROUTE();
  auto cn = Open(1);
  const std::string endless = kEndless;
  cn->Execute("begin transaction");
  cn->Execute("insert into t (x) values (1)");
  WithHangGuard([&] {
    ExpectTimeOut(Raised([&] { cn->Execute(endless + "select count(*) from c"); }), *cn);
  });
  EXPECT_EQ(Count(*cn, "select count(*) from t"), 1);
  WithHangGuard([&] {
    ExpectTimeOut(Raised([&] { cn->Execute("insert into t (x) " + endless + "select x from c"); }),
                  *cn);
  });
  EXPECT_EQ(Count(*cn, "select count(*) from t"), 0);
  cn->Execute("insert into t (x) values (2)");  // on its own, committed at once
  EXPECT_EQ(Count(*OpenConnection(), "select count(*) from t"), 1);
}

TEST_F(StatementDeadlineTest, NoTimeOutOrALongOneLetsAStatementRunToItsEnd) {
  for (const int32_t seconds : {0, -1, 30}) {
    SCOPED_TRACE("time-out " + std::to_string(seconds));
    auto cn = Open(seconds);
    EXPECT_EQ(Count(*cn, kBounded), 200000);
    EXPECT_EQ(cn->GetErrors().Count(), 0);
    cn->SetCommandTimeout(0);
    auto cmd = TextCommand(cn, std::string(kBounded) + " where x > ?", seconds);
    cmd->GetParameters().Append(cmd->CreateParameter("", adInteger, adParamInput, 0, 100000));
    EXPECT_EQ(cmd->Execute()->ValueAt(0).to_i4(), 100000);
  }
}

// A deadline that stopped a statement has passed: were it left on the connection, the
// next statement would stop at its first look at the clock.
TEST_F(StatementDeadlineTest, NoDeadlineOutlivesItsStatementOnTheConnectionOrInTheIdlePool) {
  SKIP_ON_THE_ODBC_ROUTE();
  auto cn = Open(1, ";Timeout=250");
  WithHangGuard([&] {
    ExpectTimeOut(Raised([&] { cn->Execute(std::string(kEndless) + "select count(*) from c"); }),
                  *cn);
  });
  cn->SetCommandTimeout(0);
  EXPECT_EQ(Count(*cn, kBounded), 200000);
  // The connection's own busy time-out is back in place.
  EXPECT_EQ(Count(*cn, "pragma busy_timeout"), 250);
  // A busy time-out that a statement under a time-out sets stays.
  cn->SetCommandTimeout(30);
  cn->Execute("pragma busy_timeout = 300");
  cn->SetCommandTimeout(0);
  EXPECT_EQ(Count(*cn, "pragma busy_timeout"), 300);
  cn->Execute("pragma busy_timeout = 250");
  // Closed, the connection waits idle for the next open of the file, which gets it.
  cn->Close();
  for (const int32_t seconds : {0, 30}) {
    auto next = Open(seconds, ";Timeout=250");
    EXPECT_EQ(Count(*next, kBounded), 200000);
    next->SetCommandTimeout(0);
    EXPECT_EQ(Count(*next, "pragma busy_timeout"), 250);
  }
}

// Another connection holds the database's write lock until the object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~LockHolder() {
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(StatementDeadlineTest, WaitingForALockTheShorterOfTimeOutAndBusyTimeOutWins) {
  {
    // The busy time-out is the shorter: the statement gives up the lock as before.
    auto cn = Open(30, ";Timeout=200");
    LockHolder lock(path_);
    WithHangGuard([&] {
      const ComError e = Raised([&] { cn->Execute("insert into t (x) values (1)"); });
      EXPECT_NE(e.number(), adErrQueryTimeout);
      EXPECT_NE(e.description().find("locked"), std::string::npos) << e.description();
    });
  }
  if (OnOdbcRoute()) return;  // the SQLite ODBC driver ignores the time-out (see above)
  // The time-out is the shorter (the busy time-out is the default 100 seconds). The
  // connection has read the database's schema before the lock is taken.
  auto cn = Open(1);
  EXPECT_EQ(Count(*cn, "select count(*) from t"), 0);
  {
    LockHolder lock(path_);
    WithHangGuard(
        [&] { ExpectTimeOut(Raised([&] { cn->Execute("insert into t (x) values (1)"); }), *cn); });
  }
  cn->SetCommandTimeout(0);
  cn->Execute("insert into t (x) values (1)");
  EXPECT_EQ(Count(*cn, "select count(*) from t"), 1);
}

// Connections on threads of their own, each with its deadline or none: a deadline stops
// its own connection's statement only, while the others run on beside it.
TEST_F(StatementDeadlineTest, ManyConnectionsOnManyThreadsEachHaveTheirOwnDeadline) {
  SKIP_ON_THE_ODBC_ROUTE();
  constexpr int kPairs = 4;
  std::atomic<int> stopped{0};
  std::vector<std::shared_ptr<Connection>> timed, untimed;
  for (int i = 0; i < kPairs; ++i) {
    timed.push_back(Open(1));
    untimed.push_back(Open(0));
  }
  WithHangGuard([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kPairs; ++i) {
      threads.emplace_back([&, i] {
        ExpectTimeOut(
            Raised([&] { timed[i]->Execute(std::string(kEndless) + "select count(*) from c"); }),
            *timed[i]);
        ++stopped;
      });
      threads.emplace_back([&, i] {
        // Until every deadline has stopped its statement, and at least once.
        do {
          EXPECT_EQ(Count(*untimed[i], kBounded), 200000);
        } while (stopped.load() < kPairs);
      });
    }
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(stopped.load(), kPairs);
}

}  // namespace
}  // namespace orv::ado::testing
