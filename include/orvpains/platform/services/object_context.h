// The object context of the current call, as a component host sets it around each call.
//
// The host opens an ObjectContextScope on the calling thread before it calls a method of a
// component object and closes it when the call returns. Inside, GetObjectContext() gives
// the context; outside there is none and GetObjectContext() raises kNoContext.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace orv {

enum class TransactionAttribute { NotSupported, Supported, Required, RequiresNew };

// The attribute named by its text ("Supported", any case); NotSupported for "" or any
// other text.
TransactionAttribute ParseTransactionAttribute(std::string_view text);

class ObjectContext {
 public:
  explicit ObjectContext(TransactionAttribute attr) : attr_(attr) {}

  // The object's work is done and consistent; it is deactivated when the call returns.
  void SetComplete() {
    completed_ = true;
    aborted_ = false;
  }
  void SetAbort() {
    aborted_ = true;
    completed_ = false;
    if (root_) root_->any_abort_ = true;
  }
  bool completed() const { return completed_; }
  bool aborted() const { return aborted_; }
  TransactionAttribute transaction() const { return attr_; }
  // Whether the call runs inside a transaction (Required/RequiresNew, or Supported when
  // the caller's context had one).
  bool in_transaction() const { return in_transaction_; }
  void set_in_transaction(bool v) { in_transaction_ = v; }

  // The context that owns the transaction this call runs in (itself when the call began
  // it); nullptr when the call runs in none.
  ObjectContext* transaction_root() const { return root_; }
  void set_transaction_root(ObjectContext* root) { root_ = root; }

  // Enlists work in the call's transaction: `resolve(true)` commits it, `resolve(false)`
  // rolls it back. The transaction's root scope calls it once when it ends: commit when
  // no object of the transaction voted SetAbort and the root call returned normally;
  // roll back otherwise. Raises 5 when the call runs in no transaction.
  // A resolver may raise; the root's Complete() passes that on.
  void Enlist(std::function<void(bool commit)> resolve);
  // Whether any object of this call's transaction voted SetAbort.
  bool transaction_aborted() const;

  // Creates an object by program id in this context (it shares the caller's transaction).
  // The caller owns the reference; an unknown class raises 429 as CreateObject does.
  ObjectRef CreateInstance(std::string_view prog_id);

 private:
  TransactionAttribute attr_;
  bool completed_ = false;
  bool aborted_ = false;
  bool in_transaction_ = false;
  ObjectContext* root_ = nullptr;
  std::vector<std::function<void(bool)>> enlisted_;  // on the root only
  bool any_abort_ = false;                           // on the root only
  friend class ObjectContextScope;
};

// The current call's context; raises err::kNoContext outside a host call.
ObjectContext& GetObjectContext();
// The current call's context or nullptr.
ObjectContext* CurrentObjectContext();

// Sets the calling thread's object context for the life of the scope (scopes nest: the
// inner one's transaction follows the attribute and the outer one's transaction: Required
// and RequiresNew always run in one, Supported joins the outer scope's transaction when
// there is one, NotSupported never runs in one). Scopes are per thread and close in the
// reverse order of opening; the previous context is current again after the inner closes.
//
// A scope that begins a transaction (Required or RequiresNew without an outer one, or
// RequiresNew always) ends it: Complete() commits the enlisted work (or rolls it back after
// a SetAbort) and raises what a commit raised, so that a host reports a failed commit as
// the call's failure; a scope destroyed without Complete() rolls back when an exception
// is in flight or an object aborted, and commits otherwise, ignoring a failure to do so.
class ObjectContextScope {
 public:
  explicit ObjectContextScope(TransactionAttribute attr);
  ~ObjectContextScope();
  // Ends the transaction this scope began, as above; nothing for other scopes. Call it
  // once, after the call returned normally.
  void Complete();
  ObjectContextScope(const ObjectContextScope&) = delete;
  ObjectContextScope& operator=(const ObjectContextScope&) = delete;
  ObjectContext& context() { return ctx_; }

 private:
  void Resolve(bool commit, bool raise);

  ObjectContext ctx_;
  ObjectContext* previous_;
  int exceptions_at_start_ = 0;
  bool resolved_ = false;
};

}  // namespace orv
