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

ObjectContextScope::ObjectContextScope(TransactionAttribute attr)
    : ctx_(attr), previous_(t_current) {
  ctx_.set_in_transaction(RunsInTransaction(attr, previous_));
  t_current = &ctx_;
}

ObjectContextScope::~ObjectContextScope() { t_current = previous_; }

}  // namespace orv
