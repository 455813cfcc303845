// ORVPAIns.clsPaUpdate: the write side of the component (import filter schemes).
// Late-bound through the dual interface _clsPaUpdate. Holds no call context.
#pragma once

#include <string>

#include "platform/runtime/dispatch.h"

namespace ORVPAIns {

class clsPaUpdate : public orv::Object {
 public:
  static constexpr const char* kProgId = "ORVPAIns.clsPaUpdate";
  static const char* const kClassId;
  static const char* const kInterfaceId;

  std::string type_name() const override { return "clsPaUpdate"; }
  const orv::MemberTable* members() const override;

  // Public methods, in interface order (dispatch ids 0x60030002, 0x60030003). Both hand
  // `sDsn` unparsed to the ledger-setup service, cast no vote and open no connection, and
  // return the service's answer converted to Boolean; they raise what the service raises,
  // 94 for a Null answer and 13 for an answer that is no truth value.

  // Saves `VarData` as the scheme `strFilterName` of `strFliterType`, replacing a scheme of
  // that name.
  bool SaveInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                            const orv::Variant& VarData,
                            const std::string& strFliterType = "PaDataInsImportLdg");
  // Deletes the scheme; `VarData` is accepted and ignored. False when there was none.
  bool DelInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                           const orv::Variant& VarData,
                           const std::string& strFliterType = "PaDataInsImportLdg");
};

}  // namespace ORVPAIns
