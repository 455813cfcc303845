// PAEnums: the tax-data employee list statements.
#include "PAEnums/TaxEmpSql.h"

#include <string_view>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/PayrollLookups.h"
#include "PAEnums/SortOrderSql.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

// Select list; the four pieces that differ between the routines or variants come in two
// spellings each.
constexpr std::string_view kSelect1 =
    "SELECT a.FItemID, MIN(a.FItemClassID) AS FItemClassID, MIN(a.FNumber) AS FNumber, ";
constexpr std::string_view kSelect2Tax =
    " MIN(a.FParentID) AS FParentID, MIN(a.FLevel) AS FLevel, ";
constexpr std::string_view kSelect2Sorted =
    " MIN(a.FParentID) AS FParentID, MIN(a.FLevel) AS FLevel,";
// Every column but a.FItemID is wrapped in MIN because the statement groups by that id alone
// unless sort keys are added.
constexpr std::string_view kSelect3to8[] = {
    " MIN(a.FName) AS Fname, MIN(b.FGender) AS FGender, ",
    " MIN(b.FBirthday) AS FBirthday, MIN(b.FEmail) AS FEmail,",
    " MIN(b.FAddress) AS FAddress, MIN(b.FPhone) AS FPhone, MIN(b.FID) AS FID,",
    " MIN(b.FDuty) AS FDuty, MIN(b.FDegree) AS FDegree, MIN(b.FHireDate) AS FHireDate,",
    " MIN(b.FLeaveDate) AS FLeaveDate, MIN(b.FEmpGroupID) AS FEmpGroupID,",
    " MIN(b.FItemDepID) AS FItemDepID, MIN(b.FBankID) AS FBankID, ",
};
constexpr std::string_view kSelect9 =
    " MIN(b.FBankAccount) AS FBankAccount, MIN(b.FNote) AS FNote,";
constexpr std::string_view kSelect9SortedRights =
    " MIN(b.FBankAccount) AS FBankAccount, MIN(b.FNote) AS FNote, ";
constexpr std::string_view kSelect10 = " MIN(d.Fname) AS FBmName,MIN(d.FNumber) AS FdepNumber,";
constexpr std::string_view kSelect10TaxPlain =
    " MIN(d.Fname) AS FBmName, MIN(d.FNumber) AS FdepNumber,";
constexpr std::string_view kSelect11 = " MIN(dep.FDepMemoryCode) FDepMemoryCode, ";
constexpr std::string_view kSelect12 =
    " MIN(t.FRateMoney) AS FRateMoney,MIN(t.FtaxRate) AS FtaxRate ,min(b.FPositionIndex) as "
    "FPositionIndex,MIN(b.FCountryCode) AS FCountryCode ";
constexpr std::string_view kSelect12SortedPlain =
    " MIN(t.FRateMoney) AS FRateMoney,MIN(t.FtaxRate) AS FtaxRate ,min(b.FPositionIndex)as "
    "FPositionIndex,MIN(b.FCountryCode) AS FCountryCode ";

// The tax rows lead and the item is joined to them, so an employee without tax rows does not
// appear.
constexpr std::string_view kFromTax =
    " FROM t_PA_TaxData t INNER JOIN t_PA_Item a ON t.FEmpID = a.FItemID ";

// Joins of the sorted list, for sort keys of the cost centre and the payroll row.
constexpr std::string_view kTaxIdsJoin =
    " LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = t.FClsID AND t.FYear = tpid.FYear AND "
    "t.FPeriod = tpid.FPeriod AND t.FEmpID = tpid.FEmpID AND t.FPutNo = tpid.FPutNo ";
constexpr std::string_view kTaxPayrollJoin =
    " LEFT OUTER JOIN t_PANewData p ON d.FItemID=p.FEmpID and p.Fyear=t.FYear and "
    "p.Fperiod=t.FPeriod AND p.FputNo=t.FPutNo";

constexpr std::string_view kTaxClassCondition = " AND t.FclsID=";
constexpr std::string_view kGroupBy = " GROUP BY a.FItemID ";
// The wrap turns the grouped list into a derived table R, whose output columns the outer ORDER BY
// can name.
constexpr std::string_view kWrapOpen = " SELECT * FROM ( ";
constexpr std::string_view kWrapClose = " ) R ";
constexpr std::string_view kTaxOrder = " ORDER BY R.FTaxRate,R.FItemDepID";

// The GROUP BY continuation of the sorted list: the sort keys of `sort` without their
// DESC marks, each followed by "," and the last "," dropped.
std::string SortKeysForGrouping(const std::string& sort) {
  std::string keys;
  for (const std::string& part : orv::Split(sort, ",")) {
    // An empty part would leave two commas in a row in the GROUP BY list.
    if (part.empty()) continue;
    if (part.find("DESC") != std::string::npos) {
      // A part too short to lose its " DESC" contributes nothing (the cut would fail).
      if (part.size() < 5) continue;
      // Removes the five characters of " DESC", since GROUP BY takes no direction. From "a.FNumber
      // , d.FNumber  DESC" the result is "a.FNumber , d.FNumber ".
      keys += part.substr(0, part.size() - 5);
    } else {
      keys += part;
    }
    keys += ",";
  }
  if (!keys.empty() && keys.back() == ',') keys.pop_back();
  return keys;
}

