// Item detail combinations on a small fixture: one registered combination of two items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Globals/ItemDetail.h"
#include "globals/globals_fixture.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace {

using Globals::ItemDetailEntry;
using orvtest::CaughtError;
using orvtest::ErrorOf;

// Combination 5: class 2 item 12 and class 3 item 21.
class ItemDetail : public globals_test::SchemaDatabase {
 protected:
  void SetUp() override {
    // The base class must run first, since it creates the tables that the inserts below fill.
    SchemaDatabase::SetUp();
    // Column Fn holds the item of class n, and 0 means the combination has none of that class.
    // Combination 5 therefore has F1 = 0, F2 = 12, F3 = 21 and a count of 2, and t_ItemDetailV
    // repeats each nonzero item as a row of its own.
    Run({"insert into t_ItemDetail (FDetailID, FDetailCount, F1, F2, F3) values (5, 2, 0, 12, 21)",
         "insert into t_ItemDetailV (FDetailID, FItemClassID, FItemID) values (5, 2, 12), "
         "(5, 3, 21)"});
  }
  int32_t Count(const std::string& table) {
    return Scalar("select count(*) from " + table).to_i4();
  }
  // Passes the true number of entries and an empty connection that is dropped afterwards. Tests
  // that need a wrong count, or that look at the connection, call GetItemDetail directly.
  int32_t Get(const std::vector<ItemDetailEntry>& items, bool create) {
    std::shared_ptr<orv::ado::Connection> cn;
    return Globals::GetItemDetail(*ds_, items, static_cast<int32_t>(items.size()), create, cn);
  }
};

