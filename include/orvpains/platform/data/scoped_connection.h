// ScopedConnection: the one guard that closes a connection at the end of the scope that
// opened (or was handed) it, whichever way the scope is left.
//
// The rule for errors while closing: the destructor never raises. A Close that fails (the
// driver reports an error, the link is gone) is swallowed, whatever its kind, because the
// scope is already being left, perhaps by another error that must reach the caller
// unchanged; the connection and its driver handles are released with its last reference in
// any case. A caller that must know whether closing worked calls Close() itself before the
// scope ends: that call raises as Connection::Close does, and the guard then has nothing
// left to do.
//
// The guard shares ownership: a recordset or command that still holds the connection keeps
// the object alive, but it is closed all the same when the guard goes.
#pragma once

#include <memory>
#include <utility>

#include "platform/data/ado.h"

namespace orv::ado {

class ScopedConnection {
 public:
  ScopedConnection() = default;
  explicit ScopedConnection(std::shared_ptr<Connection> cn) : cn_(std::move(cn)) {}
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { CloseQuietly(); }

  // Takes `cn` in charge; a connection held before is closed first (quietly, as above).
  void Reset(std::shared_ptr<Connection> cn = nullptr) {
    CloseQuietly();
    cn_ = std::move(cn);
  }

  // Closes the connection now when it is open, raising what Connection::Close raises.
  void Close() {
    if (cn_ && cn_->State() == adStateOpen) cn_->Close();
  }

  const std::shared_ptr<Connection>& get() const { return cn_; }
  Connection& operator*() const { return *cn_; }
  Connection* operator->() const { return cn_.get(); }
  explicit operator bool() const { return cn_ != nullptr; }

 private:
  void CloseQuietly() noexcept {
    try {
      Close();
    } catch (...) {
      // Released with its last reference all the same (see the rule above).
    }
  }

  std::shared_ptr<Connection> cn_;
};

}  // namespace orv::ado
