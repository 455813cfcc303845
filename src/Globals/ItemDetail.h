// Item detail combinations: each combination of accounting items, at most one item from
// each of several item classes, is registered once in t_ItemDetail (one F<class id>
// column per item class, FDetailCount the number of items) and identified by its detail
// id FDetailID, which the database assigns; t_ItemDetailV holds one row per item of a
// registered combination.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orv {
class Dictionary;
}
namespace orv::ado {
class Connection;
}
namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// One item of a combination. An item id of 0 means the combination has no item of that
// class; such entries are skipped everywhere.
struct ItemDetailEntry {
  int32_t lItemClassID = 0;
  int32_t lItemID = 0;
};

// The detail id of the combination made of the first `count` entries of `items` (their
// item class ids distinct), or 0.
//  - count 0, or no entry with an item id other than 0: returns 0 and touches nothing
//    (no connection is opened, nothing is inserted, also with create True);
//  - an existing combination (same FDetailCount and the same F<class> values): its
//    detail id, whatever `create` says;
//  - a new combination with create False: 0;
//  - a new combination with create True: inserts the t_ItemDetail row and, once the
//    database has assigned its detail id, one t_ItemDetailV row per item; returns the id.
// `cn` is the caller's connection; when it is Nothing a new connection of ds is stored
// in it (the caller owns it afterwards) and every statement runs on it.
// Errors: count beyond the entries raises 9; a combination inserted but not found again,
// or found with id 0, raises 5 with source "GLobals.GetItemDetail" and description
// "多核算项目FDetailID建立错误" (no t_ItemDetailV rows are then written); errors of the
// database (an item class without a column, a failed insert) reach the caller, and rows
// inserted before stay as the surrounding transaction leaves them. Two callers
// registering the same new combination at the same moment can both insert it.
int32_t GetItemDetail(const ORVPAIns::CDataSource& ds, const std::vector<ItemDetailEntry>& items,
                      int32_t count, bool create, std::shared_ptr<orv::ado::Connection>& cn);

// GetItemDetail for a Dictionary of item class id (the key, as text) to item id; entries
// whose item id is 0 are left out. Returns 0 for Nothing or an empty Dictionary. A key or
// value that is not a number fails its conversion (13).
int32_t GetItemDetailOf(const ORVPAIns::CDataSource& ds,
                        const std::shared_ptr<orv::Dictionary>& itemMap, bool create,
                        std::shared_ptr<orv::ado::Connection>& cn);

}  // namespace Globals
