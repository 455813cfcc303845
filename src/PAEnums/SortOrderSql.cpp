// PAEnums: the sort order clause of the payroll queries.
#include "PAEnums/SortOrderSql.h"

#include <memory>

#include "PAEnums/DescriptionLists.h"
#include "PAEnums/FilterLookups.h"
#include "PAEnums/SavedRowTrace.h"
#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

using orv::Variant;

// The language code is upper-cased first, so "cht" and "CHT" pick the same column. The result is
// computed once per statement and handed to SortColumn for id 606.
std::string CostCentreSortColumn(const std::string& language) {
  const std::string upper = orv::UCase(language);
  if (upper == "CHT") return " hbpc.FName_cht ";
  if (upper == "EN") return " hbpc.FName_en ";
  return " hbpc.FName ";  // CHS and every other language
}

// The sort column of a property id; "" when the row contributes nothing.
std::string SortColumn(int32_t id, bool no_tax_table, const std::string& cost_centre,
                       const DescriptionLists& lists) {
  // Ids above 1000 carry an offset of 1000: id 1005 looks up payroll item 5, and 7777 looks up
  // item 6777. Id 1000 itself falls through to the class properties.
  if (id > 1000) {
    auto item = FindDescription(*lists.payroll_items, "FItemID", id - 1000);
    return item ? " p." + item->GetValue("FEmpField").to_string() : "";
  }
  // Offset 500: id 503 is tax property 3. Ids 500 and 600 lie outside the range and are looked up
  // as class properties, without an offset.
  if (id >= 501 && id <= 599) {
    if (no_tax_table) return "";
    auto prop = FindDescription(*lists.tax_properties, "FpropID", id - 500);
    return prop ? " t." + prop->GetValue("FSQLColumnName").to_string() : "";
  }
  switch (id) {
    case 81:
      return " a.FNumber ";
    case 82:
      return " a.FName ";
    case 601:
      return " d.FNumber ";
    case 602:
      return " u1.FName ";
    case 603:
      return " u2.FName ";
    case 604:
      return " dep.FDepMemoryCode ";
    case 605:
      return " u3.FName ";
    case 606:
      return cost_centre;
    case 607:
      return " d.FName ";
    default:
      break;
  }
  auto prop = FindDescription(*lists.class_properties, "FpropID", id);
  return prop ? " b." + prop->GetValue("FSQLColumnName").to_string() : "";
}

}  // namespace

std::string GetSortOrderSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                            bool blnNoTaxTable) {
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  const std::string cost_centre = CostCentreSortColumn(GetLanguageID(ds));
  const DescriptionLists lists = LoadDescriptionLists(*cn, lngItemClassID, true);

  std::shared_ptr<orv::ado::Recordset> rs =
      cn->Execute("SELECT *  FROM  t_PASortItem where FFilterID = " + std::to_string(lngFilterID));
  orv::ObjectRef builder = orv::CreateObject("VEVA.StringBuilder");
  // Counts every row read, including those that add no key, so when row 2 is skipped the next one
  // is still reported as row 3.
  int32_t row = 0;
  if (rs) {
    while (!rs->Eof()) {
      ++row;
      // Both fields are converted before the column is known, so a Null FSortAsc raises even on a
      // row that would add nothing.
      const int32_t id = rs->GetFields().Item("FPROPID")->Value().to_i4();
      const bool ascending = rs->GetFields().Item("FSortAsc")->Value().to_bool();
      const std::string column = SortColumn(id, blnNoTaxTable, cost_centre, lists);
      if (!column.empty() && SavedRowObserved()) {
        ReportSavedRow({"t_PASortItem", lngFilterID, row, id, orv::TrimSpaces(column)});
      }
      if (!column.empty()) {
        // An ascending 81 followed by a descending 602 collects " a.FNumber , u1.FName  DESC,",
        // which is returned as "a.FNumber , u1.FName  DESC".
        builder->call("Append", {Variant(column)});
        builder->call("Append", {Variant(ascending ? "," : " DESC,")});
      }
      rs->MoveNext();
    }
    rs->Close();
  }

  std::string text = orv::TrimSpaces(builder->get("StringValue").to_string());
  // Every key ends in a comma, so exactly one is left over. The empty test must come first because
  // back() is undefined on an empty string.
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

}  // namespace ORVPAIns::PAEnums
