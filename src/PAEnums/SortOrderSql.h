// PAEnums: the sort order of a saved employee filter (rows of t_PASortItem under the
// filter id: FPROPID and FSortAsc) as the list of sort keys of an ORDER BY clause, over
// the table aliases and property ids of the filter clauses (EmpFilterSql.h). The payroll
// queries put " ORDER BY " in front of it.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The sort keys of filter `lngFilterID`, separated by commas, without "ORDER BY" and
// without a trailing comma; "" when there are none.
//
// Each row gives its sort column, then "," when FSortAsc is True or " DESC," when it is
// False. Columns: ids above 1000 " p." and the payroll item's FEmpField (7777 to 7779
// included); 501 to 599 " t." and the tax property's FSQLColumnName (skipped while
// `blnNoTaxTable` is True); 81 " a.FNumber ", 82 " a.FName ", 601 " d.FNumber ",
// 602 " u1.FName ", 603 " u2.FName ", 604 " dep.FDepMemoryCode ", 605 " u3.FName ",
// 606 the cost-centre name in the caller's language (" hbpc.FName ", " hbpc.FName_cht ",
// " hbpc.FName_en "), 607 " d.FName "; any other id " b." and the class property's
// FSQLColumnName. The trimmed text loses its last ",".
//
// A row whose property finds no description contributes nothing at all, not even its
// direction, so the list never holds an empty key (",," or a leading ","). Rows are taken
// in the order the database returns them.
//
// Opens one connection through ds.Connection(), reads the description lists once and
// collects the text in a "VEVA.StringBuilder". Traps nothing: a database error, a failure
// to create the string builder (429), and a Null FPROPID or FSortAsc (94) reach the caller.
std::string GetSortOrderSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                            bool blnNoTaxTable);

}  // namespace ORVPAIns::PAEnums
