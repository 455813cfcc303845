// PAEnums: payroll data rights and department lists.
//
// Rights live in t_paitemright: a row grants a user or a user group (fuserid) a right of
// type ftype on a payroll item (fitemid): type 1 one employee, type 2 a department with
// every department below it. Group memberships come from t_Group; group 0 is never a
// group. Departments are the class-2 items of t_pa_item; a descendant's number begins with
// its ancestor's number and ".".
#pragma once

#include <cstdint>
#include <string>

namespace orv::ado {
class Connection;
}
namespace ORVPAIns {
class CDataSource;
}

namespace ORVPAIns::PAEnums {

// The SQL batch that materialises the rights of user `lngUserID` on the connection that
// runs it: #GROUP (FGROUPUSERID: the user's groups other than 0, and the user itself) and
// #tempRight (distinct FitemID, ftype: every item reachable through a type-2 right of the
// user or its groups, with type 2, and every type-1 right, with type 1). The batch sets
// nocount on and drops neither table. Nothing is executed; never raises.
std::string GetRightTempTableSql(int32_t lngUserID);

// The id list " ( ", the department id, then "," and each descendant's FITEMID in the order
// the database returns them, " ) ". A department without descendants (or an id that is no
// department) gives " ( id ) ". Runs one statement on `conn`; traps nothing.
std::string GetDeptSubtreeList(orv::ado::Connection& conn, int32_t lngDeptID);

// As GetDeptSubtreeList with only the descendants whose Fdetail is 1; the department
// itself always stands first, whatever its own flag.
std::string GetDetailDeptSubtreeList(orv::ado::Connection& conn, int32_t lngDeptID);

// The right type of the user and its groups (other than 0): 1 or 2, whichever the
// database returns first among the user's distinct right types; -1 when they hold no
// right of type 1 or 2 (rows of other types are passed over). Opens its own connection
// through ds.Connection(); traps nothing.
int32_t GetUserRightType(CDataSource& ds, int32_t lngUserID);

}  // namespace ORVPAIns::PAEnums
