// Statement tracing: a process-wide observer that sees every statement the data layer sends
// to a driver, with the time it took (for a host's verbose mode) and the query time-out it
// ran with (for checks of what a command was given).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace orv::ado {

// What the data layer reports of one statement.
struct StatementEvent {
  std::string_view sql;  // the text as sent to the driver; bound values are not passed
  double seconds = 0;    // from the start of the statement to its end or failure
  bool ok = false;       // false when the statement raised
  // The ODBC query time-out that the data layer sets on the statement's handles, in
  // seconds (0: no limit); -1 when none was noted. (It is the value set, not one read back:
  // the SQLite driver accepts the attribute and reads it back as 0 whatever was set.)
  int32_t query_timeout = -1;
};

// Called once per statement, on the thread that ran it, after it finished (`ok`) or
// failed. `sql` is the text as sent to the driver; bound parameter values are not passed.
// An observer must not throw.
using StatementObserver = std::function<void(std::string_view sql, double seconds, bool ok)>;
// The same, with everything the data layer reports of the statement.
using StatementEventObserver = std::function<void(const StatementEvent& event)>;

// Installs the observer, replacing any earlier one of either kind; an empty function
// removes it. Thread-safe. Without an observer the data layer's cost is one atomic load
// per statement.
void SetStatementObserver(StatementObserver observer);
void SetStatementEventObserver(StatementEventObserver observer);

// Used by the data layer around one statement: reports it when Done() is called, or as
// failed when it is destroyed without Done() (the statement raised).
class StatementTrace {
 public:
  explicit StatementTrace(std::string_view sql);
  ~StatementTrace();
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;
  // Notes the query time-out that the statement's handles are given.
  void SetQueryTimeout(int32_t seconds) { query_timeout_ = seconds; }
  void Done();

 private:
  void Report(bool ok);

  std::string_view sql_;
  bool active_;
  bool reported_ = false;
  int32_t query_timeout_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace orv::ado