// Assembles both lists in one pass: select list, joins, WHERE conditions, grouping, then the
// ending that tells them apart. `sorted` false wraps the list and orders it by tax rate and
// department; `sorted` true orders it by the saved filter sort. The order of the pieces matters,
// as later joins use aliases that earlier ones define.
std::string BuildTaxEmpSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                           int32_t lngItemClassID, const std::string& strCondition,
                           int32_t lngUserID, bool blnRights, bool sorted) {
  const StatementLookups lookups = GetStatementLookups(ds, lngClsID, lngItemClassID);
  const std::string& table = lookups.table;
  const bool multi = lookups.multi;

  // Line breaks: with rights after every piece up to the tax-class condition; the sorted
  // list without rights breaks up to the class join only.
  const std::string_view eol = blnRights || sorted ? kCrLf : std::string_view();
  // Used from the WHERE part on. It differs from `eol` only for the sorted list without rights,
  // where `eol` is a line break and this is empty.
  const std::string_view eol_tail = blnRights ? kCrLf : std::string_view();
  const std::string cls = SqlInt(lngClsID);

  std::string sql;
  sql.reserve(4096);
  auto piece = [&](std::string_view text) {
    sql += text;
    sql += eol;
  };
  piece(kSelect1);
  piece(sorted ? kSelect2Sorted : kSelect2Tax);
  for (std::string_view text : kSelect3to8) piece(text);
  // This and the other choices in the select list change only blanks in the text; the columns are
  // the same in each variant.
  piece(sorted && blnRights ? kSelect9SortedRights : kSelect9);
  piece(!sorted && !blnRights ? kSelect10TaxPlain : kSelect10);
  piece(kSelect11);
  piece(sorted && !blnRights ? kSelect12SortedPlain : kSelect12);
  piece(kFromTax);
  AppendMasterJoin(sql, kJoinLower, table, lngItemClassID);
  sql += eol;
  // An employee can match through a right of type 1 and one of type 2 at once, which doubles the
  // joined rows; the grouping below folds them together again.
  if (blnRights) AppendGroupedRightsJoin(sql, lngUserID, eol);
  piece(kDepartmentJoin);
  // Joins through d.FItemID, so the department join has to come first.
  piece(kDepartmentDetailJoin);
  piece(kBankJoin);
  piece(kEmpGroupJoin);
  if (sorted) {
    // Must come before the cost centre join, which reads tpid.FCostCenterID.
    piece(kTaxIdsJoin);
    piece(kCostCenterJoin);
    piece(kTaxPayrollJoin);
  }
  if (!multi) {
    sql += sorted ? kClassJoin1 : kClassJoin2;
    sql += cls;
    sql += eol;
  }
  // Opens the WHERE part; the conditions added after it begin with AND and rely on it.
  sql += kDetailWhere1;
  sql += eol_tail;
  if (!multi) {
    // The class join above limits the employees, while this limits the tax rows. Without it, an
    // employee of the class would also bring in tax rows of other classes, and the MIN figures
    // would be taken over those too.
    sql += kTaxClassCondition;
    sql += cls;
    sql += eol_tail;
  }

  if (lngFilterID != 0) {
    try {
      // The filter text is built before AppendClause runs, so a failure leaves the statement as it
      // was, and the caller's condition is still added below.
      AppendClause(sql, GetEmpFilterSql(ds, lngFilterID, lngItemClassID, false, true));
    } catch (const orv::ComError&) {
    }
    AppendClause(sql, strCondition);
  }
  // The select list of aggregates needs the grouping, with or without a filter.
  sql += kGroupBy;

  if (!sorted) {
    std::string wrapped;
    wrapped.reserve(sql.size() + 64);
    wrapped += kWrapOpen;
    wrapped += sql;
    wrapped += kWrapClose;
    wrapped += kTaxOrder;
    return wrapped;
  }
  if (lngFilterID == 0) return sql;
  std::string sort;
  try {
    // Passing false keeps sort keys on tax columns, which are valid here because t is the leading
    // table.
    sort = GetSortOrderSql(ds, lngFilterID, lngItemClassID, false);
  } catch (const orv::ComError&) {
  }
  // Returns before the comma is added, as a blank sort would otherwise leave the GROUP BY list
  // with a dangling comma.
  if (orv::TrimSpaces(sort).empty()) return sql;
  sql += ",";
  // A grouped statement can order only by grouped or aggregated columns, so the sort keys join the
  // grouping. A sort of "d.FNumber  DESC" ends the statement with " GROUP BY a.FItemID ,d.FNumber
  // ORDER BY FdepNumber  DESC".
  sql += SortKeysForGrouping(sort);
  sql += kOrderBy;
  sql += orv::Replace(sort, "d.FNumber", "FdepNumber");
  return sql;
}

}  // namespace

std::string GetTaxEmpSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                         int32_t lngItemClassID, const std::string& strCondition, int32_t lngUserID,
                         bool blnRights) {
  return BuildTaxEmpSql(ds, lngClsID, lngFilterID, lngItemClassID, strCondition, lngUserID,
                        blnRights, false);
}

std::string GetTaxEmpSortedSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                               int32_t lngItemClassID, const std::string& strCondition,
                               int32_t lngUserID, bool blnRights) {
  return BuildTaxEmpSql(ds, lngClsID, lngFilterID, lngItemClassID, strCondition, lngUserID,
                        blnRights, true);
}

}  // namespace ORVPAIns::PAEnums
