/*
 * Keeps one process-wide observer behind a mutex, with an atomic flag beside it that lets a trace
 * skip all other work while no observer is installed. A trace reads the flag once, in its
 * constructor, and reports at most once: as a success from Done(), or as a failure from the
 * destructor.
 */
#include "platform/data/statement_trace.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orv::ado {

namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;

// Built on first use, so it exists even for an observer installed during static initialization;
// callers hold g_mutex.
std::shared_ptr<StatementEventObserver>& Slot() {
  static std::shared_ptr<StatementEventObserver> slot;
  return slot;
}

}  // namespace

void SetStatementEventObserver(StatementEventObserver observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool on = static_cast<bool>(observer);
  Slot() = on ? std::make_shared<StatementEventObserver>(std::move(observer)) : nullptr;
  g_enabled.store(on, std::memory_order_release);
}

void SetStatementObserver(StatementObserver observer) {
  if (!observer) {
    SetStatementEventObserver(nullptr);
    return;
  }
  SetStatementEventObserver([observer = std::move(observer)](const StatementEvent& event) {
    observer(event.sql, event.seconds, event.ok);
  });
}

StatementTrace::StatementTrace(std::string_view sql)
    : sql_(sql), active_(g_enabled.load(std::memory_order_acquire)) {
  if (active_) start_ = std::chrono::steady_clock::now();
}

StatementTrace::~StatementTrace() {
  if (active_ && !reported_) Report(false);
}

void StatementTrace::Done() {
  if (!active_ || reported_) return;
  reported_ = true;
  Report(true);
}

void StatementTrace::Report(bool ok) {
  // The shared copy keeps the observer alive outside the lock, so a replacement on another thread
  // cannot destroy it during the call.
  std::shared_ptr<StatementEventObserver> observer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    observer = Slot();
  }
  if (!observer || !*observer) return;
  StatementEvent event;
  event.sql = sql_;
  event.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  event.ok = ok;
  event.query_timeout = query_timeout_;
  (*observer)(event);
}

}  // namespace orv::ado
