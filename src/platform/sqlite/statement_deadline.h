// The command time-out of a native SQLite connection (private to the data-access layer):
// a deadline for one statement text, every statement of it included, that stops the text
// where it stands once the time-out has run out, whether SQLite is computing or waiting
// for another connection's lock, so that the caller gets the time-out error the ODBC
// backend gives for a statement its driver stopped: number adErrQueryTimeout
// (0x80040E31), source "ODBC driver", "[SQLite]Query timeout expired", SQLSTATE HYT00.
//
// The deadline lives on the stack of the call that runs the text, and its handlers on that
// connection alone: SQLite's progress handler looks at the clock every
// kStepsBetweenChecks steps of its virtual machine, and a busy handler of its own waits for
// a lock as long as the connection's busy time-out allows, but never past the deadline.
// Both go with the object, and the connection's busy time-out is as before, so a
// connection kept idle and handed to the next open carries no old deadline. A connection
// runs on one thread at a time, and so do its handlers: many connections may each have a
// deadline on many threads.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/data/odbc.h"

struct sqlite3;

namespace orv::sqlite {

class StatementDeadline {
 public:
  // Steps of SQLite's virtual machine between two looks at the clock: a step takes well
  // under a microsecond, so a runaway statement stops within a millisecond or so of its
  // deadline, and a look at the clock every thousand steps costs nothing measurable
  // (bench/statement_deadline.cpp).
  static constexpr int kStepsBetweenChecks = 1000;

  // A deadline `seconds` from now on `db`; none when `seconds` is 0 or less (no limit).
  // `sink` receives the time-out in its Errors. `steps` is for the benchmark.
  StatementDeadline(sqlite3* db, int32_t seconds, const ado::odbc::Sink& sink,
                    int steps = kStepsBetweenChecks);
  // Removes the handlers and gives the connection its own busy time-out back (or keeps the
  // one that a statement under the deadline set, PRAGMA busy_timeout = N).
  ~StatementDeadline();
  StatementDeadline(const StatementDeadline&) = delete;
  StatementDeadline& operator=(const StatementDeadline&) = delete;

  // Whether the deadline stopped a statement (SQLite then reports it interrupted, or its
  // lock busy).
  bool Stopped() const { return stopped_; }

  // When the deadline stopped a statement, raises the time-out in place of what SQLite
  // reported (whose entry in the sink's Errors it replaces); otherwise returns, and the
  // caller raises what it caught. Called from the handler of the error the statement
  // raised.
  void RaiseIfStopped() const;

 private:
  static int OnProgress(void* self);
  static int OnBusy(void* self, int count);

  sqlite3* db_ = nullptr;  // null: no limit, nothing installed
  std::chrono::steady_clock::time_point deadline_;
  int busy_milliseconds_ = 0;  // the connection's own busy time-out
  bool stopped_ = false;
  ado::odbc::Sink sink_;
  int32_t errors_before_ = 0;  // entries of the sink's Errors before the statement
};

}  // namespace orv::sqlite
