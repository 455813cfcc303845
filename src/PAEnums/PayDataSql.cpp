// PAEnums: the payroll data statement over a caller-named data table.
#include "PAEnums/PayDataSql.h"

#include <string_view>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/PayrollLookups.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

// The pieces are joined with nothing between them, so each carries its own blanks. Removing a
// leading or trailing blank can fuse two words of the statement.
constexpr std::string_view kShortList = "Select Distinct a.FitemID FEmployID,a.FNumber,a.FName ";
// Ends in a comma, so one of the tails below must follow it.
constexpr std::string_view kFullHead =
    "Select Distinct a.FItemClassID,a.FNumber,a.FName,a.FItemID FEmployID,b.* ,";
constexpr std::string_view kFullTailRosterRights =
    " d.FNumber FDepNumber,d.FName FDepName,u.FName FEmpGroupName";
// Serves both ways without rights. The three tails name the same columns and differ only in
// blanks.
constexpr std::string_view kFullTailPlain =
    " d.FNumber FDepNumber,d.FName FDepName,u.FName FEmpGroupName  ";
constexpr std::string_view kFullTailDataRights =
    " d.FNumber FDepNumber,d.FName FDepName ,u.FName FEmpGroupName ";

// Roster way.
constexpr std::string_view kRosterFromRights = " FROM t_PA_Item a LEFT OUTER JOIN ";
constexpr std::string_view kRosterFromPlain = " FROM t_PA_Item a LEFT OUTER JOIN  ";
// Follows the table name directly and gives it the alias p, which the later period and class
// conditions rely on.
constexpr std::string_view kRosterOn = " p ON a.FItemID=p.FEmpID ";

// Data way.
constexpr std::string_view kDataFrom = " FROM ";
constexpr std::string_view kDataOn = " p INNER JOIN t_PA_Item a ON p.FEmpID = a.FItemID ";

// Joins of this statement besides the shared ones.
constexpr std::string_view kGroupNameJoin =
    " LEFT OUTER JOIN t_PA_ItemRef u ON b.FEmpGroupID = u.FItemRefID ";
// An inner join, unlike its neighbours: it removes employees without a personal row. It also
// supplies the alias per, so it must stand before the bank and group joins.
constexpr std::string_view kPersonalJoin =
    " INNER JOIN t_PA_Personal per ON per.FItemID = b.FItemID ";
// The item class test belongs to the ON part. In a WHERE it would remove employees who have no
// bank.
constexpr std::string_view kPersonalBankJoin =
    " LEFT OUTER JOIN t_PA_Item k ON per.FBankID = k.FItemID AND k.FItemclassId=81 ";
constexpr std::string_view kPersonalGroupJoin =
    " LEFT OUTER JOIN t_PA_ItemRef m ON per.FEmpGroupID = m.FItemRefID AND m.FType=90 ";

}  // namespace

std::string GetPayDataSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                          int32_t lngItemClassID, const std::string& strDataTable,
                          const std::string& strCondition, int32_t lngUserID, bool blnRights,
                          bool blnSort, bool blnRoster, const std::string& strClsList,
                          const std::string& strPeriodCond, bool blnAllColumns) {
  const ClassPeriod period = GetClassPeriod(ds, lngClsID);
  const StatementLookups lookups = GetStatementLookups(ds, lngClsID, lngItemClassID);
  // Refers into lookups, which therefore has to live until the statement is complete.
  const std::string& table = lookups.table;
  const bool multi = lookups.multi;

  const std::string cls = SqlInt(lngClsID);
  const bool has_list = !orv::TrimSpaces(strClsList).empty();
  std::string sql;
  sql.reserve(2048);

  if (!blnAllColumns) {
    sql += kShortList;
  } else {
    sql += kFullHead;
    sql += blnRoster ? (blnRights ? kFullTailRosterRights : kFullTailPlain)
                     : (blnRights ? kFullTailDataRights : kFullTailPlain);
  }

  // Shared by both ways. It must run after the master join, because these joins refer to the alias
  // b, and before the WHERE part is opened.
  auto append_joins_and_class = [&] {
    for (std::string_view join : {kDepartmentJoin, kDepartmentDetailJoin, kGroupNameJoin,
                                  kPersonalJoin, kPersonalBankJoin, kPersonalGroupJoin}) {
      sql += join;
    }
    AppendClassChoice(sql, multi, has_list, kClassListJoin2, strClsList, kClassJoin2, cls);
  };

  if (blnRoster) {
    sql += blnRights ? kRosterFromRights : kRosterFromPlain;
    sql += strDataTable;
    sql += kRosterOn;
    // Year, class, period and run are added while the ON part of the left join is still open. An
    // employee without a matching data row therefore stays in the result with empty data columns;
    // in the WHERE part the same conditions would remove that employee.
    sql += kRosterYear;
    sql += SqlInt(period.year);
    sql += kDataClass;
    sql += cls;
    sql += kRosterPeriod;
    sql += SqlInt(period.period);
    sql += kPutNo;
    sql += SqlInt(period.put_no);
    AppendMasterJoin(sql, kJoinUpper, table, lngItemClassID);
    if (blnRights) AppendGroupedRightsJoin(sql, lngUserID, std::string_view());
    append_joins_and_class();
    sql += blnRights ? kDetailWhere2 : kDetailWhere1;
    if (lngFilterID != 0) {
      try {
        // The clause is fetched before AppendClause touches sql, so a failing look-up leaves the
        // text as it was. The last argument is true here and false in the data way.
        AppendClause(sql, GetPayDataFilterSql(ds, lngFilterID, lngItemClassID, true, true));
      } catch (const orv::ComError&) {
      }
    }
  } else {
    sql += kDataFrom;
    sql += strDataTable;
    sql += kDataOn;
    // The data way starts from the data rows, so an employee without one does not appear.
    AppendMasterJoin(sql, kJoinLower, table, lngItemClassID);
    if (blnRights) AppendGroupedRightsJoin(sql, lngUserID, std::string_view());
    append_joins_and_class();
    sql += kDetailWhere1;
    // The class is applied a second time, now to the data rows; the choice made in the lambda
    // concerns the class join.
    AppendClassChoice(sql, multi, has_list, kDataClassList, strClsList, kDataClass, cls);
    if (lngFilterID != 0) {
      try {
        AppendClause(sql, GetPayDataFilterSql(ds, lngFilterID, lngItemClassID, true, false));
      } catch (const orv::ComError&) {
      }
    }
    AppendDataPeriod(sql, strPeriodCond, period);
  }

  // Common end of both ways. It has to stay last, since a sort can only follow the complete WHERE
  // part.
  AppendConditionAndSort(sql, ds, lngFilterID, lngItemClassID, strCondition, blnSort);
  return sql;
}

}  // namespace ORVPAIns::PAEnums
