// clsPaInfo.GetImpPaInsDataRS: the social-insurance amounts of one year and period,
// linked to payroll employees, in one of three shapes.
#include <exception>

#include "Globals/LoadLangString.h"
#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "service/boundary.h"
#include "service/clsPaInfo.h"

namespace ORVPAIns {

namespace {

// "1": one summary row per employee.
constexpr const char* kSummaryPerEmployee =
    "select r.fItemID as empID, e.GUID as EM_ID, p.Fyear, p.FPeriod,"
    " sum(am.Income) as fIncome, sum(am.Outcome) as fOutcome,"
    " sum(am.Income - am.Outcome) as fInOut"
    " from HR_INS_AccountMonthRec am"
    " inner join hr_ins_period p on am.periodGUid = p.GUid"
    " inner join hr_ins_account a on am.accountguid = a.guid"
    " inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1"
    " inner join t_pa_personal r on e.GUID = r.fHrID"
    " where p.Fyear = ? and p.FPeriod = ?"
    " group by r.fItemID, e.GUID, p.Fyear, p.FPeriod";

// "2": one row per monthly account record, with the insurance type.
constexpr const char* kPerInsuranceType =
    "select r.fItemID as empID, e.GUID as EM_ID, t.Name as InsName,"
    " am.Income as fIncome, am.Outcome as fOutcome, am.Income - am.Outcome as fInOut"
    " from HR_INS_AccountMonthRec am"
    " inner join hr_ins_period p on am.periodGUid = p.GUid"
    " inner join hr_ins_account a on am.accountguid = a.guid"
    " inner join hr_ins_type t on a.typeGuid = t.guid"
    " inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1"
    " inner join t_pa_personal r on e.GUID = r.fHrID"
    " where p.Fyear = ? and p.FPeriod = ?";

// "3": one row per monthly item record, with the insurance type and item.
constexpr const char* kPerInsuranceItem =
    "select r.fItemID as empID, e.GUID as EM_ID, t.Name as InsName, i.Name as InsItem,"
    " p.Fyear, p.FPeriod,"
    " am.Income as fIncome, am.Outcome as fOutcome, am.Income - am.Outcome as fInOut"
    " from HR_INS_ItemMonthRec am"
    " inner join hr_ins_period p on am.periodGUid = p.GUid"
    " inner join hr_ins_account a on am.accountguid = a.guid"
    " inner join hr_ins_type t on a.typeGuid = t.guid"
    " inner join hr_ins_item i on am.ItemGuid = i.GUID"
    " inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1"
    " inner join t_pa_personal r on e.GUID = r.fHrID"
    " where p.Fyear = ? and p.FPeriod = ?";

constexpr const char* kNoDataMessage = "没有可以导入的社保数据。";
constexpr const char* kFailureLead = "取导入数据时发生错误(源数据或过滤条件错误)：";

// Longest year or period text that the bound parameters take; a longer one fails at
// execution and is reported like any other failure.
constexpr int32_t kFilterTextSize = 30;

constexpr const char* kSource = "ORVPAIns.clsPaInfo";

// Stores the localised lead text, CR LF and the trapped error's description under
// "ErrMsg". The error is trapped into the thread's error object first and its
// description read after the lookup, which leaves it as it was; it is cleared on return.
void ReportFailure(orv::Dictionary& result, const orv::ComError& e,
                   const std::string& language_id) {
  orv::Trap(e);
  std::string lead = Globals::LoadLangString(kFailureLead, language_id);
  result.SetValue("ErrMsg", lead + "\r\n" + orv::Err().description);
  orv::ClearErr();
}

}  // namespace

// Traps every failure after the Dictionary exists and reports it under "ErrMsg"; only a
// failure to create the Dictionary itself leaves the method.
orv::ObjectRef clsPaInfo::GetImpPaInsDataRS(const std::string& sDsn, const std::string& sImportType,
                                            const std::string& sSelYear,
                                            const std::string& sSelPeriod) {
  auto result = std::make_shared<orv::Dictionary>();
  try {
    orv::GetObjectContext().SetComplete();
    InitContext(sDsn);
    std::shared_ptr<orv::ado::Connection> cn = m_oDataSource->Connection();

    std::string sql;
    if (orv::EqualsNoCase(sImportType, "1")) {
      sql = kSummaryPerEmployee;
    } else if (orv::EqualsNoCase(sImportType, "2")) {
      sql = kPerInsuranceType;
    } else if (orv::EqualsNoCase(sImportType, "3")) {
      sql = kPerInsuranceItem;
    }
    // Any other import type leaves the statement empty; executing it fails below.

    auto cmd = std::make_shared<orv::ado::Command>();
    cmd->SetActiveConnection(cn);
    cmd->SetCommandType(orv::ado::adCmdText);
    cmd->SetCommandTimeout(0);
    cmd->SetCommandText(sql);
    if (!sql.empty()) {
      cmd->GetParameters().Append(cmd->CreateParameter(
          "", orv::ado::adVarChar, orv::ado::adParamInput, kFilterTextSize, sSelYear));
      cmd->GetParameters().Append(cmd->CreateParameter(
          "", orv::ado::adVarChar, orv::ado::adParamInput, kFilterTextSize, sSelPeriod));
    }
    std::shared_ptr<orv::ado::Recordset> rs = cmd->Execute();
    if (!rs) {
      result->SetValue("ErrMsg", Globals::LoadLangString(kNoDataMessage, m_sLanguageID));
    } else {
      result->SetValue("RS", orv::Variant(orv::ObjectRef(rs)));
    }
    // The connection is released with cn and cmd; the recordset keeps its rows.
  } catch (...) {
    ReportFailure(*result, AsComError(std::current_exception(), kSource), m_sLanguageID);
  }
  return result;
}

}  // namespace ORVPAIns
