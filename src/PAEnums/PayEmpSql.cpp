// PAEnums: the payroll employee statement.
#include "PAEnums/PayEmpSql.h"

#include <string_view>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/FilterLookups.h"
#include "PAEnums/PayrollLookups.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

constexpr std::string_view kShortList = "Select Distinct a.FitemID,a.FNumber,a.FName,p.FClsid ";
constexpr std::string_view kFullHeadRosterRights =
    "Select Distinct a.FItemClassID,a.FNumber,a.FName,b.* ,p.FClsid, ";
constexpr std::string_view kFullHead =
    "Select Distinct a.FItemClassID,a.FNumber,a.FName,b.* ,p.FClsid,";
// Uses the aliases d, dep, u1, u2 and u3, so both ways must join all of them whenever the full
// list is chosen.
constexpr std::string_view kFullColumns =
    "d.Fnumber FdepNumber,dep.FDepMemoryCode, d.FName FdepName,d.FFullName FdepFullName,"
    "u1.FName FPreparerName,u2.FName FCheckerName,u3.FName FReCheckerName";
// The four separators differ only in blanks. Each supplies the comma between the fixed columns and
// the cost-centre column.
constexpr std::string_view kSeparatorRosterRights = "   ,";
constexpr std::string_view kSeparatorRosterPlain = "  ,";
constexpr std::string_view kSeparatorDataRights = "  , ";
constexpr std::string_view kSeparatorDataPlain = " ,";

// The three variants read different columns of hbpc but share one alias, so readers of the result
// find FCostCenterName whatever the language.
constexpr std::string_view kCostCenterCHS = " hbpc.FName AS FCostCenterName ";
constexpr std::string_view kCostCenterCHT = " hbpc.FName_cht AS FCostCenterName ";
constexpr std::string_view kCostCenterEN = " hbpc.FName_en AS FCostCenterName ";

// Roster way.
constexpr std::string_view kRosterFrom =
    " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID ";
constexpr std::string_view kRosterClassList = " AND p.FClsID IN ";
constexpr std::string_view kRosterClass = " AND p.FClsID = ";
// IsNull counts a Null mark as not deleted. The alias v comes from the class join, so that join
// has to be in place before this condition.
constexpr std::string_view kNotDeletedRights = " And IsNull(v.FIsDelete, 0) = 0 ";
constexpr std::string_view kNotDeletedPlain = " And IsNull(v.FIsDelete, 0) = 0  ";

// Data way.
constexpr std::string_view kDataFrom =
    " FROM t_PANewData p INNER JOIN t_PA_Item a ON p.FEmpID = a.FItemID ";
// Takes the place of the shared department join in the data way. It fills the same alias d, but
// from the department stored in the payroll row, so the column list works for both ways.
constexpr std::string_view kPayrollDepartmentJoin =
    " LEFT OUTER JOIN t_PA_Item d ON p.FItemDepID = d.FItemID ";
// Matching p.fclsid with v.fclsid pairs a payroll row only with the membership of its own class.
// Without it, an employee in classes 3 and 7 would have each row matched to both memberships.
constexpr std::string_view kDataClassListJoin =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID and p.fclsid=v.fclsid AND v.FClsID IN ";
constexpr std::string_view kDataClassJoinRights =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  and p.fclsid=v.fclsid AND v.FClsID = ";
constexpr std::string_view kDataClassJoinPlain =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID and p.fclsid=v.fclsid AND v.FClsID = ";

// Joins of this statement besides the shared ones.
constexpr std::string_view kPreparerJoin =
    " LEFT OUTER JOIN t_user u1 ON p.FPreparerID=u1.FuserId ";
// A left join, as for preparer and rechecker: a row nobody has checked yet stays, with an empty
// name.
constexpr std::string_view kCheckerJoin = " LEFT OUTER JOIN t_user u2 ON p.FCheckerID=u2.FuserId ";
constexpr std::string_view kReCheckerJoin =
    " LEFT OUTER JOIN t_user u3 ON p.FReCheckerID = u3.FuserId ";
