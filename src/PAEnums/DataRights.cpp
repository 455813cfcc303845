// PAEnums: payroll data rights and department lists.
#include "PAEnums/DataRights.h"

#include "connection/CDataSource.h"
#include "platform/data/ado.h"

namespace ORVPAIns::PAEnums {

namespace {

// Works out payroll data rights and department subtrees with SQL over t_pa_item, t_paitemright and
// t_Group. SubtreeList does the work for both department list functions, which differ only in the
// detail_only switch; it returns a parenthesised id list that starts with the department itself,
// such as " ( 7,12,15 ) ". The rights side has two independent routines: one only builds a batch
// that the caller must run, the other runs its query at once and returns a single type.
std::string SubtreeList(orv::ado::Connection& conn, int32_t lngDeptID, bool detail_only) {
  const std::string id = std::to_string(lngDeptID);
  // Putting the id in first means the list is never empty, so it stays valid inside an SQL "in"
  // even without descendants.
  std::string list = " ( " + id;
  // The point in the pattern marks the level boundary: below "01" it finds "01.02" but not "010".
  // The department's own number does not match, so its id is not listed twice.
  std::string sql = std::string(" Select a.FitemID,a.Fnumber,a.Fname from t_pa_item a, ") +
                    " (select FitemID,Fnumber,Fname from t_pa_item  " +
                    " Where FitemClassid =2  AND FitemID=" + id + " ) b " +
                    " where a.Fnumber like b.Fnumber + '.%' AND  a.fitemclassid =2 ";
  // The statement ends inside its Where clause, so the extra condition can simply be appended.
  if (detail_only) sql += " AND a.Fdetail=1 ";
  std::shared_ptr<orv::ado::Recordset> rs = conn.Execute(sql);
  if (rs) {
    while (!rs->Eof()) {
      list += "," + rs->GetFields().Item("FITEMID")->Value().to_string();
      rs->MoveNext();
    }
    rs->Close();
  }
  return list + " ) ";
}

}  // namespace

std::string GetRightTempTableSql(int32_t lngUserID) {
  const std::string user = std::to_string(lngUserID);
  // #GROUP has to be filled first because both halves of the second select join to it. A type-2
  // right spreads to the department and, through the number prefix, to the items below it; type-1
  // rights are added as they are, and DISTINCT removes items reached by several routes. Temporary
  // tables belong to the session, so #tempRight must be read on the connection that ran the batch,
  // and a second run there fails while the tables still exist.
  return std::string("set nocount on ") + " SELECT FGROUPUSERID INTO #GROUP FROM( " +
         " SELECT FGroupID AS FGROUPUSERID " +
         "  FROM t_Group WHERE FGroupID <> 0 And FUserID=" + user + "  Union " + " SELECT " + user +
         "  AS FGROUPUSERID) A " + " SELECT DISTINCT r.FitemID,r.ftype " +
         " INTO #tempRight FROM " + " (  SELECT a.fitemid ,b.ftype " + "  FROM t_pa_item a " +
         "  INNER JOIN ( SELECT a.Fnumber,ir.fuserid,ir.fitemid ,ir.ftype " +
         "  FROM t_paitemright ir " + "  INNER JOIN t_pa_item a " +
         "  ON ir.FItemID=a.FitemID AND ir.Ftype=2 ) b " +
         "  ON a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%' " +
         "  INNER JOIN #GROUP ON #GROUP.FGROUPUSERID=b.fuserid " + "  Union All " +
         "  SELECT fitemid ,ftype From t_paitemright " +
         "  INNER JOIN #GROUP ON #GROUP.FGROUPUSERID=t_paitemright.fuserid " +
         "  Where ftype = 1) r  ";
}

std::string GetDeptSubtreeList(orv::ado::Connection& conn, int32_t lngDeptID) {
  return SubtreeList(conn, lngDeptID, false);
}

std::string GetDetailDeptSubtreeList(orv::ado::Connection& conn, int32_t lngDeptID) {
  return SubtreeList(conn, lngDeptID, true);
}

int32_t GetUserRightType(CDataSource& ds, int32_t lngUserID) {
  const std::string user = std::to_string(lngUserID);
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  std::shared_ptr<orv::ado::Recordset> rs =
      cn->Execute(std::string("select distinct ftype from t_paitemright where fuserid in ") +
                  " (select FGroupID From t_Group where FGroupID <> 0 And FUserID = " + user +
                  " ) or fuserid = " + user);
  // Stays -1 unless a row of type 1 or 2 turns up.
  int32_t right_type = -1;
  if (rs) {
    while (!rs->Eof()) {
      const orv::Variant ftype = rs->GetFields().Item("ftype")->Value();
      if (!ftype.is_null() && !ftype.is_empty()) {
        // Compared as a double so that a fractional value is not cut down to a valid type: 1.5 is
        // passed over, not taken as 1.
        const double t = ftype.to_r8();
        if (t == 1 || t == 2) {
          right_type = static_cast<int32_t>(t);
          // Leaves only the loop, so the recordset is still closed below.
          break;
        }
      }
      rs->MoveNext();
    }
    rs->Close();
  }
  return right_type;
}

}  // namespace ORVPAIns::PAEnums
