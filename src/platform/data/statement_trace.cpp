#include "platform/data/statement_trace.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orv::ado {

namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;

std::shared_ptr<StatementObserver>& Slot() {
  static std::shared_ptr<StatementObserver> slot;
  return slot;
}

void Report(std::string_view sql, double seconds, bool ok) {
  std::shared_ptr<StatementObserver> observer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    observer = Slot();
  }
  if (observer && *observer) (*observer)(sql, seconds, ok);
}

}  // namespace

void SetStatementObserver(StatementObserver observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool on = static_cast<bool>(observer);
  Slot() = on ? std::make_shared<StatementObserver>(std::move(observer)) : nullptr;
  g_enabled.store(on, std::memory_order_release);
}

StatementTrace::StatementTrace(std::string_view sql)
    : sql_(sql), active_(g_enabled.load(std::memory_order_acquire)) {
  if (active_) start_ = std::chrono::steady_clock::now();
}

StatementTrace::~StatementTrace() {
  if (active_ && !reported_) {
    Report(sql_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
           false);
  }
}

void StatementTrace::Done() {
  if (!active_ || reported_) return;
  reported_ = true;
  Report(sql_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
         true);
}

}  // namespace orv::ado