// Matches on class, year, period, employee and run together; leaving one out could multiply the
// payroll rows.
constexpr std::string_view kPayrollIdsJoin =
    " LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = p.FClsID AND tpid.FYear = p.FYear AND "
    "tpid.FPeriod = p.FPeriod AND tpid.FEmpID = p.FEmpID AND tpid.FPutNO = p.FPutNO";
// Compares the ids as text after removing curly braces from FrefID, so "{A1}" matches "A1". It
// reads hbpc, so the cost-centre join must come first.
constexpr std::string_view kHrItemRefJoin =
    " LEFT JOIN HR_Base_ItemRef  hbir ON convert (nvarchar(200),hbpc.FID)=replace(replace("
    "hbir.FrefID,'{',''),'}','') ";
// Depends on hbir from the join before it; the order of the two is fixed.
constexpr std::string_view kHrItemJoin = " LEFT JOIN HR_Base_Item hbi ON hbir.FItemID=hbi.FItemid ";

// Split rights join: the user and group condition inside each half of the UNION ALL.
constexpr std::string_view kSplitRights1 = " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM  ";
constexpr std::string_view kSplitRights2 = " t_paitemright ir ";
constexpr std::string_view kSplitRights3 = " Where ir.ftype = 1 AND ( ir.FUserID=";
// Opens the second of three brackets: the user test opens the first and the group subquery the
// third. kSplitRightsGroupsEnd closes all three, so these pieces must be used together.
constexpr std::string_view kSplitRightsOr = " or (  ";
constexpr std::string_view kSplitRightsGroups =
    " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=";
constexpr std::string_view kSplitRightsGroupsEnd = " ))) ";
constexpr std::string_view kSplitRights5 = " Union ALL ";
// The aliases a and b are local to this half of the derived table and are not the a and b of the
// outer statement.
constexpr std::string_view kSplitRights6 = " SELECT  DISTINCT a.fitemid,b.ftype  FROM t_pa_item a ";
constexpr std::string_view kSplitRights7Roster = " INNER JOIN (  ";
constexpr std::string_view kSplitRights8Roster = " SELECT a.Fnumber,ir.fuserid,ir.fitemid, ftype ";
constexpr std::string_view kSplitRights78Data =
    " INNER JOIN ( SELECT a.Fnumber,ir.fuserid,ir.fitemid, ftype ";
constexpr std::string_view kSplitRights9 = " FROM t_paitemright ir ";
constexpr std::string_view kSplitRights10 = " INNER JOIN t_pa_item a ON ir.FitemID=a.FitemID ";
constexpr std::string_view kSplitRights11Roster = " where  ir.Ftype=2 and( ir.FUserID=";
constexpr std::string_view kSplitRights11Data = " Where  ir.Ftype=2 and( ir.FUserID=";
// A type 2 grant covers the item itself and everything below it by number. A grant on "01" reaches
// "01" and "01.02", but not "010", because the dot is part of the pattern.
constexpr std::string_view kSplitRights13 =
    " ) b  ON (a.fnumber=b.fnumber  OR a.fnumber LIKE b.fnumber+'.%') ";
// Type 2 rows are compared with the department and type 1 rows with the employee, so either kind
// of grant lets an employee through. The roster way takes the department from the master row.
constexpr std::string_view kSplitRights14Roster =
    " ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
    "r.ftype = 1))";
// Here the department is the one in the payroll row, so rights follow the department recorded for
// that run, not the one in the master row.
constexpr std::string_view kSplitRights14Data =
    " ) r ON ((p.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
    "r.ftype = 1))";

