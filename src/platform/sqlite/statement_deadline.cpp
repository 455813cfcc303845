#include "platform/sqlite/statement_deadline.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/error.h"

namespace orv::sqlite {
namespace {

// What the caller gets for a statement the deadline stopped: SQL Server's words for it,
// in the form of the SQLite driver's own messages.
constexpr const char* kTimeoutMessage = "[SQLite]Query timeout expired";

// The connection's busy time-out in milliseconds, as sqlite3_busy_timeout (or PRAGMA
// busy_timeout) set it; 0 when none is set, or when a handler of its own waits for locks.
int BusyMilliseconds(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int ms = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    ms = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  return ms;
}

}  // namespace

StatementDeadline::StatementDeadline(sqlite3* db, int32_t seconds, const ado::odbc::Sink& sink,
                                     int steps)
    : sink_(sink) {
  if (!db || seconds <= 0) return;
  db_ = db;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  busy_milliseconds_ = BusyMilliseconds(db);
  errors_before_ = sink.errors ? sink.errors->Count() : 0;
  sqlite3_progress_handler(db, std::max(steps, 1), &StatementDeadline::OnProgress, this);
  sqlite3_busy_handler(db, &StatementDeadline::OnBusy, this);
}

StatementDeadline::~StatementDeadline() {
  if (!db_) return;
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  // While OnBusy is the handler, SQLite's busy time-out reads 0; any other value was set by
  // the statement itself (PRAGMA busy_timeout), which then stays.
  if (BusyMilliseconds(db_) == 0) sqlite3_busy_timeout(db_, busy_milliseconds_);
}

int StatementDeadline::OnProgress(void* self) {
  auto* d = static_cast<StatementDeadline*>(self);
  if (std::chrono::steady_clock::now() < d->deadline_) return 0;
  d->stopped_ = true;
  return 1;  // SQLite stops the statement: SQLITE_INTERRUPT
}

// Waits as SQLite's own busy handler waits under sqlite3_busy_timeout (short sleeps first,
// longer ones later, until the busy time-out is spent), but never past the deadline.
int StatementDeadline::OnBusy(void* self, int count) {
  auto* d = static_cast<StatementDeadline*>(self);
  static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static constexpr int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
  constexpr int kLast = static_cast<int>(std::size(kDelays)) - 1;
  const auto now = std::chrono::steady_clock::now();
  if (now >= d->deadline_) {
    d->stopped_ = true;
    return 0;  // SQLite gives up the lock: SQLITE_BUSY
  }
  int delay = count <= kLast ? kDelays[count] : kDelays[kLast];
  const long long prior =
      count <= kLast ? kTotals[count] : kTotals[kLast] + 1LL * kDelays[kLast] * (count - kLast);
  if (prior + delay > d->busy_milliseconds_) {
    delay =
        static_cast<int>(d->busy_milliseconds_ - std::min<long long>(prior, d->busy_milliseconds_));
    if (delay <= 0) return 0;  // the busy time-out is spent: "database is locked"
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(d->deadline_ - now);
  std::this_thread::sleep_for(std::min(std::chrono::milliseconds(delay), left));
  return 1;
}

void StatementDeadline::RaiseIfStopped() const {
  if (!stopped_) return;
  if (ado::Errors* errors = sink_.errors) {
    // SQLite's report of the stop ("interrupted", "database is locked") gives way to the
    // time-out.
    std::vector<std::shared_ptr<ado::Error>> kept;
    for (int32_t i = 0; i < std::min(errors_before_, errors->Count()); ++i)
      kept.push_back(errors->Item(i));
    errors->Clear();
    for (auto& e : kept) errors->Append(std::move(e));
    errors->Append(std::make_shared<ado::Error>(ado::adErrQueryTimeout,
                                                std::string(ado::odbc::kDriverSource),
                                                kTimeoutMessage, 0, "HYT00"));
  }
  throw ComError(ado::adErrQueryTimeout, std::string(ado::odbc::kDriverSource), kTimeoutMessage);
}

}  // namespace orv::sqlite
