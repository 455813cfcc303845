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

  // Public methods, in interface order (dispatch ids 0x60030002..0x60030009).
  orv::ObjectRef GetImpPaInsDataRS(const std::string& sDsn, const std::string& sImportType,
                                   const std::string& sSelYear, const std::string& sSelPeriod);
  std::string GetInsImpFilterList(const std::string& sDsn,
                                  const std::string& strFliterType = "PaDataInsImportLdg",
                                  int32_t lngImpDataType = 0);
  std::string GetInsImpFilterDetailSet(const std::string& sDsn, const std::string& strCurName,
                                       const std::string& strFliterType = "PaDataInsImportLdg");
  orv::ObjectRef GetInsTypeList(const std::string& sDsn);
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
