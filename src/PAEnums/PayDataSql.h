// PAEnums: the payroll data statement, employees with their rows of a caller-named
// payroll data table for the current period and run of a payroll class. The routine only
// builds the statement; it never runs it.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The payroll data statement ("Select Distinct" in every variant) over the data table
// `strDataTable` (alias p; it needs FEmpID, Fyear, FclsID, Fperiod and FputNo; named once,
// spliced in unchanged). The period is always the class period of `lngClsID` (0, 0, 0
// for a multi-class). Employees need a t_PA_Personal row (inner join).
//
// Roster way (`blnRoster` True): the class members with their data row where there is
// one; the join to the data rows carries the single `lngClsID` even for a multi-class.
// Data way: the data rows of the class and period first; `strPeriodCond` (an SQL
// condition, spliced in unchanged) replaces the fixed year, period and run condition when
// it is not blank. Columns: short list FEmployID, FNumber, FName; full list
// (`blnAllColumns`) FItemClassID, FNumber, FName, FEmployID, the whole master row,
// FDepNumber, FDepName, FEmpGroupName. A multi-class is restricted by `strClsList` (an
// id list in brackets, spliced in unchanged). With `blnRights` the user's grouped rights
// join limits the rows. With a filter id the filter's clause, `strCondition` (spliced in
// unchanged) and, with `blnSort`, the saved sort are applied; with filter id 0 none of
// them. The text has no line breaks.
//
// Never raises: each failing step is skipped and leaves its value as it was (numbers 0,
// texts empty). The calling thread's error object is left as it was.
std::string GetPayDataSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                          int32_t lngItemClassID, const std::string& strDataTable,
                          const std::string& strCondition, int32_t lngUserID, bool blnRights,
                          bool blnSort, bool blnRoster, const std::string& strClsList,
                          const std::string& strPeriodCond, bool blnAllColumns);

}  // namespace ORVPAIns::PAEnums
