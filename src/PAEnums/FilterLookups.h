// PAEnums: small look-ups of the filter builders: the caller's language, the employee type
// of a saved filter and the leave-date condition that follows from it, and a text routine
// that removes curly braces.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The caller's language id: the "Language" property of the data source's parser exactly
// as stored ("cht" stays in lower case; callers upper-case it before comparing), or "CHS"
// when it is empty or made of spaces only. Raises 91 when the data source has no parser
// and 5 when the property string has no "Language" key.
std::string GetLanguageID(CDataSource& ds);

// The employee type (FEmpType of t_PAFilter) of the filter: 1 still employed, 2 left,
// 3 all. 0 when the value is Null or the filter has no row; -1 at once for a negative
// filter id, without touching the database. Opens its own connection through
// ds.Connection(); traps nothing (database errors reach the caller).
int32_t GetFilterEmpType(CDataSource& ds, int32_t lngFilterID);

// The leave-date condition of the filter's employee type over the master table alias b:
// type 2 " And ( datediff(day, b.fLeavedate,getdate())>0 ) " (left before today), type 3
// a single blank (everyone), any other type (1, 0, -1) the still-employed condition
// " And ( datediff(day, b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ".
// Traps nothing: errors of GetFilterEmpType reach the caller.
std::string GetLeaveDateCondition(CDataSource& ds, int32_t lngFilterID);

// The text without any "{" or "}" when it holds anything but spaces; otherwise the text
// unchanged (spaces stay). Never raises.
std::string RemoveBraces(const std::string& strText);

}  // namespace ORVPAIns::PAEnums
