// Statement tracing: a process-wide observer that sees every statement the data layer sends
// to a driver, with the time it took (for a host's verbose mode).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace orv::ado {

// Called once per statement, on the thread that ran it, after it finished (`ok`) or
// failed. `sql` is the text as sent to the driver; bound parameter values are not passed.
// An observer must not throw.
using StatementObserver = std::function<void(std::string_view sql, double seconds, bool ok)>;

// Installs the observer, replacing any earlier one; an empty function removes it.
// Thread-safe. Without an observer the data layer's cost is one atomic load per statement.
void SetStatementObserver(StatementObserver observer);

// Used by the data layer around one statement: reports it when Done() is called, or as
// failed when it is destroyed without Done() (the statement raised).
class StatementTrace {
 public:
  explicit StatementTrace(std::string_view sql);
  ~StatementTrace();
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;
  void Done();

 private:
  std::string_view sql_;
  bool active_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace orv::ado
