// Expected texts of the payroll statements, written out piece by piece as the payroll
// server sends them, for the text tests of the statement builders.
#pragma once

#include <string>

namespace orvtest {

inline const std::string kCrLf = "\r\n";

// The grouped rights join of user `u`, each piece followed by `eol`.
inline std::string GroupedRights(int u, const std::string& eol) {
  const std::string id = std::to_string(u);
  return " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM( " + eol +
         " SELECT ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir " + eol +
         " Where ir.ftype = 1 " + eol + " Union " + eol +
         " SELECT b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,( " + eol +
         " SELECT a.Fnumber,ir.fuserid,ir.fitemid,2 AS ftype " + eol + " FROM t_paitemright ir " +
         eol + " INNER JOIN t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2) b " + eol +
         " WHERE a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%') ir " + eol +
         " WHERE (ir.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0 " + eol +
         " And FUserID=" + id + " ) OR ir.FUserID=" + id + ") " + eol +
         "  ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
         "r.ftype = 1)) " +
         eol;
}

// The split rights join of user `u`, roster form, each piece followed by `eol`.
inline std::string SplitRightsRoster(int u, const std::string& eol) {
  const std::string id = std::to_string(u);
  return " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM  " + eol + " t_paitemright ir " + eol +
         " Where ir.ftype = 1 AND ( ir.FUserID=" + id + " or (  " + eol +
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" + id +
         " ))) " + eol + " Union ALL " + eol +
         " SELECT  DISTINCT a.fitemid,b.ftype  FROM t_pa_item a " + eol + " INNER JOIN (  " + eol +
         " SELECT a.Fnumber,ir.fuserid,ir.fitemid, ftype " + eol + " FROM t_paitemright ir " + eol +
         " INNER JOIN t_pa_item a ON ir.FitemID=a.FitemID " + eol +
         " where  ir.Ftype=2 and( ir.FUserID=" + id + " or (  " + eol +
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" + id +
         " ))) " + eol + " ) b  ON (a.fnumber=b.fnumber  OR a.fnumber LIKE b.fnumber+'.%') " + eol +
         " ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
         "r.ftype = 1))" +
         eol;
}

// The split rights join of user `u`, data form (no line breaks).
inline std::string SplitRightsData(int u) {
  const std::string id = std::to_string(u);
  return " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM  "
         " t_paitemright ir "
         " Where ir.ftype = 1 AND ( ir.FUserID=" +
         id +
         " or (  "
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" +
         id +
         " ))) "
         " Union ALL "
         " SELECT  DISTINCT a.fitemid,b.ftype  FROM t_pa_item a "
         " INNER JOIN ( SELECT a.Fnumber,ir.fuserid,ir.fitemid, ftype "
         " FROM t_paitemright ir "
         " INNER JOIN t_pa_item a ON ir.FitemID=a.FitemID "
         " Where  ir.Ftype=2 and( ir.FUserID=" +
         id +
         " or (  "
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" +
         id +
         " ))) "
         " ) b  ON (a.fnumber=b.fnumber  OR a.fnumber LIKE b.fnumber+'.%') "
         " ) r ON ((p.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
         "r.ftype = 1))";
}

inline const std::string kStillEmployed =
    " And ( datediff(day, b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ";
inline const std::string kLeft = " And ( datediff(day, b.fLeavedate,getdate())>0 ) ";

// Number of CR LF pairs in a text.
inline size_t LineBreaks(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// The text with every CR LF pair removed.
inline std::string WithoutLineBreaks(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 2);
  return text;
}

}  // namespace orvtest