// Appends the split rights join of the user; `roster` chooses the form, `eol` follows
// every piece.
void AppendSplitRightsJoin(std::string& sql, int32_t lngUserID, bool roster, std::string_view eol) {
  const std::string user = SqlInt(lngUserID);
  // Writes the parts of one piece without a gap and then a single eol, so a user id stays on the
  // line of its condition.
  auto piece = [&](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) sql += p;
    sql += eol;
  };
  piece({kSplitRights1});
  piece({kSplitRights2});
  // The user id goes in four times: as user and as group member, once for each half of the union.
  piece({kSplitRights3, user, kSplitRightsOr});
  piece({kSplitRightsGroups, user, kSplitRightsGroupsEnd});
  piece({kSplitRights5});
  piece({kSplitRights6});
  if (roster) {
    piece({kSplitRights7Roster});
    piece({kSplitRights8Roster});
  } else {
    piece({kSplitRights78Data});
  }
  piece({kSplitRights9});
  piece({kSplitRights10});
  // Repeats the user and group test for type 2 grants inside the inner derived table, which
  // kSplitRights13 then closes as b.
  piece({roster ? kSplitRights11Roster : kSplitRights11Data, user, kSplitRightsOr});
  piece({kSplitRightsGroups, user, kSplitRightsGroupsEnd});
  piece({kSplitRights13});
  piece({roster ? kSplitRights14Roster : kSplitRights14Data});
}

// Reads `key` of `dic` through IfNull as a 32-bit integer into `target`; a key that is not
// stored, a Null value or a value that does not convert leaves `target` unchanged.
void ReadParam(const orv::Dictionary& dic, std::string_view key, int32_t& target) {
  try {
    // The current target is the substitute for Null, so a Null writes back the value already
    // there.
    const orv::Variant value =
        orv::FoundationFunctions::IfNull(dic.Value(key), orv::Variant(target));
    // The assignment comes after the conversion has succeeded, so a failure cannot leave a
    // half-read value.
    target = value.to_i4();
  } catch (const orv::ComError&) {
  }
}

}  // namespace