TEST_F(ItemDetail, FindsOrRegistersCombinationsAsAsked) {
  struct Case {
    const char* what;
    std::vector<ItemDetailEntry> items;
    bool create;
    bool expect_existing;  // the answer is 5
    bool expect_new;       // a new combination was registered
  };
  // Entries with item 0 carry no information: {1, 0}, {2, 12}, {3, 21} is still combination 5. An
  // absent class does count, so {2, 12} alone is not combination 5, whose F3 is 21.
  const Case cases[] = {
      {"existing combination, create False", {{2, 12}, {3, 21}}, false, true, false},
      {"existing combination, create True", {{2, 12}, {3, 21}}, true, true, false},
      {"existing combination in another order", {{3, 21}, {2, 12}}, false, true, false},
      {"existing combination with an empty class", {{1, 0}, {2, 12}, {3, 21}}, false, true, false},
      {"part of an existing combination is a new one", {{2, 12}}, false, false, false},
      {"new combination, create False", {{1, 1}, {2, 12}}, false, false, false},
      {"all item ids 0, create True", {{1, 0}, {2, 0}}, true, false, false},
      {"no entries, create True", {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t id = Get(c.items, c.create);
    EXPECT_EQ(id, c.expect_existing ? 5 : 0);
    // The cases run on one database, and none of them may write. The counts stay at the fixture's
    // one and two rows even where create is true.
    EXPECT_EQ(Count("t_ItemDetail"), 1);
    EXPECT_EQ(Count("t_ItemDetailV"), 2);
  }
}

TEST_F(ItemDetail, NewCombinationGetsADatabaseAssignedIdAndOneItemRowPerItem) {
  // Class 2 is given with item 0, so three entries make a combination of two items.
  const int32_t id = Get({{1, 3}, {2, 0}, {3, 22}}, true);
  EXPECT_GT(id, 5);
  EXPECT_EQ(Count("t_ItemDetail"), 2);
  EXPECT_EQ(Scalar("select FDetailCount from t_ItemDetail where FDetailID = " + std::to_string(id))
                .to_i4(),
            2);
  // Packs the three columns into one number: 3 * 1000 + 0 * 100 + 22 = 3022. A NULL in F2 would
  // make the whole sum NULL, so this also shows that the unused class is stored as 0.
  EXPECT_EQ(Scalar("select F1 * 1000 + F2 * 100 + F3 from t_ItemDetail where FDetailID = " +
                   std::to_string(id))
                .to_i4(),
            3022);
  EXPECT_EQ(
      Scalar("select count(*) from t_ItemDetailV where FDetailID = " + std::to_string(id)).to_i4(),
      2);
  EXPECT_EQ(Scalar("select FItemID from t_ItemDetailV where FItemClassID = 3 and FDetailID = " +
                   std::to_string(id))
                .to_i4(),
            22);
  // Asked again, the same id comes back and nothing more is written.
  EXPECT_EQ(Get({{3, 22}, {1, 3}}, true), id);
  EXPECT_EQ(Count("t_ItemDetail"), 2);
  // Two item rows from the fixture and two from the new combination.
  EXPECT_EQ(Count("t_ItemDetailV"), 4);
}

TEST_F(ItemDetail, ANothingConnectionIsReplacedByAnOpenOneTheCallerKeeps) {
  std::shared_ptr<orv::ado::Connection> cn;
  EXPECT_EQ(Globals::GetItemDetail(*ds_, {{2, 12}, {3, 21}}, 2, false, cn), 5);
  // Stops the test here on a null pointer, which the next line would dereference.
  ASSERT_TRUE(cn);
  EXPECT_EQ(cn->State(), orv::ado::adStateOpen);

  // A connection given is used as it is.
  auto mine = orvtest::OpenSqlite(db_path_);
  // The call takes the connection by reference and could replace it. The second pointer keeps the
  // original for the comparison below.
  auto same = mine;
  EXPECT_EQ(Globals::GetItemDetail(*ds_, {{2, 12}, {3, 21}}, 2, false, same), 5);
  EXPECT_EQ(same, mine);

  // A combination without items opens nothing.
  std::shared_ptr<orv::ado::Connection> untouched;
  EXPECT_EQ(Globals::GetItemDetail(*ds_, {{2, 0}}, 1, true, untouched), 0);
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(ItemDetail, DatabaseErrorsReachTheCallerAndWriteNoItemRows) {
  std::shared_ptr<orv::ado::Connection> cn;
  // Item class 9 has no column.
  EXPECT_EQ(ErrorOf([&] {
              Globals::GetItemDetail(*ds_, {{9, 1}}, 1, true, cn);
            }),
            orv::ado::adErrErrorsInCommand);
  // Still the fixture's two rows: the failed call left no row for class 9 behind.
  EXPECT_EQ(Count("t_ItemDetailV"), 2);
  // More entries claimed than given.
  EXPECT_EQ(ErrorOf([&] {
              // The count says 2 but the list holds one entry, so the missing second entry must
              // raise a subscript error instead of being read.
              Globals::GetItemDetail(*ds_, {{1, 1}}, 2, true, cn);
            }),
            orv::err::kSubscriptRange);
}

TEST_F(ItemDetail, ACombinationThatCannotBeFoundAgainRaisesTheRegistrationError) {
  // The inserted row is taken away at once, as if another writer had removed it.
  // (A trigger is no statement of the component's dialect: the sqlite3 tool makes it.)
  const std::string trigger =
      "sqlite3 '" + db_path_ +
      "' 'create trigger gone after insert on t_ItemDetail begin delete from t_ItemDetail "
      "where FDetailID = new.FDetailID; end;'";
  // Without the trigger the inserted row would stay and the call would succeed, so the test cannot
  // go on if the tool is absent or fails.
  ASSERT_EQ(std::system(trigger.c_str()), 0);
  std::shared_ptr<orv::ado::Connection> cn;
  const orv::ComError e = CaughtError([&] { Globals::GetItemDetail(*ds_, {{1, 2}}, 1, true, cn); });
  EXPECT_EQ(e.number(), 5);
  EXPECT_EQ(e.source(), "GLobals.GetItemDetail");
  EXPECT_EQ(e.description(), "多核算项目FDetailID建立错误");
  // No item rows may be stored for a combination whose id could not be read back.
  EXPECT_EQ(Count("t_ItemDetailV"), 2);
}

TEST_F(ItemDetail, DictionaryOfClassToItemNamesTheSameCombination) {
  std::shared_ptr<orv::ado::Connection> cn;
  auto map = std::make_shared<orv::Dictionary>();
  // Keys are class numbers as text, and values may be numbers or numeric text. Neither the order
  // of insertion nor the "0" for class 1 matters, so this is again class 2 item 12 and class 3
  // item 21.
  map->SetValue("3", orv::Variant(int32_t{21}));
  map->SetValue("1", orv::Variant("0"));
  map->SetValue("2", orv::Variant("12"));
  EXPECT_EQ(Globals::GetItemDetailOf(*ds_, map, false, cn), 5);

  // A dictionary of zeros, an empty one and a null pointer all mean "no items". Each gives 0 even
  // with create true, and the count below shows that nothing was registered.
  auto zeros = std::make_shared<orv::Dictionary>();
  zeros->SetValue("1", orv::Variant(int32_t{0}));
  EXPECT_EQ(Globals::GetItemDetailOf(*ds_, zeros, true, cn), 0);
  EXPECT_EQ(Globals::GetItemDetailOf(*ds_, std::make_shared<orv::Dictionary>(), true, cn), 0);
  EXPECT_EQ(Globals::GetItemDetailOf(*ds_, nullptr, true, cn), 0);
  EXPECT_EQ(Count("t_ItemDetail"), 1);

  auto new_one = std::make_shared<orv::Dictionary>();
  new_one->SetValue("1", orv::Variant(int32_t{2}));
  new_one->SetValue("2", orv::Variant(int32_t{11}));
  const int32_t id = Globals::GetItemDetailOf(*ds_, new_one, true, cn);
  EXPECT_GT(id, 5);
  EXPECT_EQ(Count("t_ItemDetailV"), 4);

  // Keys and values must both convert to numbers. The key "class" fails here and the value "abc"
  // below, with the same type mismatch.
  auto bad = std::make_shared<orv::Dictionary>();
  bad->SetValue("class", orv::Variant(int32_t{1}));
  EXPECT_EQ(ErrorOf([&] { Globals::GetItemDetailOf(*ds_, bad, true, cn); }),
            orv::err::kTypeMismatch);
  auto bad_value = std::make_shared<orv::Dictionary>();
  bad_value->SetValue("1", orv::Variant("abc"));
  EXPECT_EQ(ErrorOf([&] { Globals::GetItemDetailOf(*ds_, bad_value, true, cn); }),
            orv::err::kTypeMismatch);
}

}  // namespace
