// PAEnums: a saved employee filter (the rows of t_PAEmpFilter under one filter id) as one
// bracketed SQL condition over the table aliases of the payroll queries:
//
//   a t_PA_Item of the employee      b the employee master table   p the payroll or tax record
//   t t_PA_TaxData                   d t_PA_Item of the department dep t_PA_department
//   u1, u2, u3 t_user of preparer, checker, re-checker            hbpc HR_Base_PublicCode
//   tpid t_PANewDataIDs              m t_PA_ItemRef (employee group) k t_PA_Item (bank)
//   v t_PA_ItemClsV (class membership)
//
// The payroll queries add the result to their WHERE clause as " AND ( ", result, " )".
//
// Property ids of a row (FPROPID): 81, 82 the employee's number and name; 501 to 599 tax
// properties (513 the tax rate, every other id the tax property id - 500); 601 to 607
// fixed columns (601 department number, 602/603/605 preparer/checker/re-checker, 604
// department memory code, 606 cost centre, 607 department name); 7777, 7778, 7779 the
// membership deletion flag, detail flag and level; other ids above 1000 the payroll item
// id + 1000; any other id an employee class property (FpropID of t_PA_ItemPropDesc).
//
// Each row is written as: " " and its opening brackets (Fleft reduced to "(" and blanks)
// when Fleft is not empty, the column reference, then the comparison, closing brackets
// and connector of the row (FilterCondition.h; the department comparison for a class
// property whose column is FITEMDEPID). A tax row while `blnNoTaxTable` is True writes
// only its opening brackets. The whole text is trimmed, a trailing "AND", "OR",
// "AND NOT" or "OR NOT" (exact upper case) dropped, and wrapped in "(" and ")".
//
// A row whose property finds no description (no such class property, payroll item or tax
// property) is written without a column reference: its comparison stands alone and uses
// the data-type code of the row before it (0 for the first row). The database then refuses
// the statement, so such a filter fails loudly where its query runs. Skipping the row
// instead would widen the filter without a word (and the payroll queries ignore errors of
// the builders, so raising here would drop the whole filter).
//
// Rows are taken in the order the database returns them (the filter tables are keyed by
// an entry number in insertion order).
//
// Values reach the text only as doubled-quote literals or plain numbers.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The filter `lngFilterID` as "(" conditions ")" for the item class `lngItemClassID`, or ""
// when its rows yield no text (no rows at all, or only skipped rows without brackets).
// `blnNoTaxTable` True: the calling query has no tax record t, so tax rows are skipped.
// `blnMasterColumns` False: FDUTY, FDEGREE, FBANKACCOUNT and FITEMDEPID come from the
// record p instead of the master table b. Property 606 compares tpid.FCostCenterID for
// FComp 8, 9 or Null, and otherwise the cost-centre name in the caller's language
// (" hbpc.FName ", " hbpc.FName_CHT ", " hbpc.FName_EN "). A payroll item of data type 200
// whose field is FCostCenterID compares tpid.FCostCenterID.
//
// Opens one connection through ds.Connection() for the whole call, reads the description
// lists once and collects the text in a "VEVA.StringBuilder". Traps nothing: a database
// error, a failure to create the string builder (429), and a Null FPROPID or FDataType
// (94) reach the caller and no text is returned.
std::string GetEmpFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                            bool blnNoTaxTable, bool blnMasterColumns);

// As GetEmpFilterSql, for the payroll data query. Differences: the text is grown as a plain
// string; property 606 always compares the cost-centre name in the caller's language; a
// payroll item named FCostCenterID is " p.FCostCenterID" like any other item; with
// `blnMasterColumns` False the four columns FDUTY, FDEGREE, FBANKACCOUNT and FITEMDEPID
// come from b, never wrapped in ISnull. Traps nothing.
std::string GetPayDataFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                                bool blnNoTaxTable, bool blnMasterColumns);

// As GetPayDataFilterSql without payroll items: ids above 1000 (7777 to 7779 excepted) are
// looked up among the class properties, every class property maps as with
// `blnMasterColumns` True, and the fifth argument is not read. Traps nothing.
std::string GetBasicEmpFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                                 bool blnNoTaxTable, bool blnUnused);

}  // namespace ORVPAIns::PAEnums
