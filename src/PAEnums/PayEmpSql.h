// PAEnums: the payroll employee statement, the employees of a payroll class with their
// payroll data row (t_PANewData) of one period and run. The routine only builds the
// statement; it never runs it.
#pragma once

#include <cstdint>
#include <string>

namespace orv {
class Dictionary;
}

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The payroll employee statement ("Select Distinct" in every variant).
//
// Roster way (`blnRoster` True): the class members (not marked deleted, limited by the
// leave-date condition of the filter's employee type) with their payroll row where there
// is one. Data way: the payroll rows of the class and period, with their employees; the
// department is the one recorded in the payroll row, and `strPeriodCond` (an SQL
// condition, spliced in unchanged) replaces the fixed year, period and run condition when
// it is not blank. Columns: short list a.FitemID, a.FNumber, a.FName, p.FClsid; full list
// (`blnAllColumns`) also the whole master row, department number, memory code, name and
// full name, the user names of preparer, checker and rechecker and the cost-centre name
// in the caller's language (FCostCenterName).
//
// The class and period: from `dicParams` when given ("CopyClsID" replaces `lngClsID`
// everywhere, the multi-class test included; "Year", "Period", "Times"; a key that is
// missing, Null or unreadable leaves the class as passed and the number 0), else the
// class period of `lngClsID` (0, 0, 0 for a multi-class). A multi-class is restricted by
// `strClsList` (an id list in brackets, spliced in unchanged, required for a
// multi-class). With `blnRights` the user's split rights join limits the rows. With a
// filter id the filter's clause, `strCondition` (spliced in unchanged) and, with
// `blnSort`, the saved sort are applied; with filter id 0 none of them.
// Only the roster way with rights has line breaks (CR LF after the master join, each
// rights piece, each join and the class restriction).
//
// Never raises: each failing step is skipped and leaves its value as it was (numbers 0,
// texts empty); a failing leave-date condition leaves out the whole WHERE part. The
// calling thread's error object is left as it was. `dicParams` is only read.
std::string GetPayEmpSql(CDataSource& ds, int32_t lngClsID, int32_t lngFilterID,
                         int32_t lngItemClassID, const std::string& strCondition, int32_t lngUserID,
                         bool blnRights, bool blnSort, bool blnRoster,
                         const std::string& strClsList, const std::string& strPeriodCond,
                         bool blnAllColumns, const orv::Dictionary* dicParams = nullptr);

}  // namespace ORVPAIns::PAEnums
