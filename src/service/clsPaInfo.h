// ORVPAIns.clsPaInfo: the read side of the component (import query, look-up lists and
// import filter schemes). Late-bound through the dual interface _clsPaInfo.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/dispatch.h"

namespace ORVPAIns {

class CParse;
class CDataSource;

class clsPaInfo : public orv::Object {
 public:
  static constexpr const char* kProgId = "ORVPAIns.clsPaInfo";
  static const char* const kClassId;
  static const char* const kInterfaceId;

  clsPaInfo();
  ~clsPaInfo() override;  // Class_Terminate
  std::string type_name() const override { return "clsPaInfo"; }
  const orv::MemberTable* members() const override;

  // Public methods, in interface order (dispatch ids 0x60030002..0x60030009). Every
  // method but GetInsImpFilterDetailSet votes SetComplete on the current object context
  // first (and so needs one: outside a host call it raises err::kNoContext) and builds the
  // call context from `sDsn` (457 for a key given twice, 5 without "Language").

  // The social-insurance amounts of one year and period in the shape `sImportType` names
  // ("1" per employee, "2" per employee and insurance type, "3" per type and item). Returns
  // a new Dictionary the caller owns, holding "RS" (an open recordset on its first row,
  // usable after this object is gone) or "ErrMsg" (the localised report of any failure,
  // the bad import type included). Never raises once the Dictionary exists.
  orv::ObjectRef GetImpPaInsDataRS(const std::string& sDsn, const std::string& sImportType,
                                   const std::string& sSelYear, const std::string& sSelPeriod);
  // The "||"-joined names of the saved import filter schemes of `strFliterType`, without a
  // trailing "||"; with `lngImpDataType` > 0 only those saved for that import type. Raises
  // what the ledger-setup service raises, 9 or 13 for a malformed scheme, 91 for a listed
  // scheme the service cannot give.
  std::string GetInsImpFilterList(const std::string& sDsn,
                                  const std::string& strFliterType = "PaDataInsImportLdg",
                                  int32_t lngImpDataType = 0);
  // The stored blob of the scheme `strCurName` ("" when it has none). Casts no vote and
  // parses nothing; raises 91 when the service answers nothing for the name.
  std::string GetInsImpFilterDetailSet(const std::string& sDsn, const std::string& strCurName,
                                       const std::string& strFliterType = "PaDataInsImportLdg");
  // The look-up lists of the import dialog: each returns a new open recordset on its first
  // row, with a client-side cursor, owned by the caller. Database errors are raised as they
  // come, with the driver's description.
  orv::ObjectRef GetInsTypeList(const std::string& sDsn);
  // `sInsType` is bound as a parameter; a name no type has gives an empty recordset.
  orv::ObjectRef GetInsItemList(const std::string& sDsn, const std::string& sInsType);
  orv::ObjectRef GetYearList(const std::string& sDsn);
  orv::ObjectRef GetPeriodList(const std::string& sDsn);
  orv::ObjectRef GetPaDescDataList(const std::string& sDsn);

  // The call context of the current call (for the method bodies and tests).
  const std::shared_ptr<CParse>& parser() const { return m_oParse; }
  const std::shared_ptr<CDataSource>& data_source() const { return m_oDataSource; }
  const std::string& language_id() const { return m_sLanguageID; }

 private:
  void InitContext(const std::string& sDsn);
  void Class_Terminate();

  std::shared_ptr<CParse> m_oParse;
  std::shared_ptr<CDataSource> m_oDataSource;
  std::string m_sLanguageID;
};

}  // namespace ORVPAIns
