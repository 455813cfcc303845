// PAEnums: the look-ups that the payroll statements share (multi-class flag of a payroll
// class, master table of an item class, the GA system flag, period arithmetic, the class
// period) and the fixed SQL fragments that appear in more than one payroll statement.
//
// Table aliases of every payroll statement: a t_PA_Item of the employee, b the employee
// master table of the item class, d t_PA_Item of the department, dep t_PA_department,
// k t_PA_Item of the bank (class 81), m t_PA_ItemRef of the employee group (type 90),
// v t_PA_ItemClsV, r the user's data rights, t t_PA_TaxData, p the payroll data rows,
// tpid t_PANewDataIDs, hbpc HR_Base_PublicCode, hbir/hbi HR_Base_ItemRef/HR_Base_Item,
// u1/u2/u3 t_user of the preparer/checker/rechecker, u t_PA_ItemRef, per t_PA_Personal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv::ado {
class Connection;
}

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// ---------------------------------------------------------------------------------------
// Shared fragments, byte for byte. Each statement builder says which spelling it uses.
// ---------------------------------------------------------------------------------------

inline constexpr std::string_view kCrLf = "\r\n";

// Master join: one of the two join words, the master table, kMasterJoinOn, the item class.
inline constexpr std::string_view kJoinLower = " inner join ";
inline constexpr std::string_view kJoinUpper = " INNER JOIN ";
inline constexpr std::string_view kMasterJoinOn = " b on a.FItemID = b.FItemID And a.FItemClassID=";

// Grouped rights join of the user U: pieces 1 to 10, then kGroupedRightsUser1, U,
// kGroupedRightsUser2, U, kGroupedRightsUserEnd (piece 11), then kGroupedRightsOn (12).
inline constexpr std::string_view kGroupedRightsHead[] = {
    " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM( ",
    " SELECT ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir ",
    " Where ir.ftype = 1 ",
    " Union ",
    " SELECT b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,( ",
    " SELECT a.Fnumber,ir.fuserid,ir.fitemid,2 AS ftype ",
    " FROM t_paitemright ir ",
    " INNER JOIN t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2) b ",
    " WHERE a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%') ir ",
    " WHERE (ir.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0 ",
};
inline constexpr std::string_view kGroupedRightsUser1 = " And FUserID=";
inline constexpr std::string_view kGroupedRightsUser2 = " ) OR ir.FUserID=";
inline constexpr std::string_view kGroupedRightsUserEnd = ") ";
inline constexpr std::string_view kGroupedRightsOn =
    "  ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
    "r.ftype = 1)) ";

inline constexpr std::string_view kDepartmentJoin =
    " LEFT OUTER JOIN t_PA_Item d ON b.FItemDepID = d.FItemID ";
inline constexpr std::string_view kDepartmentDetailJoin =
    " LEFT OUTER JOIN t_PA_department dep ON dep.FItemID = d.FItemID ";
inline constexpr std::string_view kBankJoin =
    " LEFT OUTER JOIN t_PA_Item k ON b.FBankID = k.FItemID AND k.FItemclassId=81 ";
inline constexpr std::string_view kEmpGroupJoin =
    " LEFT OUTER JOIN t_PA_ItemRef m ON b.FEmpGroupID = m.FItemRefID AND m.FType=90 ";
inline constexpr std::string_view kCostCenterJoin =
    " LEFT JOIN HR_Base_PublicCode hbpc ON hbpc.FID = tpid.FCostCenterID ";

// Class join for one class (then the class id) and for a class list (then the list), with
// two blanks or one blank before AND.
inline constexpr std::string_view kClassJoin2 =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = ";
inline constexpr std::string_view kClassJoin1 =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = ";
inline constexpr std::string_view kClassListJoin2 =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID IN ";
inline constexpr std::string_view kClassListJoin1 =
    " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID IN ";

