/*
 * Keeps a per-thread chain of call contexts, linked through previous_ with t_current at the
 * innermost. Opening a scope decides whether its call joins the outer transaction or becomes the
 * root of a new one, and Enlist then stores work on that root at any nesting depth. The root's
 * scope runs the work, from Complete() or else from its destructor, which afterwards makes the
 * outer context current again.
 */
#include "platform/services/object_context.h"

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {
// The innermost open scope of the calling thread.
thread_local ObjectContext* t_current = nullptr;

bool RunsInTransaction(TransactionAttribute attr, const ObjectContext* outer) {
  switch (attr) {
    case TransactionAttribute::Required:
    case TransactionAttribute::RequiresNew:
      return true;
    case TransactionAttribute::Supported:
      return outer != nullptr && outer->in_transaction();
    case TransactionAttribute::NotSupported:
      return false;
  }
  return false;
}
}  // namespace

ObjectRef ObjectContext::CreateInstance(std::string_view prog_id) { return CreateObject(prog_id); }

TransactionAttribute ParseTransactionAttribute(std::string_view text) {
  if (EqualsNoCase(text, "Supported")) return TransactionAttribute::Supported;
  if (EqualsNoCase(text, "Required")) return TransactionAttribute::Required;
  if (EqualsNoCase(text, "RequiresNew")) return TransactionAttribute::RequiresNew;
  return TransactionAttribute::NotSupported;
}

ObjectContext& GetObjectContext() {
  if (t_current == nullptr) Raise(err::kNoContext, "GetObjectContext");
  return *t_current;
}

ObjectContext* CurrentObjectContext() { return t_current; }

void ObjectContext::Enlist(std::function<void(bool commit)> resolve) {
  if (root_ == nullptr) {
    Raise(err::kInvalidCall, "ObjectContext", "The call runs in no transaction to enlist in.");
  }
  root_->enlisted_.push_back(std::move(resolve));
}

// The flag lives on the root and SetComplete does not clear it, so one SetAbort in a joined call
// dooms the whole transaction.
bool ObjectContext::transaction_aborted() const { return root_ != nullptr && root_->any_abort_; }

ObjectContextScope::ObjectContextScope(TransactionAttribute attr)
    : ctx_(attr), previous_(t_current), exceptions_at_start_(std::uncaught_exceptions()) {
  ctx_.set_in_transaction(RunsInTransaction(attr, previous_));
  if (ctx_.in_transaction()) {
    // Under a NotSupported scope the outer root is null, so a Required call there begins its own
    // transaction.
    const bool joins = attr != TransactionAttribute::RequiresNew && previous_ != nullptr &&
                       previous_->transaction_root() != nullptr;
    ctx_.set_transaction_root(joins ? previous_->transaction_root() : &ctx_);
  }
  t_current = &ctx_;
}

void ObjectContextScope::Resolve(bool commit, bool raise) {
  // Set before the resolvers run, so that the destructor does not resolve again after Complete()
  // has thrown.
  resolved_ = true;
  if (ctx_.transaction_root() != &ctx_) return;
  std::vector<std::function<void(bool)>> work = std::move(ctx_.enlisted_);
  ctx_.enlisted_.clear();
  std::exception_ptr first;
  for (auto& resolve : work) {
    try {
      resolve(commit);
    } catch (...) {
      if (!first) first = std::current_exception();
      // With three resolvers and a throw in the second, the first has committed and the third
      // receives false.
      commit = false;  // what follows a failed commit is rolled back
    }
  }
  if (first && raise) std::rethrow_exception(first);
}

void ObjectContextScope::Complete() {
  if (resolved_) return;
  Resolve(!ctx_.transaction_aborted(), true);
}

ObjectContextScope::~ObjectContextScope() {
  if (!resolved_) {
    // A scope opened during unwinding may start at 1; then only a higher count means its own call
    // failed.
    const bool failing = std::uncaught_exceptions() > exceptions_at_start_;
    try {
      Resolve(!failing && !ctx_.transaction_aborted(), false);
    } catch (...) {
      // Never from a destructor.
    }
  }
  t_current = previous_;
}

}  // namespace orv
