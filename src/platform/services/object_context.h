// The object context of the current call, as a component host sets it around each call.
//
// The host opens an ObjectContextScope on the calling thread before it calls a method of a
// component object and closes it when the call returns. Inside, GetObjectContext() gives
// the context; outside there is none and GetObjectContext() raises kNoContext.
#pragma once

#include <string>
#include <string_view>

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
  }
  bool completed() const { return completed_; }
  bool aborted() const { return aborted_; }
  TransactionAttribute transaction() const { return attr_; }
  // Whether the call runs inside a transaction (Required/RequiresNew, or Supported when
  // the caller's context had one).
  bool in_transaction() const { return in_transaction_; }
  void set_in_transaction(bool v) { in_transaction_ = v; }

  // Creates an object by program id in this context (it shares the caller's transaction).
  // The caller owns the reference; an unknown class raises 429 as CreateObject does.
  ObjectRef CreateInstance(std::string_view prog_id);

 private:
  TransactionAttribute attr_;
  bool completed_ = false;
  bool aborted_ = false;
  bool in_transaction_ = false;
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
class ObjectContextScope {
 public:
  explicit ObjectContextScope(TransactionAttribute attr);
  ~ObjectContextScope();
  ObjectContextScope(const ObjectContextScope&) = delete;
  ObjectContextScope& operator=(const ObjectContextScope&) = delete;
  ObjectContext& context() { return ctx_; }

 private:
  ObjectContext ctx_;
  ObjectContext* previous_;
};

}  // namespace orv