// Detail condition with one or two trailing blanks.
inline constexpr std::string_view kDetailWhere1 = " where a.FDetail<>0 ";
inline constexpr std::string_view kDetailWhere2 = " where a.FDetail<>0  ";

// Clause wrapper: kClauseOpen, the clause, kClauseClose.
inline constexpr std::string_view kClauseOpen = " AND ( ";
inline constexpr std::string_view kClauseClose = " )";

// Put in front of a saved sort list.
inline constexpr std::string_view kOrderBy = " ORDER BY ";

// Conditions on the payroll rows p: year, period and run in the roster's join (lower-case
// "and") and in the data way's WHERE part, the class, and a caller's period condition
// (kPeriodCondOpen, the condition, kPeriodCondClose).
inline constexpr std::string_view kRosterYear = " and p.Fyear=";
inline constexpr std::string_view kRosterPeriod = " and p.Fperiod=";
inline constexpr std::string_view kDataYear = " AND p.Fyear=";
inline constexpr std::string_view kDataPeriod = " AND p.Fperiod=";
inline constexpr std::string_view kPutNo = " AND p.FputNo=";
inline constexpr std::string_view kDataClass = " AND p.FclsID=";
inline constexpr std::string_view kDataClassList = " AND p.FclsID IN ";
inline constexpr std::string_view kPeriodCondOpen = " AND ( ";
inline constexpr std::string_view kPeriodCondClose = ") ";

// Statement heads of the look-ups.
inline constexpr std::string_view kPayClassMultiSql = "SELECT  *  FROM T_PA_pama  WHERE FClsID = ";
inline constexpr std::string_view kItemClassTableSql =
    "select FSQLTableName, FVersion from t_ItemClass ";
inline constexpr std::string_view kPayItemClassTableSql =
    "select FSQLTableName, FVersion from t_PA_ItemClass ";
inline constexpr std::string_view kItemClassWhere = "where FItemClassID = ";
inline constexpr std::string_view kGaSystemSql =
    "select * from t_systemprofile Where FCategory='GL' AND Fkey ='GaSystem' ";
inline constexpr std::string_view kClassPeriodSql =
    "select FClsID,FclsName, Fyear,FPeriod,FputNO from T_PA_pama Where Fmulti=0 And FclsID =";

// ---------------------------------------------------------------------------------------
// Fragment helpers
// ---------------------------------------------------------------------------------------

// An integer as SQL text: plain decimal, a leading minus sign when negative.
std::string SqlInt(int32_t value);

// Appends the master join: `join_word` (kJoinLower or kJoinUpper), `table`, kMasterJoinOn
// and the item class id. Nothing else (no line break).
void AppendMasterJoin(std::string& sql, std::string_view join_word, std::string_view table,
                      int32_t lngItemClassID);

// Appends the grouped rights join for `lngUserID`; `eol` ("" or kCrLf) follows each of
// its twelve pieces, piece 11 after its closing ") ".
void AppendGroupedRightsJoin(std::string& sql, int32_t lngUserID, std::string_view eol);

// Appends kClauseOpen, `clause`, kClauseClose when `clause` holds anything but blanks;
// otherwise nothing.
void AppendClause(std::string& sql, std::string_view clause);

// Appends the class part of a statement: for a multi-class (`multi`) `list_word`, the
// class list `strClsList` and `eol`, or nothing at all when the list is blank
// (`has_list` false); for a single class `class_word`, `cls` and `eol`.
void AppendClassChoice(std::string& sql, bool multi, bool has_list, std::string_view list_word,
                       std::string_view strClsList, std::string_view class_word,
                       std::string_view cls, std::string_view eol = std::string_view());

// Appends what follows the filter of a payroll statement when `lngFilterID` is not 0: the
// caller's condition `strCondition` through AppendClause and, with `blnSort`, kOrderBy and
// the saved sort list of the filter (for the payroll data, GetSortOrderSql with `true`)
// when that list holds anything but blanks. A sort list that cannot be built is left out
// (the error is trapped). With `lngFilterID` 0 nothing is appended.
void AppendConditionAndSort(std::string& sql, CDataSource& ds, int32_t lngFilterID,
                            int32_t lngItemClassID, std::string_view strCondition, bool blnSort);

