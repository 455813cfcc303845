// PAEnums: look-ups of the filter builders.
#include "PAEnums/FilterLookups.h"

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

std::string GetLanguageID(CDataSource& ds) {
  const std::shared_ptr<CParse>& parser = ds.ParseObject();
  if (!parser) orv::Raise(orv::err::kObjectNotSet, "ORVPAIns");
  std::string language = parser->LanguageID();
  // Spaces are trimmed for the test only. A stored " cht " comes back with its spaces, while "   "
  // gives "CHS".
  if (orv::TrimSpaces(language).empty()) return "CHS";
  return language;
}

int32_t GetFilterEmpType(CDataSource& ds, int32_t lngFilterID) {
  if (lngFilterID < 0) return -1;
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  std::shared_ptr<orv::ado::Recordset> rs = cn->Execute(
      "SELECT  FEmpType  FROM t_PAFilter  WHERE FFilterID = " + std::to_string(lngFilterID));
  int32_t emp_type = 0;
  // Without a recordset or a row emp_type keeps its 0. Only the first row is read.
  if (rs) {
    if (!rs->Eof()) {
      // IfNull turns a Null into 0 before to_i4 has to convert it.
      emp_type = orv::FoundationFunctions::IfNull(rs->GetFields().Item("FEmpType")->Value(),
                                                  orv::Variant(0))
                     .to_i4();
    }
    rs->Close();
  }
  return emp_type;
}

std::string GetLeaveDateCondition(CDataSource& ds, int32_t lngFilterID) {
  switch (GetFilterEmpType(ds, lngFilterID)) {
    case 2:
      // datediff counts day boundaries: leaving yesterday gives 1 and matches, leaving today gives
      // 0 and does not. A Null leave date gives Null and drops out.
      return " And ( datediff(day, b.fLeavedate,getdate())>0 ) ";
    case 3:
      return " ";
    default:  // 1, and every other type as 1
      // The "is null" branch is needed because a Null leave date fails the <=0 comparison.
      return " And ( datediff(day, b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ";
  }
}

std::string RemoveBraces(const std::string& strText) {
  if (orv::TrimSpaces(strText).empty()) return strText;
  std::string out;
  out.reserve(strText.size());
  // Braces need not pair up: "{A}{B" becomes "AB".
  for (char c : strText)
    if (c != '{' && c != '}') out.push_back(c);
  return out;
}

}  // namespace ORVPAIns::PAEnums
