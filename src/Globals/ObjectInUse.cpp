// The object-in-use check over sp_ObjectInUsed.
#include "Globals/ObjectInUse.h"

#include <memory>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace Globals {

namespace {
constexpr const char* kProcedure = "sp_ObjectInUsed";
constexpr const char* kNotFound = "sp_ObjectInUsed Not Found";
constexpr const char* kDefaultSource = "ORVPAIns";

// Closes the procedure's connection however the call ends.
struct ClosesConnection {
  std::shared_ptr<orv::ado::Connection> cn;
  ~ClosesConnection() {
    // A destructor that lets an exception out ends the process, so a failing State or Close is
    // swallowed here. An error already on its way from the procedure call thus still reaches the
    // caller.
    try {
      if (cn && cn->State() == orv::ado::adStateOpen) cn->Close();
    } catch (...) {
      // released with its last reference all the same
    }
  }
};
}  // namespace

bool IsObjectInUse(ORVPAIns::CDataSource& ds, int32_t first, int32_t second) {
  if (!ds.ProcSupported(kProcedure)) orv::Raise(orv::err::kErrNotFound, kDefaultSource, kNotFound);

  // Declared before the command, so it is destroyed after it: the command lets go of the
  // connection first, then the connection is closed.
  ClosesConnection holder{ds.Connection()};
  auto cmd = std::make_shared<orv::ado::Command>();
  cmd->SetActiveConnection(holder.cn);
  cmd->SetCommandType(orv::ado::adCmdStoredProc);
  cmd->SetCommandTimeout(0);
  cmd->SetCommandText(kProcedure);
  orv::ado::Parameters& params = cmd->GetParameters();
  // The parameters have no names and are matched by position. The return value has to be appended
  // first, followed by the two inputs in the procedure's order, because the answer is read back
  // from position 0.
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamReturnValue));
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamInput, 0,
                                     orv::Variant(first)));
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamInput, 0,
                                     orv::Variant(second)));
  cmd->Execute();
  return params.Item(0)->Value().to_bool();
}

}  // namespace Globals
