// PAEnums: payroll class id lists for queries that cover several payroll classes
// (T_PA_pama: FClsID, FclsName, Fmulti non-zero for a class that combines others).
// A list reads " ( ", the class ids in decimal separated by ",", " ) ", or "" when there
// is no class; callers put it after IN.
#pragma once

#include <cstdint>
#include <string>

namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// Every single class (Fmulti 0), ascending by id; "" when there is none. Opens its own
// connection through ds.Connection(); traps nothing.
std::string GetPayClassList(CDataSource& ds);

// The single classes chosen in the saved filter `lngFilterID` (t_PAFilterPama) that the
// current user may access, ascending by id; "" when there is none. An administrator
// (Globals::IsCurrentUserAdmin) may access every class. Anybody else needs a grant in
// t_AccessControl to the user or one of its groups (other than 0) of object type 89, with
// the bit of value 1 in FAccessMask, on the class or on object id 0 (every class).
// Traps nothing: database errors and errors of the security service (including the
// missing object context outside a host call) reach the caller.
std::string GetFilterPayClassList(CDataSource& ds, int32_t lngFilterID);

}  // namespace ORVPAIns::PAEnums
