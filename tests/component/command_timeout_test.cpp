// The query time-out that the component's commands run with, as the data layer's statement
// trace sees it on the driver's statement: the item list and the import run with no time
// limit (0), as the connection's own commands do.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/data/statement_trace.h"
#include "platform/foundation/dictionary.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "support/temp_database.h"

namespace {

using ORVPAIns::clsPaInfo;

// Runs each command while a recorder listens to the data layer, then compares the time-out of the
// statements it caught with the expected one. StatementRecorder copies each event into a Seen, and
// With picks out those that belong to the command by a piece of their text. The recorder must
// exist before the command runs and be read before it goes. The demo database is made once and
// shared by the cases.
struct Seen {
  std::string sql;
  int32_t query_timeout;
};

// Records every statement sent while it lives.
class StatementRecorder {
 public:
  // The observer keeps a pointer to this object, so it must be removed before the object goes.
  // Text and time-out are copied, so they stay readable after the event is over.
  StatementRecorder() {
    orv::ado::SetStatementEventObserver([this](const orv::ado::StatementEvent& event) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({std::string(event.sql), event.query_timeout});
    });
  }
  // Sets no observer at all rather than an earlier one, so a second recorder alive at the same
  // time would silence the first.
  ~StatementRecorder() { orv::ado::SetStatementEventObserver(nullptr); }
  // The statements whose text holds `marker`, in the order they ran.
  std::vector<Seen> With(const std::string& marker) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> out;
    // The search is for the exact letters, so a marker must match the case and spacing of the
    // statement.
    for (const Seen& s : seen_)
      if (s.sql.find(marker) != std::string::npos) out.push_back(s);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class CommandTimeouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orv-timeouts");
    // The data must cover what the import cases ask for, year 2026 and period 1.
    orv::demo::DemoOptions options;
    options.employees = 3;
    options.first_year = 2026;
    options.years = 1;
    options.periods_per_year = 2;
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), options);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Database() { return dir_->File("demo.db"); }

  static orvtest::TempDir* dir_;
};

orvtest::TempDir* CommandTimeouts::dir_ = nullptr;

TEST_F(CommandTimeouts, ItemListAndImportRunWithNoTimeLimitAndADefaultCommandWithThirtySeconds) {
  struct Case {
    const char* what;
    std::function<void(const std::string& database)> run;
    const char* marker;  // a part of the text of the command's statements
    int32_t expected;
  };
  // Makes a case function for one import type. The pointer is captured by value and points to a
  // literal, so it outlives this call.
  auto import = [](const char* type) {
    return [type](const std::string& database) {
      orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
      auto result = orv::As<orv::Dictionary>(std::make_shared<clsPaInfo>()->GetImpPaInsDataRS(
          orv::demo::SqliteDsn(database), type, "2026", "1"));
      // A failed ASSERT leaves only this inner function, which must therefore return void; the
      // loop below still goes on to check the statements.
      ASSERT_NE(result, nullptr);
      EXPECT_FALSE(result->Lookup("ErrMsg")) << result->GetValue("ErrMsg").to_string();
    };
  };
  const Case cases[] = {
      {"GetInsItemList",
       [](const std::string& database) {
         orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
         auto rs = orv::As<orv::ado::Recordset>(std::make_shared<clsPaInfo>()->GetInsItemList(
             orv::demo::SqliteDsn(database), "养老保险"));
         ASSERT_NE(rs, nullptr);
         EXPECT_FALSE(rs->Eof()) << "the demo type has items";
       },
       "inner join hr_ins_type", 0},
      {"the import, one row per employee", import("1"), "fInOut", 0},
      {"the import, one row per insurance type", import("2"), "fInOut", 0},
      {"the import, one row per insurance item", import("3"), "fInOut", 0},
      {"a command whose time-out is left at its default",
       [](const std::string& database) {
         auto cn = orvtest::OpenSqlite(database);
         orv::ado::Command cmd;
         cmd.SetActiveConnection(cn);
         // The condition is false for every row, so nothing is fetched, and its text also serves
         // as the marker. The expected 30 shows that the trace reports real values and not 0 for
         // everything.
         cmd.SetCommandText("select name from hr_ins_item where 1 = 0");
         cmd.Execute();
         cn->Close();
       },
       "where 1 = 0", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Seen> seen;
    {
      StatementRecorder recorder;
      c.run(Database());
      seen = recorder.With(c.marker);
    }
    // Without this check a marker that matches nothing would pass, as the loop after it would have
    // no statement to compare.
    EXPECT_FALSE(seen.empty()) << "no statement holding \"" << c.marker << "\" was sent";
    for (const Seen& s : seen) EXPECT_EQ(s.query_timeout, c.expected) << s.sql;
  }
}

}  // namespace
