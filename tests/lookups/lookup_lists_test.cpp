// The look-up lists of the import dialog on a real SQLite database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "support/case_names.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using ORVPAIns::clsPaInfo;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kPension = "\xE5\x85\xBB\xE8\x80\x81";  // a Chinese type name

// Each test starts from the four tables that SetUp creates empty, adds just the rows it needs
// through Exec or FillInsurance, then runs a look-up through Call and inspects the returned
// recordset. GoogleTest builds a new fixture object for each test, so the members below start
// afresh every time.
class LookupDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The spelling and order of these columns matter: the tests compare the recordset's column
    // names with them exactly, case included.
    Exec(
        "create table hr_ins_type (guid varchar(40) not null primary key, Name varchar(80), "
        "FNumber varchar(20))");
    Exec(
        "create table hr_ins_item (guid varchar(40) not null primary key, typeguid "
        "varchar(40), name varchar(80), FRate numeric(18,4))");
    Exec("create table hr_ins_period (fYear integer, fPeriod integer, FClosed integer)");
    Exec(
        "create table t_PaItem (FItemID integer primary key, FItemName varchar(80), "
        "FFieldType integer, FDecimal integer)");
  }
  void Exec(const std::string& sql) { orvtest::RunStatements(db_path_, {sql}); }

  // Six types and seven items. The rows cover a type without items (g5), two types under one name
  // (g3 and g4), a name that begins another name (g6 against g2) and an item whose type does not
  // exist (i7).
  void FillInsurance() {
    Exec(std::string("insert into hr_ins_type values ('g1', '") + kPension + "', '01')");
    // The doubled quote is SQL's escape for a single one, so the stored name is O'Neil.
    Exec("insert into hr_ins_type values ('g2', 'O''Neil', '02')");
    Exec("insert into hr_ins_type values ('g3', 'Shared', '03')");
    Exec("insert into hr_ins_type values ('g4', 'Shared', '04')");
    Exec("insert into hr_ins_type values ('g5', 'No items', '05')");
    Exec("insert into hr_ins_type values ('g6', 'O', '06')");
    // b-item goes in before a-item so that name order (i2, i1) differs from both insertion order
    // and guid order (i1, i2).
    Exec("insert into hr_ins_item values ('i1', 'g1', 'b-item', 0.08)");
    Exec("insert into hr_ins_item values ('i2', 'g1', 'a-item', 0.02)");
    Exec("insert into hr_ins_item values ('i3', 'g2', 'q-item', 0.5)");
    // The two types named Shared hold s2 and s1 in reverse, which shows that the sort runs across
    // types: ordering by type first would give i4, i5 instead of i5, i4.
    Exec("insert into hr_ins_item values ('i4', 'g3', 's2', 1)");
    Exec("insert into hr_ins_item values ('i5', 'g4', 's1', 1)");
    Exec("insert into hr_ins_item values ('i6', 'g6', 'o-item', 1)");
    Exec("insert into hr_ins_item values ('i7', 'gone', 'orphan', 1)");
  }

  // Runs one look-up as a client call and gives back its recordset.
  std::shared_ptr<orv::ado::Recordset> Call(
      const std::function<orv::ObjectRef(clsPaInfo&)>& method) {
    // The scope has to exist before the object is created and called, and the vote is read before
    // the scope ends with this function.
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    auto info = std::make_shared<clsPaInfo>();
    orv::ObjectRef result = method(*info);
    voted_ = scope.context().completed();
    auto rs = orv::As<orv::ado::Recordset>(result);
    // This is EXPECT because GoogleTest's ASSERT macros need a function returning void. A null
    // pointer can therefore reach the caller, which must test it before use.
    EXPECT_NE(rs, nullptr) << "a look-up returns a recordset";
    return rs;
  }

  static std::vector<std::string> ColumnNames(orv::ado::Recordset& rs) {
    std::vector<std::string> names;
    for (const auto& c : rs.Columns()) names.push_back(c.name);
    return names;
  }

  // Every row from the current position on, values as text ("<Null>" for Null).
  static Rows ReadRows(orv::ado::Recordset& rs) {
    Rows rows;
    const int32_t columns = static_cast<int32_t>(rs.Columns().size());
    // The loop leaves the recordset at its end, so checks on the starting position, such as
    // ExpectOpenOnFirstRow, must come before this call.
    while (!rs.Eof()) {
      std::vector<std::string> row;
      for (int32_t c = 0; c < columns; ++c) {
        const orv::Variant& v = rs.ValueAt(c);
        // The marker keeps a Null apart from an empty string, which would otherwise look the same
        // in a comparison.
        row.push_back(v.is_null() ? "<Null>" : v.to_string());
      }
      rows.push_back(row);
      rs.MoveNext();
    }
    return rows;
  }

  // For recordsets with at least one row: an empty one has Bof and Eof both true and would fail
  // here. Positions count from 1.
  static void ExpectOpenOnFirstRow(orv::ado::Recordset& rs) {
    EXPECT_EQ(rs.State(), orv::ado::adStateOpen);
    EXPECT_FALSE(rs.Bof());
    EXPECT_FALSE(rs.Eof());
    EXPECT_EQ(rs.AbsolutePosition(), 1);
    EXPECT_EQ(rs.CursorLocation(), orv::ado::adUseClient);
  }

  // The declaration order of these members is binding. C++ initialises them from top to bottom,
  // and db_path_ is built from dir_ and dsn_ from db_path_.
  orvtest::TempDir dir_{"orv-lookups"};
  std::string db_path_ = dir_.File("lookups.db");
  std::string dsn_ = orvtest::DsnFor(db_path_);
  // Overwritten by each Call, so a test that makes several calls must check it after each one.
  bool voted_ = false;
};

