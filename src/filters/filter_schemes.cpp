// Import filter schemes, read side (clsPaInfo): the list of saved scheme names, optionally
// only those saved for one import type, and the data of one scheme. The schemes are kept
// by the suite's ledger-setup service, reached by program id and called late-bound.
#include <vector>

#include "PAEnums/ParseFilterBlob.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"

namespace ORVPAIns {

namespace {

constexpr const char* kLedgerSetupProgId = "ORVBase.LedgerSetup";
constexpr const char* kNameSeparator = "||";

// Cuts one trailing "||" from a non-empty name list.
void CutTrailingSeparator(std::string& names) {
  if (names.size() >= 2 && names.compare(names.size() - 2, 2, kNameSeparator) == 0) {
    names.erase(names.size() - 2);
  }
}

}  // namespace

std::string clsPaInfo::GetInsImpFilterList(const std::string& sDsn,
                                           const std::string& strFliterType,
                                           int32_t lngImpDataType) {
  // The context is not used further; building it checks sDsn.
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);

  std::string names;
  {
    orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
    const orv::Variant answer = ledger->call("GetSettingNameList", {sDsn, strFliterType});
    const orv::ObjectRef* list = answer.get_if<orv::ObjectRef>();
    if (list != nullptr && *list) {
      orv::CallArgs key{orv::Variant("SettingNameList")};
      const orv::Variant value = (*list)->invoke("", orv::InvokeKind::PropertyGet, key);
      names = value.is_null() ? std::string() : value.to_string();
    }
  }
  names = orv::TrimSpaces(names);
  CutTrailingSeparator(names);

  if (lngImpDataType <= 0) return names;
  if (orv::TrimSpaces(names).empty()) return std::string();

  std::string result;
  for (const std::string& name : orv::Split(names, kNameSeparator, -1, orv::CompareMode::Text)) {
    const std::string blob = GetInsImpFilterDetailSet(sDsn, name, strFliterType);
    const auto settings =
        PAEnums::ParseFilterBlob(blob, PAEnums::kBlobRecordSep, PAEnums::kBlobValueSep);
    // Compared as a number: " 2" matches 2, a text that is no number raises 13.
    if (orv::EqualsNumber(settings->GetValue("importType", orv::Variant(int32_t{0})),
                          lngImpDataType)) {
      result += name;
      result += kNameSeparator;
    }
  }
  CutTrailingSeparator(result);
  return result;
}

std::string clsPaInfo::GetInsImpFilterDetailSet(const std::string& sDsn,
                                                const std::string& strCurName,
                                                const std::string& strFliterType) {
  orv::Variant scheme;
  {
    orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
    scheme = ledger->call("GetPageFormat", {sDsn, strFliterType, strCurName});
  }
  // No scheme to read: an Empty answer counts as Nothing (91); a non-object raises 13.
  if (scheme.is_empty()) orv::Raise(orv::err::kObjectNotSet, "ORVPAIns.clsPaInfo");
  return orv::CallMethod(scheme, "GetValue", {orv::Variant("FBlob"), orv::Variant("")}).to_string();
}

}  // namespace ORVPAIns
