// PAEnums: the employee list that goes with the payroll tax data (t_PA_TaxData), one row
// per employee who has tax rows, with master data, department, bank, group and tax
// figures. The routines only build the statement; they never run it.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The tax-data employee list ordered by tax rate, then department:
// " SELECT * FROM ( SELECT a.FItemID, ... GROUP BY a.FItemID  ) R  ORDER BY
// R.FTaxRate,R.FItemDepID". Columns (each but FItemID the minimum over the employee's
// joined rows): FItemID, FItemClassID, FNumber, FParentID, FLevel, Fname, FGender,
// FBirthday, FEmail, FAddress, FPhone, FID, FDuty, FDegree, FHireDate, FLeaveDate,
// FEmpGroupID, FItemDepID, FBankID, FBankAccount, FNote, FBmName, FdepNumber,
// FDepMemoryCode, FRateMoney, FtaxRate, FPositionIndex, FCountryCode.
//
// The master table is the one of item class `lngItemClassID`; with `blnRights` the user's
// grouped rights join (employee and department-subtree rights of the user and its
// groups) limits the rows. A single class restricts class membership and tax rows to
// `lngClsID`; a multi-class (or a negative id) covers the tax data of every class. With
// a filter id, the saved filter's clause and `strCondition` (an SQL fragment by
// contract, spliced in unchanged) are added as " AND ( ... )"; with filter id 0 neither
// is applied, but the grouping, wrap and order still complete the statement.
// With `blnRights` a CR LF pair follows every piece up to the tax-class condition.
//
// Never raises: each failing look-up is skipped (no master table name after the join
// word, a failed multi-class test leaves the class single, a failed filter routine adds
// no clause). The calling thread's error object is left as it was.
std::string GetTaxEmpSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                         int32_t lngItemClassID, const std::string& strCondition, int32_t lngUserID,
                         bool blnRights);

// The same list ordered by the sort saved with filter `lngFilterID`: the sort keys (their
// DESC marks dropped) join a.FItemID in the GROUP BY list and the ORDER BY uses the sort
// list with the department number read from the select column FdepNumber. Without sort
// rows (or with filter id 0) the statement ends with " GROUP BY a.FItemID ".
// Line breaks: with `blnRights` as in GetTaxEmpSql; without, a CR LF pair follows every
// piece up to the class join and none after it. Cost-centre and payroll-row joins are
// added for the sort keys that need them. Never raises, as GetTaxEmpSql.
std::string GetTaxEmpSortedSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                               int32_t lngItemClassID, const std::string& strCondition,
                               int32_t lngUserID, bool blnRights);

}  // namespace ORVPAIns::PAEnums