TEST_F(LookupDatabase, InsuranceTypesAreEveryRowAndColumn) {
  FillInsurance();
  auto rs = Call([&](clsPaInfo& i) { return i.GetInsTypeList(dsn_); });
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(voted_);
  ExpectOpenOnFirstRow(*rs);
  EXPECT_EQ(ColumnNames(*rs), (std::vector<std::string>{"guid", "Name", "FNumber"}));
  // Six rows means that the type without items and both types named Shared are listed, with no
  // merging by name.
  EXPECT_EQ(rs->RecordCount(), 6);
}

// An empty item_guids means that the look-up must succeed and return no rows.
struct ItemCase {
  const char* what;
  const char* type_name;
  std::vector<std::string> item_guids;  // in the order of the item names
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const ItemCase& c) { return os << c.what; }

class InsuranceItems : public LookupDatabase, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(InsuranceItems, AreTheItemsOfTheTypesOfExactlyThatNameOrderedByName) {
  FillInsurance();
  const std::string type = GetParam().type_name;
  auto rs = Call([&](clsPaInfo& i) { return i.GetInsItemList(dsn_, type); });
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(voted_);
  // Checked for the cases without rows too, since an empty recordset still carries its columns.
  // The type's own columns must not show up, although the filter is on the type's name.
  EXPECT_EQ(ColumnNames(*rs), (std::vector<std::string>{"guid", "typeguid", "name", "FRate"}))
      << "only the item table's columns";
  if (!GetParam().item_guids.empty()) ExpectOpenOnFirstRow(*rs);
  std::vector<std::string> guids;
  // The guid is the first column, as the check of the column names above establishes.
  for (const auto& row : ReadRows(*rs)) guids.push_back(row[0]);
  EXPECT_EQ(guids, GetParam().item_guids) << type;
}

