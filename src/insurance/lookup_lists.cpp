// Look-up lists of the import dialog (clsPaInfo): insurance types, the items of one type,
// years, periods and the payroll items that can receive imported amounts. Each method
// runs one fixed statement on a connection of its own and returns the recordset as the
// database delivers it. Nothing is trapped: every failure reaches the caller.
#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"

namespace ORVPAIns {

namespace {

constexpr const char* kInsTypeListSql = "select * from hr_ins_type";
constexpr const char* kInsItemListSql =
    "select hr_ins_item.* from hr_ins_item inner join hr_ins_type "
    "on hr_ins_item.typeguid = hr_ins_type.guid "
    "where hr_ins_type.Name = ? order by hr_ins_item.name";
constexpr const char* kYearListSql = "select distinct fYear from hr_ins_period order by fYear ";
constexpr const char* kPeriodListSql =
    "select distinct fPeriod from hr_ins_period order by fPeriod ";
constexpr const char* kPaDescDataListSql =
    "select *,FItemName_CHT=FItemName,FItemName_EN=FItemName from t_PaItem Where FFieldType=1";

// Takes a new connection from the call's data source, runs the statement, lets the
// connection go and returns the rows (open, on the first row, client-side).
std::shared_ptr<orv::ado::Recordset> ExecuteLookup(CDataSource& data_source, const char* sql) {
  std::shared_ptr<orv::ado::Connection> cn = data_source.Connection();
  std::shared_ptr<orv::ado::Recordset> rs = cn->Execute(sql, -1);
  cn.reset();
  return rs;
}

}  // namespace

orv::ObjectRef clsPaInfo::GetInsTypeList(const std::string& sDsn) {
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);
  return ExecuteLookup(*m_oDataSource, kInsTypeListSql);
}

orv::ObjectRef clsPaInfo::GetInsItemList(const std::string& sDsn, const std::string& sInsType) {
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);
  std::shared_ptr<orv::ado::Connection> cn = m_oDataSource->Connection();
  std::shared_ptr<orv::ado::Recordset> rs;
  {
    orv::ado::Command cmd;
    cmd.SetActiveConnection(cn);
    cmd.SetCommandType(orv::ado::adCmdText);
    cmd.SetCommandText(kInsItemListSql);
    cmd.SetCommandTimeout(0);  // no time limit, as the connection's own commands
    // The type name is data: it travels as a bound text, never inside the statement.
    const int32_t size = static_cast<int32_t>(sInsType.empty() ? 1 : sInsType.size());
    cmd.GetParameters().Append(cmd.CreateParameter("", orv::ado::adVarChar, orv::ado::adParamInput,
                                                   size, orv::Variant(sInsType)));
    rs = cmd.Execute();
  }
  cn.reset();
  return rs;
}

orv::ObjectRef clsPaInfo::GetYearList(const std::string& sDsn) {
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);
  return ExecuteLookup(*m_oDataSource, kYearListSql);
}

orv::ObjectRef clsPaInfo::GetPeriodList(const std::string& sDsn) {
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);
  return ExecuteLookup(*m_oDataSource, kPeriodListSql);
}

orv::ObjectRef clsPaInfo::GetPaDescDataList(const std::string& sDsn) {
  orv::GetObjectContext().SetComplete();
  InitContext(sDsn);
  return ExecuteLookup(*m_oDataSource, kPaDescDataListSql);
}

}  // namespace ORVPAIns
