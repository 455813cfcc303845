// PAEnums: payroll class id lists.
#include "PAEnums/PayClassList.h"

#include <memory>

#include "Globals/UserRights.h"
#include "connection/CDataSource.h"
#include "platform/data/ado.h"

namespace ORVPAIns::PAEnums {

namespace {

// Runs the statement on the connection and writes the FCLSID of its rows, in the order
// returned, as an id list; "" without rows. The connection is released before returning.
std::string ClassList(std::shared_ptr<orv::ado::Connection> cn, const std::string& sql) {
  std::shared_ptr<orv::ado::Recordset> rs = cn->Execute(sql);
  // Drops this function's own reference as soon as the recordset exists; the rows are read through
  // rs alone.
  cn.reset();
  std::string list;
  // The brackets are written only when there is a row, so an empty result stays "" and not an
  // empty pair of brackets.
  if (rs && !rs->Eof() && rs->RecordCount() > 0) {
    list = " ( ";
    while (!rs->Eof()) {
      list += rs->GetFields().Item("FCLSID")->Value().to_string() + ",";
      rs->MoveNext();
    }
    // Each id brings its own comma, so the last one has to go: ids 3 and 7 build " ( 3,7," and end
    // as " ( 3,7 ) ".
    if (list.back() == ',') list.pop_back();
    list += " ) ";
  }
  if (rs) rs->Close();
  return list;
}

}  // namespace

std::string GetPayClassList(CDataSource& ds) {
  return ClassList(ds.Connection(), std::string("SELECT a.FclsID,a.FclsName ") +
                                        " FROM t_PA_Pama a Where a.Fmulti=0 " +
                                        " ORDER BY a.FClsID ");
}

std::string GetFilterPayClassList(CDataSource& ds, int32_t lngFilterID) {
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  const std::string filter = std::to_string(lngFilterID);
  std::string sql;
  if (Globals::IsCurrentUserAdmin(ds) != 0) {
    sql = std::string("SELECT a.FclsID,c.FclsName ") +
          " FROM t_PAFilterPama a INNER JOIN t_PA_Pama c ON " +
          " a.FClsID=c.FclsID AND a.FFilterID =" + filter + " Where c.Fmulti=0 ";
  } else {
    const std::string user = std::to_string(Globals::CurrentUserID(ds));
    // DISTINCT is needed because a class can match several grants, say one to the user and one to
    // a group, and would otherwise be listed twice. The mask test looks at one bit: 5&1 is 1 and
    // passes, 6&1 is 0 and fails.
    sql = std::string("SELECT DISTINCT a.FclsID,c.FclsName ") +
          " FROM t_PAFilterPama a INNER JOIN t_PA_Pama c ON " +
          " a.FClsID=c.FclsID AND a.FFilterID =" + filter + " ,t_AccessControl b " +
          " Where (a.FClsID=b.FObjectID or b.FObjectID=0) " +
          " And b.FAccessMask&1=1 And b.FObjectType=89 " +
          " AND (b.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0  " +
          " And FUserID=" + user + " ) OR b.FUserID=" + user + ")" + " AND c.Fmulti=0 ";
  }
  // The move gives up the reference held here, so the reset in ClassList is not undone by a second
  // one.
  return ClassList(std::move(cn), sql + " ORDER BY a.FClsID ");
}

}  // namespace ORVPAIns::PAEnums