// The names probe how the filter is built. "O" must find i6 alone, so neither a prefix match nor a
// name cut off at its quote would pass. "O' or '1'='1" has to be compared as one literal name,
// which no type has, and so gives nothing. The orphan i7 belongs to no expected list.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsuranceItems,
    ::testing::Values(ItemCase{"a Chinese name", kPension, {"i2", "i1"}},
                      ItemCase{"a name with a quote", "O'Neil", {"i3"}},
                      ItemCase{"a prefix of the quoted name", "O", {"i6"}},
                      ItemCase{"a quote that tries to widen the filter", "O' or '1'='1", {}},
                      ItemCase{"a name two types share", "Shared", {"i5", "i4"}},
                      ItemCase{"the shared name in lower case",
                               "shared",
                               {"i5", "i4"}},  // text columns compare without case
                      ItemCase{"a name no type has", "Nobody", {}},
                      ItemCase{"a type without items", "No items", {}},
                      ItemCase{"an empty name", "", {}}),
    orvtest::CaseName());

TEST_F(LookupDatabase, YearsAndPeriodsAreDistinctAndAscending) {
  // The pairs are out of order and repeat both values: 2024 and 2025 occur three times each, and
  // period 12 occurs under three different years.
  for (const char* row :
       {"2025, 1", "2024, 12", "2024, 1", "2025, 2", "2023, 12", "2024, 2", "2025, 12"}) {
    // The appended 0 fills FClosed, so the first statement ends in "values (2025, 1, 0)".
    Exec(std::string("insert into hr_ins_period values (") + row + ", 0)");
  }
  auto years = Call([&](clsPaInfo& i) { return i.GetYearList(dsn_); });
  ASSERT_NE(years, nullptr);
  EXPECT_TRUE(voted_);
  ExpectOpenOnFirstRow(*years);
  EXPECT_EQ(ColumnNames(*years), std::vector<std::string>{"fYear"});
  EXPECT_EQ(ReadRows(*years), (Rows{{"2023"}, {"2024"}, {"2025"}}));

  auto periods = Call([&](clsPaInfo& i) { return i.GetPeriodList(dsn_); });
  ASSERT_NE(periods, nullptr);
  EXPECT_TRUE(voted_);
  EXPECT_EQ(ColumnNames(*periods), std::vector<std::string>{"fPeriod"});
  // The periods are gathered over all years and sorted as numbers. Sorted as text, 12 would come
  // before 2.
  EXPECT_EQ(ReadRows(*periods), (Rows{{"1"}, {"2"}, {"12"}}));
}

// Rows 1, 3 and 4 have FFieldType 1 and are expected back. Row 2 with type 0 and row 5 with type 2
// must be left out.
TEST_F(LookupDatabase, PayrollItemsCarryTwoCopiesOfTheirName) {
  Exec("insert into t_PaItem values (1, 'Base pay', 1, 2)");
  Exec("insert into t_PaItem values (2, 'Remark', 0, 0)");
  Exec(std::string("insert into t_PaItem values (3, '") + kPension + "', 1, 2)");
  // With a Null name both copies must be Null as well. ReadRows turns all three into the same
  // marker, so the comparisons below still hold.
  Exec("insert into t_PaItem values (4, null, 1, 0)");
  Exec("insert into t_PaItem values (5, 'Text field', 2, 0)");
  auto rs = Call([&](clsPaInfo& i) { return i.GetPaDescDataList(dsn_); });
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(voted_);
  ExpectOpenOnFirstRow(*rs);
  EXPECT_EQ(ColumnNames(*rs),
            (std::vector<std::string>{"FItemID", "FItemName", "FFieldType", "FDecimal",
                                      "FItemName_CHT", "FItemName_EN"}));
  const Rows rows = ReadRows(*rs);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    ids.push_back(row[0]);
    EXPECT_EQ(row[2], "1");
    EXPECT_EQ(row[4], row[1]);
    EXPECT_EQ(row[5], row[1]);
  }
  // Sorting first keeps the test independent of the order in which the rows arrive. Text order is
  // enough for one-digit ids.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4"}));
}