struct ClassPeriod;

// The period part of a data way: kPeriodCondOpen, `strPeriodCond`, kPeriodCondClose when
// the condition holds anything but blanks; otherwise the fixed year, period and run of
// `period` (kDataYear, kDataPeriod, kPutNo).
void AppendDataPeriod(std::string& sql, std::string_view strPeriodCond, const ClassPeriod& period);

// ---------------------------------------------------------------------------------------
// Look-ups. None of them traps: a connection or statement failure, or a value that cannot
// be converted, reaches the caller as an error. Each connection taken from ds.Connection
// is released before the routine returns.
// ---------------------------------------------------------------------------------------

// The multi-class flag of a payroll class: -1 at once (no database read) for a negative
// id; otherwise FMulti of the class's T_PA_pama row as a 32-bit integer (a Null FMulti
// raises 94), or 0 when the class has no row. Callers take any non-zero result as "this
// class combines several classes".
int32_t GetPayClassMulti(CDataSource& ds, int32_t lngClsID);

// FSQLTableName of the item class: read from t_PA_ItemClass when `lngPayItemClass` is
// non-zero, from t_ItemClass when it is 0. An id without a row raises 0x80044041 (not
// found) with no description; a Null table name raises 94.
std::string GetItemClassTable(CDataSource& ds, int32_t lngPayItemClass, int32_t lngItemClassID);

// True exactly when the GL profile entry GaSystem exists and its value compares unequal
// to the number 0 ("1" True, "0" False; no row or a Null value False). A value that is no
// number raises 13. Runs on the caller's open connection `conn`.
bool IsGaSystem(orv::ado::Connection& conn);

// The number of periods from period 1 of year 1 to period 2 of year 2, both included,
// with the payroll period count of the system profile (key "PeriodCount", category "PA"),
// which is also written to `lngPeriodCount`. A missing entry reads as "" and raises 13.
int32_t GetPeriodSpan(CDataSource& ds, int32_t lngYear1, int32_t lngPeriod1, int32_t lngYear2,
                      int32_t lngPeriod2, int32_t& lngPeriodCount);

// The last period of a run of `lngCount` periods that begins with `lngYear`/`lngPeriod`,
// with `lngPeriodCount` periods a year; a count of 1 or less gives the start unchanged.
// Reads nothing, never raises.
void GetSpanEndPeriod(int32_t lngYear, int32_t lngPeriod, int32_t lngPeriodCount, int32_t lngCount,
                      int32_t& lngEndYear, int32_t& lngEndPeriod);

// The class period (year, period and run number) of a single payroll class.
struct ClassPeriod {
  int32_t year = 0;
  int32_t period = 0;
  int32_t put_no = 0;
};

// The two look-ups every payroll statement starts from: the employee master table of the
// item class (GetItemClassTable over t_PA_ItemClass) and whether the payroll class is a
// multi-class (GetPayClassMulti not 0). Each failure is trapped on its own and leaves its
// part empty ("" and false); never raises.
struct StatementLookups {
  std::string table;
  bool multi = false;
};
StatementLookups GetStatementLookups(CDataSource& ds, int32_t lngClsID, int32_t lngItemClassID);

// Reads the class period of class `lngClsID` on a connection of its own from
// ds.Connection (the statement asks for Fmulti=0, so a multi-class, like a class without
// a row, gives 0, 0, 0). Traps every failure: a failing connection or statement gives
// 0, 0, 0 and a value that cannot be read leaves its number 0. Never raises; the calling
// thread's error object is left as it was.
ClassPeriod GetClassPeriod(CDataSource& ds, int32_t lngClsID);

}  // namespace ORVPAIns::PAEnums
