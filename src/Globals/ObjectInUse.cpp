// The object-in-use check over sp_ObjectInUsed.
#include "Globals/ObjectInUse.h"

#include <memory>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/data/scoped_connection.h"
#include "platform/runtime/error.h"

namespace Globals {

namespace {
// Asks the capability profile first, then runs the procedure on a connection held just for this
// call and turns its integer return value into the Boolean answer.
constexpr const char* kProcedure = "sp_ObjectInUsed";
constexpr const char* kNotFound = "sp_ObjectInUsed Not Found";
constexpr const char* kDefaultSource = "ORVPAIns";
}  // namespace

bool IsObjectInUse(ORVPAIns::CDataSource& ds, int32_t first, int32_t second) {
  if (!ds.ProcSupported(kProcedure)) orv::Raise(orv::err::kErrNotFound, kDefaultSource, kNotFound);

  orv::ado::ScopedConnection holder{ds.Connection()};
  auto cmd = std::make_shared<orv::ado::Command>();
  cmd->SetActiveConnection(holder.get());
  cmd->SetCommandType(orv::ado::adCmdStoredProc);
  cmd->SetCommandTimeout(0);
  cmd->SetCommandText(kProcedure);
  orv::ado::Parameters& params = cmd->GetParameters();
  // The return-value slot has to be appended before the inputs: the parameters carry no names, so
  // position alone ties them to the procedure, and Item(0) reads this slot once Execute has filled
  // it. A returned 3 gives True, 0 gives False.
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamReturnValue));
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamInput, 0,
                                     orv::Variant(first)));
  params.Append(cmd->CreateParameter("", orv::ado::adInteger, orv::ado::adParamInput, 0,
                                     orv::Variant(second)));
  cmd->Execute();
  return params.Item(0)->Value().to_bool();
}

}  // namespace Globals
