// Command, Parameters.
#include "platform/data/connection_impl.h"
#include "platform/runtime/error.h"

namespace orv::ado {

// Indexes are zero-based, and later parameters move down one: after Delete(0), the former index 1
// is 0.
void Parameters::Delete(int32_t index) {
  if (index < 0 || index >= Count()) Raise(err::kSubscriptRange, "Parameters");
  items_.erase(items_.begin() + index);
}

std::shared_ptr<Parameter> Parameters::Item(int32_t index) const {
  if (index < 0 || index >= Count()) Raise(err::kSubscriptRange, "Parameters");
  return items_[static_cast<size_t>(index)];
}

Command::Command() : params_(std::make_shared<Parameters>()) {}

// The new parameter is not added to params_, so Execute won't pass it until it is put there. Size
// 0 is accepted; type is not checked here.
std::shared_ptr<Parameter> Command::CreateParameter(std::string name, int32_t type,
                                                    int32_t direction, int32_t size,
                                                    Variant value) {
  const bool direction_ok = direction == adParamInput || direction == adParamOutput ||
                            direction == adParamInputOutput || direction == adParamReturnValue;
  if (!direction_ok || size < 0) {
    Raise(adErrInvalidArgument, "Command",
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
          "with one another.");
  }
  return std::make_shared<Parameter>(std::move(name), type, direction, size, std::move(value));
}

std::shared_ptr<Recordset> Command::Execute() {
  // Runs before Clear and outside the try, so an error raised here bypasses the handler below.
  detail::RequireOpen(cn_.get());
  Errors& errors = cn_->GetErrors();
  errors.Clear();
  try {
    // Checked inside the try so that a ComError for blank text is recorded too.
    if (detail::IsBlank(text_)) detail::RaiseNoCommandText(*cn_);
    if (command_type_ == adCmdStoredProc)
      return detail::RunProcedure(*cn_, text_, params_->items(), timeout_);
    // Every command type other than adCmdStoredProc runs as a batch.
    return detail::RunBatch(*cn_, text_, params_->items(), timeout_);
  } catch (const ComError& e) {
    // Only ComError is recorded; other exceptions pass through unrecorded.
    detail::RecordRaised(errors, e);
    throw;
  }
}

}  // namespace orv::ado
