// Item detail combinations.
#include "Globals/ItemDetail.h"

#include <string>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"

namespace Globals {

namespace {

// Null, closed and empty row sets all count as no rows. The state is tested before the count
// because ADO does not allow RecordCount on a closed record set.
bool HasRows(const std::shared_ptr<orv::ado::Recordset>& rs) {
  return rs && rs->State() == orv::ado::adStateOpen && rs->RecordCount() > 0;
}

}  // namespace

int32_t GetItemDetail(const ORVPAIns::CDataSource& ds, const std::vector<ItemDetailEntry>& items,
                      int32_t count, bool create, std::shared_ptr<orv::ado::Connection>& cn) {
  if (count == 0) return 0;
  // The negative test comes first, as a negative count would turn into a huge number in the cast.
  if (count < 0 || static_cast<size_t>(count) > items.size()) {
    orv::Raise(orv::err::kSubscriptRange);
  }

  std::string conditions;
  std::string columns;
  std::string values;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ItemDetailEntry& e = items[static_cast<size_t>(i)];
    if (e.lItemID == 0) continue;
    const std::string cls = std::to_string(e.lItemClassID);
    const std::string item = std::to_string(e.lItemID);
    // Entries (1,5), (2,0), (3,7) give n = 2, conditions " And F1=5 And F3=7", columns ",F1,F3"
    // and values ",5,7".
    conditions += " And F" + cls + "=" + item;
    columns += ",F" + cls;
    values += "," + item;
    ++n;
  }
  // A combination without items is no combination: nothing to find and nothing to register.
  if (n == 0) return 0;

  if (!cn) cn = ds.Connection();
  // The count keeps larger combinations out: one that also has an item of class 2 matches F1 and
  // F3 too, but its FDetailCount is 3.
  const std::string select =
      "Select FDetailID From t_ItemDetail Where FDetailCount = " + std::to_string(n) + conditions;
  const std::shared_ptr<orv::ado::Recordset> found = cn->Execute(select);
  if (HasRows(found)) return found->ValueAt(0).to_i4();
  if (!create) return 0;

  // The leading commas continue the lists after FDetailCount, as in "(FDetailCount,F1,F3)
  // values(2,5,7)".
  cn->Execute("Insert Into t_ItemDetail(FDetailCount" + columns + ") values(" + std::to_string(n) +
              values + ")");
  // Runs the same query again to read the id the database assigned.
  const std::shared_ptr<orv::ado::Recordset> inserted = cn->Execute(select);
  const int32_t detail_id = HasRows(inserted) ? inserted->ValueAt(0).to_i4() : 0;
  if (detail_id == 0) {
    orv::Raise(orv::err::kInvalidCall, "GLobals.GetItemDetail", "多核算项目FDetailID建立错误");
  }
  for (int32_t i = 0; i < count; ++i) {
    const ItemDetailEntry& e = items[static_cast<size_t>(i)];
    // Must skip the same entries as the first loop, so that the rows written here match
    // FDetailCount.
    if (e.lItemID == 0) continue;
    cn->Execute(std::string("Insert Into t_ItemDetailV") + "(FDetailID,FItemClassID,FItemID)" +
                "Values(" + std::to_string(detail_id) + "," + std::to_string(e.lItemClassID) + "," +
                std::to_string(e.lItemID) + ")");
  }
  return detail_id;
}

int32_t GetItemDetailOf(const ORVPAIns::CDataSource& ds,
                        const std::shared_ptr<orv::Dictionary>& itemMap, bool create,
                        std::shared_ptr<orv::ado::Connection>& cn) {
  if (!itemMap || itemMap->Count() == 0) return 0;
  std::vector<ItemDetailEntry> entries;
  // KeyAt counts from 1, so the loop includes Count itself.
  for (int32_t i = 1; i <= itemMap->Count(); ++i) {
    const std::string key = itemMap->KeyAt(i);
    ItemDetailEntry e;
    e.lItemClassID = orv::Variant(key).to_i4();
    e.lItemID = itemMap->Value(key).to_i4();
    if (e.lItemID != 0) entries.push_back(e);
  }
  // When every item id was 0 the list is empty, and the count of 0 returns 0 before a connection
  // is opened.
  return GetItemDetail(ds, entries, static_cast<int32_t>(entries.size()), create, cn);
}

}  // namespace Globals