TEST_F(LookupDatabase, EmptyTablesGiveEmptyRecordsets) {
  // The position in this list is the number shown in the failure messages, from 0 for
  // GetInsTypeList to 4 for GetPaDescDataList.
  const std::vector<std::function<orv::ObjectRef(clsPaInfo&)>> methods = {
      [&](clsPaInfo& i) { return i.GetInsTypeList(dsn_); },
      [&](clsPaInfo& i) { return i.GetInsItemList(dsn_, "Anything"); },
      [&](clsPaInfo& i) { return i.GetYearList(dsn_); },
      [&](clsPaInfo& i) { return i.GetPeriodList(dsn_); },
      [&](clsPaInfo& i) { return i.GetPaDescDataList(dsn_); },
  };
  for (size_t m = 0; m < methods.size(); ++m) {
    auto rs = Call(methods[m]);
    ASSERT_NE(rs, nullptr) << "method " << m;
    EXPECT_EQ(rs->State(), orv::ado::adStateOpen) << "method " << m;
    EXPECT_TRUE(rs->Eof()) << "method " << m;
    // Bof and Eof true together is how an ADO recordset shows that it has no rows.
    EXPECT_TRUE(rs->Bof()) << "method " << m;
    EXPECT_EQ(rs->RecordCount(), 0) << "method " << m;
  }
}

// The error number of GetInsTypeList on `dsn` as a client call (0 for none); `*voted`
// tells whether the call completed its context.
int32_t TypeListErrorOf(const std::string& dsn, bool* voted) {
  // Sets up the same kind of scope as Call, but the error is caught inside it, so the vote can
  // still be read after a failure.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto info = std::make_shared<clsPaInfo>();
  const int32_t number = orvtest::ErrorOf([&] { info->GetInsTypeList(dsn); });
  *voted = scope.context().completed();
  return number;
}

TEST_F(LookupDatabase, FailuresReachTheCallerAndTheVoteStands) {
  bool voted = false;
  // This string has a connect string but no language part. The third one below has a language but
  // no connect string, and both must give the same error.
  EXPECT_EQ(TypeListErrorOf(
                "ConnectString={" + orvtest::SqliteConnectString(db_path_) + "};DBMS Name=SQLite",
                &voted),
            orv::err::kInvalidCall);
  EXPECT_TRUE(voted);
  // The added key counts as a duplicate of one already in dsn_, although it is written in
  // capitals.
  EXPECT_EQ(TypeListErrorOf(dsn_ + ";LANGUAGE=EN", &voted), orv::err::kDuplicateKey);
  EXPECT_TRUE(voted);
  EXPECT_EQ(TypeListErrorOf("Language=CHS;DBMS Name=SQLite", &voted), orv::err::kInvalidCall);
  EXPECT_TRUE(voted);
  // This comes last because the table is gone afterwards. The next check accepts any error number
  // other than 0.
  Exec("drop table hr_ins_type");
  EXPECT_NE(TypeListErrorOf(dsn_, &voted), 0) << "a missing table is an error";
  EXPECT_TRUE(voted);
}

TEST_F(LookupDatabase, ARecordsetOutlivesItsConnectionAndCall) {
  FillInsurance();
  std::shared_ptr<orv::ado::Recordset> rs;
  {
    // When Call returns, the look-up object and its context scope are gone, so everything below
    // works on the recordset alone.
    rs = Call([&](clsPaInfo& i) { return i.GetInsItemList(dsn_, "Shared"); });
  }
  ASSERT_NE(rs, nullptr);
  // Moving to the end and back makes the recordset visit its rows again after the call is over.
  rs->MoveLast();
  rs->MoveFirst();
  EXPECT_EQ(rs->RecordCount(), 2);
  // The column is called "name", so this also shows that fields are found without regard to case.
  // The first row is s1 because the items are sorted by name.
  EXPECT_EQ(rs->GetFields().Item("NAME")->Value().to_string(), "s1");
}

}  // namespace
