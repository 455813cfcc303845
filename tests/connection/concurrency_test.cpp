// Many threads asking one cold group at once: every answer right, and no thread ever finds
// the profile marked loaded without its entries.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "connection/data_source_fixture.h"
#include "platform/foundation/dictionary.h"
#include "support/error_testing.h"

namespace {

using orv::Variant;

// Also the count given to each start latch. A thread arrives at the latch once and then waits, so
// starting fewer threads than the latch expects would leave them all blocked.
constexpr int kThreads = 16;
constexpr int kRounds = 8;

// The 133 row allows scales 2 to 10, so a request with scale 12 has to come back as 10. The 202
// row has bind type 203, which tells its answer apart from that of the 200 row.
const std::vector<std::string> kTypeRows = {
    "(3, 'int', NULL, NULL, NULL, 3, 4, 3)",
    "(133, 'numeric(18,2) identity', 38, 2, 10, 131, 17, 139)",
    "(200, 'varchar()', 8000, NULL, NULL, 200, NULL, 200)",
    "(202, 'nvarchar()', 4000, NULL, NULL, 202, NULL, 203)",
};

// Watches the profile group until told to stop; counts the times it found "Connected"
// True while another entry was missing or incomplete.
void WatchProfile(const std::string& group_name, const std::atomic<bool>& stop,
                  std::atomic<int>& torn) {
  // The watcher may be first to open this group and to create "Connected", so their mere existence
  // must not pass for a finished load.
  auto group = orvtest::GroupNamed(group_name);
  bool existed = false;
  auto connected = group->CreateProperty("Connected", existed);
  // The stop flag lets the thread end, and the test join it, even when "Connected" never turns
  // True.
  while (!stop.load()) {
    if (connected->Value() != Variant(true)) {
      std::this_thread::yield();
      continue;
    }
    // These reads come after "Connected" was seen True, so an entry that is absent, empty or
    // raises an error here means the flag was set too early.
    try {
      auto procs = orv::As<orv::Dictionary>(group->Property("SupportedProc")->Value().to_object());
      if (!procs || !procs->Lookup("sp_A")) ++torn;
      if (group->Property("ConnectString")->Value().to_string().empty()) ++torn;
      if (group->Property("DBMSVersion")->Value().to_string().empty()) ++torn;
    } catch (const orv::ComError&) {
      ++torn;
    }
    // One look is enough: the moment of interest is the first one after the flag turns True.
    return;
  }
}

class ColdGroup : public ::testing::Test {
 protected:
  orvtest::TempDir dir_{"orvcold"};
};

TEST_F(ColdGroup, SixteenThreadsOnOneColdGroupAllGetTheRightAnswers) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Groups outlive a round because they belong to the process. A new file and a new version text
    // give each round a group that has not been loaded yet.
    const std::string path = dir_.File("round" + std::to_string(round) + ".db");
    std::vector<std::string> sql = orvtest::SupportedProcTable({"sp_A", "sp_B"});
    for (auto& s : orvtest::DataTypeTable(kTypeRows)) sql.push_back(s);
    orvtest::RunStatements(path, sql);
    std::string driver_version;
    {
      auto cn = orvtest::OpenSqlite(path);
      // The expected version comes from the connection itself; the version in the property string
      // is an invented text that serves to name the groups.
      driver_version = cn->GetProperties().Item("DBMS Version")->Value().to_string();
    }
    const std::string version = orvtest::UniqueVersion("cold");
    const std::string dsn = orvtest::DsnWith(path, "SQLite", version);

    std::atomic<int> wrong{0};
    std::atomic<int> torn{0};
    std::atomic<bool> stop{false};
    // The name must match the one the data source builds from DBMS name and version, or the
    // watcher would look at an unrelated group. The atomics go through ref wrappers because a
    // thread copies its arguments and an atomic cannot be copied.
    std::thread watcher(WatchProfile, "SQLite" + version + "DataSource", std::cref(stop),
                        std::ref(torn));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto ds = orvtest::DataSourceOf(dsn);  // each thread its own object
        // Parsing is done before the latch, so the threads are released together right at their
        // first question.
        start.arrive_and_wait();
        try {
          auto ask_types = [&] {
            int32_t precision = 18, size = 0;
            int16_t scale = 12, type = 0, bind = 0;
            if (ds->GetTypeName(133, precision, scale, type, size, bind) !=
                    "numeric(18,10) identity" ||
                scale != 10 || type != 131 || size != 17 || bind != 139)
              ++wrong;
            if (ds->GetBindType(202) != 203 || ds->GetBindType(3) != 3) ++wrong;
          };
          auto ask_profile = [&] {
            if (ds->DBMSVersion() != driver_version) ++wrong;
            if (!ds->ProcSupported("sp_A") || !ds->ProcSupported("SP_B")) ++wrong;
            if (ds->ProcSupported("sp_C")) ++wrong;
            if (ds->NumericFunctions() != 0 || ds->MultipleResults()) ++wrong;
          };
          // Even threads start with the types and odd ones with the profile, so both groups meet
          // several first callers at once.
          if (t % 2 == 0) {
            ask_types();
            ask_profile();
          } else {
            ask_profile();
            ask_types();
          }
        } catch (const orv::ComError& e) {
          // An exception leaving a thread function would terminate the whole process, so it is
          // turned into a test failure here.
          ADD_FAILURE() << "thread " << t << ": " << orv::FormatError(e.info());
          ++wrong;
        }
      });
    }
    for (auto& th : threads) th.join();
    // Stop is set after the workers are joined; set earlier, it could end the watcher before the
    // profile was loaded.
    stop.store(true);
    watcher.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(torn.load(), 0);
  }
}

TEST_F(ColdGroup, FailedTypeLoadReachesEveryWaitingThreadAsTheLoadError) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_.File("broken" + std::to_string(round) + ".db");
    // The database opens but has no t_DataTypeInfo, so the failure comes from the query and not
    // from the connection.
    orvtest::RunStatements(path, orvtest::SupportedProcTable({"sp_A"}));
    const std::string dsn = orvtest::DsnWith(path, "SQLite", orvtest::UniqueVersion("broken"));
    std::atomic<int> other{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        auto ds = orvtest::DataSourceOf(dsn);
        start.arrive_and_wait();
        // A call that raises nothing gives 0 and is therefore counted as wrong too.
        const int32_t n = orvtest::ErrorOf([&] { ds->GetBindType(3); });
        if (n != orv::ado::adErrErrorsInCommand) ++other;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(other.load(), 0) << "every caller gets the error of the load, never another";
  }
}

TEST_F(ColdGroup, ProfileOutOfReachGivesEveryThreadTheEmptyAnswers) {
  // The directory "missing" is not created, and SQLite does not create directories, so the file
  // cannot be opened.
  const std::string dsn =
      orvtest::DsnWith(dir_.File("missing/facts.db"), "SQLite", orvtest::UniqueVersion("away"));
  std::atomic<int> wrong{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      auto ds = orvtest::DataSourceOf(dsn);
      start.arrive_and_wait();
      // The plain profile properties answer with empty values when the load fails, whereas
      // ProcSupported raises a data access error.
      if (ds->DBMSVersion() != "" || ds->NumericFunctions() != 0 || ds->IEF()) ++wrong;
      if (orvtest::ErrorOf([&] { ds->ProcSupported("sp_A"); }) != orv::err::kDataAccess) ++wrong;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
