// PAEnums: the property description lists of the filter and sort builders.
#include "PAEnums/DescriptionLists.h"

#include <string>

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "records/RecordRoutines.h"

namespace ORVPAIns::PAEnums {

namespace {

// A missing recordset and an empty one both come back as a list without rows, so FindDescription
// can loop over the result without a null check.
std::shared_ptr<orv::DictionaryList> ReadList(orv::ado::Connection& cn, const std::string& sql) {
  std::shared_ptr<orv::ado::Recordset> rs = cn.Execute(sql);
  if (!rs) return std::make_shared<orv::DictionaryList>();
  std::shared_ptr<orv::DictionaryList> list = Globals::RecordsetToList(*rs);
  rs->Close();
  return list;
}

}  // namespace

DescriptionLists LoadDescriptionLists(orv::ado::Connection& cn, int32_t lngItemClassID,
                                      bool with_payroll_items) {
  DescriptionLists lists;
  // The row order matters because FindDescription returns the first match: among duplicates the
  // database's order decides.
  lists.class_properties = ReadList(cn, "SELECT  *  FROM t_PA_ItemPropDesc  where FItemClassID =" +
                                            std::to_string(lngItemClassID) + " ORDER BY FPropID");
  // The empty list stands in for the unread one, so a lookup in it finds nothing instead of
  // meeting a null pointer.
  lists.payroll_items = with_payroll_items
                            ? ReadList(cn, "SELECT  *  FROM t_PAItem where FFieldType>0 ")
                            : std::make_shared<orv::DictionaryList>();
  // The class is fixed at 88 here, so this list is the same whatever lngItemClassID the caller
  // passes.
  lists.tax_properties =
      ReadList(cn, "select * from t_PA_ItemPropDesc where FitemClassID=88 Order by FPropID ");
  return lists;
}

std::shared_ptr<orv::Dictionary> FindDescription(const orv::DictionaryList& list,
                                                 std::string_view key, int32_t id) {
  const int32_t count = list.Count();
  for (int32_t i = 1; i <= count; ++i) {
    auto row = orv::As<orv::Dictionary>(list.Item(i));
    if (!row) continue;
    const orv::Variant v = row->GetValue(key);
    // Tested before the conversion, so a row without an id is passed over rather than converted to
    // a number.
    if (v.is_null() || v.is_empty()) continue;
    // Both sides are compared as doubles, so the numeric type the column was read with does not
    // matter; every int32_t is exact in a double.
    if (v.to_r8() == static_cast<double>(id)) return row;
  }
  return nullptr;
}

}  // namespace ORVPAIns::PAEnums
