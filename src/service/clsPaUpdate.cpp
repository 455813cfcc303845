// ORVPAIns.clsPaUpdate: saves and deletes import filter schemes. The work is handed to the
// suite's ledger-setup service, reached by program id and called late-bound; the class
// votes nothing, parses nothing and opens no database connection.
#include "service/clsPaUpdate.h"

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "service/boundary.h"

namespace ORVPAIns {

namespace {

// Each table row unpacks four Variants by position, calls the typed method inside AtBoundary and
// wraps its Boolean answer. Both methods create a ledger object for the one call and release their
// reference on return. The class keeps no state between calls, so saves and deletes need no set-up
// or order among themselves.
constexpr const char* kSource = "ORVPAIns.clsPaUpdate";
constexpr const char* kLedgerSetupProgId = "ORVBase.LedgerSetup";
constexpr const char* kDefaultFilterType = "PaDataInsImportLdg";

// One list serves both rows, so a late-bound delete declares `VarData` just as a save does,
// although the method ignores it. The order here must match the args indexes in the lambdas.
std::vector<orv::ParamInfo> SchemeParams() {
  return {
      {"sDsn", false, orv::Variant::Missing()},
      {"strFilterName", false, orv::Variant::Missing()},
      {"VarData", false, orv::Variant::Missing()},
      {"strFliterType", true, orv::Variant(kDefaultFilterType)},
  };
}

}  // namespace

const orv::MemberTable* clsPaUpdate::members() const {
  static const orv::MemberTable table{
      {0x60030002, "SaveInsImpFilterData", orv::InvokeKind::Method, SchemeParams(),
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         // args[2] goes on as a Variant, unconverted, so the scheme data keeps its type; the other
         // three become strings.
         return AtBoundary(kSource, [&] {
           return orv::Variant(static_cast<clsPaUpdate&>(self).SaveInsImpFilterData(
               args[0].to_string(), args[1].to_string(), args[2], args[3].to_string()));
         });
       }},
      {0x60030003, "DelInsImpFilterData", orv::InvokeKind::Method, SchemeParams(),
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return AtBoundary(kSource, [&] {
           return orv::Variant(static_cast<clsPaUpdate&>(self).DelInsImpFilterData(
               args[0].to_string(), args[1].to_string(), args[2], args[3].to_string()));
         });
       }},
  };
  return &table;
}

bool clsPaUpdate::SaveInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                                       const orv::Variant& VarData,
                                       const std::string& strFliterType) {
  orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
  // The name goes twice, in the second and the fourth position.
  const orv::Variant answer =
      ledger->call("SavePageFormat", {sDsn, strFilterName, strFliterType, strFilterName, VarData});
  return answer.to_bool();
}

bool clsPaUpdate::DelInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                                      const orv::Variant& /*VarData*/,
                                      const std::string& strFliterType) {
  orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
  // The type comes before the name here, the reverse of this method's own parameters: deleting "A"
  // under the default type sends sDsn, "PaDataInsImportLdg", "A". Both are strings, so a swap
  // would still compile.
  const orv::Variant answer = ledger->call("DelPageFormat", {sDsn, strFliterType, strFilterName});
  return answer.to_bool();
}

}  // namespace ORVPAIns
