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

  // Public methods, in interface order (dispatch ids 0x60030002, 0x60030003).
  bool SaveInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                            const orv::Variant& VarData,
                            const std::string& strFliterType = "PaDataInsImportLdg");
  bool DelInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                           const orv::Variant& VarData,
                           const std::string& strFliterType = "PaDataInsImportLdg");
};

}  // namespace ORVPAIns