std::string GetPayEmpSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                         int32_t lngItemClassID, const std::string& strCondition, int32_t lngUserID,
                         bool blnRights, bool blnSort, bool blnRoster,
                         const std::string& strClsList, const std::string& strPeriodCond,
                         bool blnAllColumns, const orv::Dictionary* dicParams) {
  // Period source: the caller's parameters, or the class's own period.
  ClassPeriod period;
  if (dicParams == nullptr) {
    period = GetClassPeriod(ds, lngClsID);
  } else {
    // Overwrites the local copy of the class id. This has to happen before the look-ups and before
    // cls is built, or the statement would mix two classes.
    ReadParam(*dicParams, "CopyClsID", lngClsID);
    ReadParam(*dicParams, "Year", period.year);
    ReadParam(*dicParams, "Period", period.period);
    // A key that cannot be read does not stop the others: with only "Year" stored, the period and
    // run numbers keep their initial values.
    ReadParam(*dicParams, "Times", period.put_no);
  }
  const StatementLookups lookups = GetStatementLookups(ds, lngClsID, lngItemClassID);
  const std::string& table = lookups.table;
  const bool multi = lookups.multi;
  std::string_view cost_center;
  try {
    // GetLanguageID returns the id as stored, so it is upper-cased here: "cht" selects the CHT
    // column. An id other than CHT or EN falls back to the CHS column.
    const std::string language = orv::UCase(GetLanguageID(ds));
    cost_center = language == "CHT"  ? kCostCenterCHT
                  : language == "EN" ? kCostCenterEN
                                     : kCostCenterCHS;
  } catch (const orv::ComError&) {
  }

  const std::string cls = SqlInt(lngClsID);
  const bool has_list = !orv::TrimSpaces(strClsList).empty();
  std::string sql;
  sql.reserve(4096);

  if (!blnAllColumns) {
    sql += kShortList;
  } else {
    // Only the roster way with rights has its own head, which differs from the other by a blank
    // after the comma.
    sql += blnRoster && blnRights ? kFullHeadRosterRights : kFullHead;
    sql += " ";
    sql += kFullColumns;
    sql += blnRoster ? (blnRights ? kSeparatorRosterRights : kSeparatorRosterPlain)
                     : (blnRights ? kSeparatorDataRights : kSeparatorDataPlain);
    sql += cost_center;
  }

  if (blnRoster) {
    // With rights every piece ends in CR LF; without them eol is empty and the same code writes a
    // single line.
    const std::string_view eol = blnRights ? kCrLf : std::string_view();
    auto piece = [&](std::string_view text) {
      sql += text;
      sql += eol;
    };
    sql += kRosterFrom;
    // Year, period, run and class stay in the ON part of the left join, so a class member without
    // a payroll row is kept and shows empty payroll columns.
    sql += kRosterYear;
    sql += SqlInt(period.year);
    sql += kRosterPeriod;
    sql += SqlInt(period.period);
    sql += kPutNo;
    sql += SqlInt(period.put_no);
    if (multi) {
      sql += kRosterClassList;
      sql += strClsList;
    } else {
      sql += kRosterClass;
      sql += cls;
    }
    AppendMasterJoin(sql, blnRights ? kJoinLower : kJoinUpper, table, lngItemClassID);
    sql += eol;
    // Comes after the master join because its ON part reads b.FItemDepID and b.FItemID.
    if (blnRights) AppendSplitRightsJoin(sql, lngUserID, true, eol);
    // The order matters at the end of the list: the cost-centre join precedes kHrItemRefJoin,
    // which precedes kHrItemJoin, as each uses an alias of the one before.
    for (std::string_view join : {kDepartmentJoin, kDepartmentDetailJoin, kPreparerJoin,
                                  kCheckerJoin, kReCheckerJoin, kBankJoin, kEmpGroupJoin,
                                  kPayrollIdsJoin, kCostCenterJoin, kHrItemRefJoin, kHrItemJoin}) {
      piece(join);
    }
    AppendClassChoice(sql, multi, has_list, kClassListJoin1, strClsList,
                      blnRights ? kClassJoin1 : kClassJoin2, cls, eol);
    try {
      // Fetched before anything is appended, so an error leaves sql without a half-written WHERE
      // part.
      const std::string leave = GetLeaveDateCondition(ds, lngFilterID);
      sql += kDetailWhere1;
      sql += blnRights ? kNotDeletedRights : kNotDeletedPlain;
      sql += leave;
    } catch (const orv::ComError&) {
      // The whole WHERE part stays out.
    }
    if (lngFilterID != 0) {
      try {
        // AppendClause runs only if the filter text was built; after an error sql is unchanged and
        // the build goes on.
        AppendClause(sql, GetEmpFilterSql(ds, lngFilterID, lngItemClassID, true, true));
      } catch (const orv::ComError&) {
      }
    }
  } else {
    sql += kDataFrom;
    AppendMasterJoin(sql, kJoinLower, table, lngItemClassID);
    // Passing false selects the form that compares rights with the payroll row's department, and
    // the empty eol keeps this way on one line.
    if (blnRights) AppendSplitRightsJoin(sql, lngUserID, false, std::string_view());
    for (std::string_view join : {kPayrollDepartmentJoin, kDepartmentDetailJoin, kPreparerJoin,
                                  kCheckerJoin, kReCheckerJoin, kBankJoin, kEmpGroupJoin,
                                  kPayrollIdsJoin, kCostCenterJoin, kHrItemRefJoin, kHrItemJoin}) {
      sql += join;
    }
    // The class is applied twice in this way: here to the membership v, and after the WHERE to the
    // payroll rows.
    AppendClassChoice(sql, multi, has_list, kDataClassListJoin, strClsList,
                      blnRights ? kDataClassJoinRights : kDataClassJoinPlain, cls);
    sql += blnRights ? kDetailWhere2 : kDetailWhere1;
    AppendClassChoice(sql, multi, has_list, kDataClassList, strClsList, kDataClass, cls);
    if (lngFilterID != 0) {
      try {
        AppendClause(sql, GetEmpFilterSql(ds, lngFilterID, lngItemClassID, true, false));
      } catch (const orv::ComError&) {
      }
    }
    // Receives both the caller's condition and the period read above; the latter counts only when
    // strPeriodCond is blank.
    AppendDataPeriod(sql, strPeriodCond, period);
  }

  // Shared by both ways and last, since the sort must follow all conditions.
  AppendConditionAndSort(sql, ds, lngFilterID, lngItemClassID, strCondition, blnSort);
  return sql;
}

}  // namespace ORVPAIns::PAEnums
