// Record and collection routines over real SQLite rows and the runtime's collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "records/RecordRoutines.h"
#include "support/case_names.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using orv::Variant;
using orv::VarType;
using orvtest::ErrorOf;

// Exercises the record, list, collection and parameter routines on real rows and real runtime
// objects. The fixture fills a three-row table and keeps one connection open; Rows gives each test
// a recordset sorted by FID, which is turned into one Dictionary for the current row or a list of
// them for the rest. The list, split and growth tests need no database and mostly run from case
// tables, where `what` names the case and the other fields give input and expected result. Refused
// input is checked through ErrorOf, which yields the error number to compare.
class RecordRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are picked for the checks below: row 1 has a NULL note and a time of day, and the
    // amounts include a fraction and a negative number.
    orvtest::RunStatements(
        path_, {"CREATE TABLE t_Rows (FID int, FName nvarchar(20), FAmount decimal(18,2), "
                "FWhen datetime, FNote varchar(10))",
                "INSERT INTO t_Rows VALUES (1, 'one', 12.50, '2026-11-01 08:30:00', NULL)",
                "INSERT INTO t_Rows VALUES (2, 'two', 0.25, '2026-11-02', 'x')",
                "INSERT INTO t_Rows VALUES (3, 'three', -7, '2026-11-03', 'y')"});
    cn_ = orvtest::OpenSqlite(path_);
    // Set before any query runs, since it applies to recordsets opened afterwards. The tests step
    // back with MovePrevious and read AbsolutePosition, which ADO supports on a client-side
    // cursor.
    cn_->SetCursorLocation(orv::ado::adUseClient);
  }

  // `where` is pasted straight after the table name, so it must begin with a blank, as in " WHERE
  // FID > 99". The fixed order is what lets ListCase predict the ids left after skipping rows.
  std::shared_ptr<orv::ado::Recordset> Rows(const std::string& where = "") {
    return cn_->Execute("SELECT FID, FName, FAmount, FWhen, FNote FROM t_Rows" + where +
                        " ORDER BY FID");
  }

  // The order of these members matters: path_ is built from dir_, and since destruction runs
  // backwards the connection is released before the directory object goes.
  orvtest::TempDir dir_{"orvrecords"};
  std::string path_ = dir_.File("rows.db");
  std::shared_ptr<orv::ado::Connection> cn_;
};

TEST_F(RecordRoutinesTest, RowBecomesDictionaryOfFieldNamesWithTypedValuesAndNullKept) {
  auto rs = Rows();
  auto row = Globals::RecordToDictionary(rs);
  ASSERT_EQ(row->Count(), 5);
  // Keys are numbered from 1 in field order and keep the field's spelling, while the lookup of
  // "fid" below shows that reading ignores case.
  EXPECT_EQ(row->KeyAt(1), "FID");
  EXPECT_EQ(row->KeyAt(5), "FNote");
  EXPECT_EQ(row->Value("fid"), Variant(int32_t{1}));
  EXPECT_EQ(row->Value("FName"), Variant("one"));
  // The decimal(18,2) column has to arrive as Currency, not as a double or text, so the type is
  // checked apart from the value.
  EXPECT_EQ(row->Value("FAmount").type(), VarType::Currency);
  EXPECT_DOUBLE_EQ(row->Value("FAmount").to_r8(), 12.5);
  EXPECT_EQ(row->Value("FWhen"), Variant(orv::Date::FromParts(2026, 11, 1, 8, 30, 0)));
  EXPECT_TRUE(row->Value("FNote").is_null());
  EXPECT_EQ(rs->AbsolutePosition(), 1) << "the recordset is not moved";
}

TEST_F(RecordRoutinesTest, LaterOfTwoFieldsWithOneNameIsHeldUnderTheFirstSpelling) {
  auto rs = cn_->Execute("SELECT 1 AS FCode, 'b' AS fcode, 3 AS FOther");
  auto row = Globals::RecordToDictionary(rs);
  // Three fields give two entries, because FCode and fcode are one key. The second replaces the
  // value 1 with "b" but leaves the key as first written.
  ASSERT_EQ(row->Count(), 2);
  EXPECT_EQ(row->KeyAt(1), "FCode");
  EXPECT_EQ(row->Value("FCODE"), Variant("b"));
}

TEST_F(RecordRoutinesTest, RecordsetWithoutFieldsGivesEmptyDictionary) {
  orv::ado::Recordset rs;
  rs.Load({}, {{}});
  EXPECT_EQ(Globals::RecordToDictionary(rs)->Count(), 0);
}

TEST_F(RecordRoutinesTest, RowAtBofOrEofOrClosedOrNothingRaisesTheReadError) {
  auto at_eof = Rows(" WHERE FID > 99");
  // A single row cannot be made from an empty result, so this raises, whereas RecordsetToList
  // gives an empty list for the same query.
  EXPECT_EQ(ErrorOf([&] { Globals::RecordToDictionary(at_eof); }), orv::ado::adErrNoCurrentRecord);
  auto at_bof = Rows();
  // One step back from the first row lands before it, at BOF, where there is no current record
  // either.
  at_bof->MovePrevious();
  EXPECT_EQ(ErrorOf([&] { Globals::RecordToDictionary(at_bof); }), orv::ado::adErrNoCurrentRecord);
  auto closed = Rows();
  closed->Close();
  EXPECT_EQ(ErrorOf([&] { Globals::RecordToDictionary(closed); }), orv::ado::adErrObjectClosed);
  EXPECT_EQ(ErrorOf([&] { Globals::RecordToDictionary(nullptr); }), orv::err::kObjectNotSet);
  EXPECT_EQ(ErrorOf([&] { Globals::RecordsetToList(nullptr); }), orv::err::kObjectNotSet);
}

struct ListCase {
  const char* what;
  int skip_before;  // rows read past before the conversion
  std::vector<int32_t> ids;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RecordsetToListCases : public RecordRoutinesTest,
                             public ::testing::WithParamInterface<ListCase> {};

TEST_P(RecordsetToListCases, ListHoldsRowsFromCurrentToEndAndLeavesEof) {
  auto rs = Rows();
  // With skip_before 3 this moves past the last of the three rows, so the conversion starts at
  // EOF.
  for (int i = 0; i < GetParam().skip_before; ++i) rs->MoveNext();
  auto list = Globals::RecordsetToList(rs);
  ASSERT_EQ(list->Count(), static_cast<int32_t>(GetParam().ids.size()));
  for (size_t i = 0; i < GetParam().ids.size(); ++i) {
    // The loop counts from 0 and the list from 1. The cast is checked before use, so an item of
    // another type fails the test instead of being dereferenced.
    auto row = orv::As<orv::Dictionary>(list->Item(static_cast<int32_t>(i) + 1));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Value("FID"), Variant(GetParam().ids[i])) << "item " << i + 1;
    EXPECT_EQ(row->Count(), 5);
  }
  // The conversion uses up the recordset: a caller who wants the rows again has to move back or
  // run the query again.
  EXPECT_TRUE(rs->Eof());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordsetToListCases,
    ::testing::Values(ListCase{"from the first row all rows in order", 0, {1, 2, 3}},
                      ListCase{"from the second row the rows before are left out", 1, {2, 3}},
                      ListCase{"on the last row one item", 2, {3}},
                      ListCase{"already read to the end an empty list not an error", 3, {}}),
    orvtest::CaseName());

TEST_F(RecordRoutinesTest, EmptyResultGivesEmptyListAndForwardOnlyReadSuffices) {
  EXPECT_EQ(Globals::RecordsetToList(Rows(" WHERE FID > 99"))->Count(), 0);
  auto rs = std::make_shared<orv::ado::Recordset>();
  // ADO does not let a forward-only cursor step back, so one pass from the current row has to be
  // enough to build the list.
  rs->Open("SELECT FID FROM t_Rows ORDER BY FID", Variant(cn_), orv::ado::adOpenForwardOnly,
           orv::ado::adLockReadOnly, orv::ado::adCmdText);
  EXPECT_EQ(Globals::RecordsetToList(rs)->Count(), 3);
}

// A list of named Dictionaries and a way to read back the names in order.
std::shared_ptr<orv::Dictionary> Named(const std::string& name) {
  auto d = std::make_shared<orv::Dictionary>();
  d->SetValue("name", Variant(name));
  return d;
}
std::shared_ptr<orv::DictionaryList> ListOf(const std::vector<std::string>& names) {
  auto list = std::make_shared<orv::DictionaryList>();
  for (const auto& n : names) list->Add(Named(n));
  return list;
}
// Every item must be a Dictionary holding "name", as ListOf makes them, because the result of the
// cast is used unchecked.
std::vector<std::string> NamesOf(const orv::DictionaryList& list) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= list.Count(); ++i)
    names.push_back(orv::As<orv::Dictionary>(list.Item(i))->Value("name").to_string());
  return names;
}

struct InsertCase {
  const char* what;
  std::vector<std::string> before;
  int32_t index;
  std::vector<std::string> after;  // empty: the call raises 9 and the list is unchanged
};

class InsertListItemCases : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertListItemCases, ItemLandsAtIndexAndLaterItemsMoveUp) {
  const InsertCase& c = GetParam();
  auto list = ListOf(c.before);
  auto item = Named("new");
  // An empty `after` is free to mark a refusal, because a successful insert leaves at least one
  // item.
  if (c.after.empty()) {
    EXPECT_EQ(ErrorOf([&] { Globals::InsertListItem(list, c.index, item); }),
              orv::err::kSubscriptRange);
    EXPECT_EQ(NamesOf(*list), c.before);
    return;
  }
  Globals::InsertListItem(list, c.index, item);
  EXPECT_EQ(NamesOf(*list), c.after);
  // Equal names would also be found on a copy, so the stored reference itself is compared with the
  // one passed in.
  EXPECT_EQ(list->Item(c.index), orv::ObjectRef(item)) << "the very object is stored";
}

// Valid positions run from 1 to one past the last item: with three items index 4 appends, while
// with two items the limit is 3 and index 4 is refused. The empty list is the exception, as even
// index 1 is refused there.
INSTANTIATE_TEST_SUITE_P(
    Lists, InsertListItemCases,
    ::testing::Values(
        InsertCase{
            "at 1 of three the new item is first", {"a", "b", "c"}, 1, {"new", "a", "b", "c"}},
        InsertCase{"at 2 of three", {"a", "b", "c"}, 2, {"a", "new", "b", "c"}},
        InsertCase{"at the last of three", {"a", "b", "c"}, 3, {"a", "b", "new", "c"}},
        InsertCase{"at UpperIndex plus 1 appends", {"a", "b", "c"}, 4, {"a", "b", "c", "new"}},
        InsertCase{"at 1 of one", {"a"}, 1, {"new", "a"}},
        InsertCase{"at 2 of one appends", {"a"}, 2, {"a", "new"}},
        InsertCase{"index 0 is refused with the list unchanged", {"a", "b"}, 0, {}},
        InsertCase{"index beyond UpperIndex plus 1 is refused", {"a", "b"}, 4, {}},
        InsertCase{"an empty list is refused", {}, 1, {}}),
    orvtest::CaseName());

TEST(InsertListItem, NothingListRaises91) {
  EXPECT_EQ(ErrorOf([] { Globals::InsertListItem(nullptr, 1, Named("x")); }),
            orv::err::kObjectNotSet);
}

TEST(ClearCollection, ItemsAreRemovedAndTheVariableEndsAsNothing) {
  auto col = std::make_shared<orv::Collection>();
  col->Add(Variant("a"));
  col->Add(Variant(int32_t{2}), "k");
  col->Add(Variant::Null());
  // ClearCollection resets the caller's variable, so without this second reference the test could
  // not tell emptying the shared collection from merely letting go of it.
  auto kept = col;  // a second reference sees the emptied collection
  Globals::ClearCollection(col);
  EXPECT_EQ(col, nullptr);
  EXPECT_EQ(kept->Count(), 0);
  EXPECT_FALSE(kept->Contains("k"));
}

TEST(ClearCollection, NothingStaysNothingWithoutError) {
  std::shared_ptr<orv::Collection> col;
  EXPECT_NO_THROW(Globals::ClearCollection(col));
  EXPECT_EQ(col, nullptr);
}

struct SplitCase {
  const char* what;
  std::string text;
  Variant delimiter;
  std::vector<std::string> pieces;
};

class SplitToCollectionCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitToCollectionCases, PiecesComeTrimmedInOrder) {
  const SplitCase& c = GetParam();
  auto col = Globals::SplitToCollection(c.text, c.delimiter);
  // A text without pieces still gives a collection, with a count of 0, so callers can loop over
  // the result without a null check.
  ASSERT_TRUE(col);
  std::vector<std::string> pieces;
  for (int32_t i = 1; i <= col->Count(); ++i) {
    EXPECT_EQ(col->Item(i).type(), VarType::String);
    pieces.push_back(col->Item(i).to_string());
  }
  EXPECT_EQ(pieces, c.pieces);
}

// A piece ends at each delimiter, and a rest is added only if there is one: "a,,b" gives "a", "",
// "b", but "a,b," gives just "a", "b". Spaces between delimiters trim to an empty piece, while a
// text of nothing but spaces gives none. The wide comma takes three bytes in UTF-8, so the search
// must resume after all of them or the next piece would start with leftover bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitToCollectionCases,
    ::testing::Values(
        SplitCase{"three words with spaces around commas",
                  "a , bb ,  ccc",
                  Variant(","),
                  {"a", "bb", "ccc"}},
        SplitCase{"two commas in a row keep an empty piece", "a,,b", Variant(","), {"a", "", "b"}},
        SplitCase{
            "a trailing delimiter gives no empty last piece", "a,b,", Variant(","), {"a", "b"}},
        SplitCase{"a leading delimiter gives an empty first piece", ",a", Variant(","), {"", "a"}},
        SplitCase{"spaces only between delimiters give an empty piece",
                  "a,   ,b",
                  Variant(","),
                  {"a", "", "b"}},
        SplitCase{"an empty text gives nothing", "", Variant(","), {}},
        SplitCase{"a text of spaces only gives nothing", "    ", Variant(","), {}},
        SplitCase{"a text without the delimiter is one piece", "  abc  ", Variant(","), {"abc"}},
        SplitCase{"only spaces are trimmed tabs stay", "\ta\t;b", Variant(";"), {"\ta\t", "b"}},
        SplitCase{"the delimiter is compared with case", "aXbxc", Variant("x"), {"aXb", "c"}},
        SplitCase{"a delimiter of several bytes resumes after its character",
                  "甲，乙，丙",
                  Variant("，"),
                  {"甲", "乙", "丙"}},
        SplitCase{"a numeric delimiter is taken as its text",
                  "1020304",
                  Variant(int32_t{0}),
                  {"1", "2", "3", "4"}},
        SplitCase{"an empty delimiter never matches", " a,b ", Variant(""), {"a,b"}}),
    orvtest::CaseName());

// Null has no text form and is refused, unlike the empty delimiter above, which is accepted and
// leaves the text in one piece.
TEST(SplitToCollection, NullDelimiterRaises94) {
  EXPECT_EQ(ErrorOf([] { Globals::SplitToCollection("a,b", Variant::Null()); }),
            orv::err::kInvalidNull);
}

struct GrowCase {
  const char* what;
  int32_t required;
  int32_t capacity;
  int32_t expected;
};

class GrowCapacityCases : public ::testing::TestWithParam<GrowCase> {};

TEST_P(GrowCapacityCases, CapacityFollowsTheGrowthRule) {
  int32_t capacity = GetParam().capacity;
  // The capacity is passed by reference and changed in place; `required` is only read.
  Globals::GrowCapacity(GetParam().required, capacity);
  EXPECT_EQ(capacity, GetParam().expected);
}

// When required exceeds capacity, the step is required div 8, held between 4 and 1024, and the
// result is the larger of capacity plus step and required. For 12 from 10 the step 1 is raised to
// 4, giving 14; for 100000 from 99990 the step 12500 is lowered to 1024, giving 101014; for 20000
// from 100 the sum 1124 is too small, so 20000 wins. In the last case 2147483000 + 1024 would pass
// the int32_t maximum, so the result stops there.
INSTANTIATE_TEST_SUITE_P(
    Capacities, GrowCapacityCases,
    ::testing::Values(GrowCase{"required 10 from 0 gives 10", 10, 0, 10},
                      GrowCase{"required 12 from 10 gives 14 step raised to 4", 12, 10, 14},
                      GrowCase{"required 100 from 90 gives 102", 100, 90, 102},
                      GrowCase{"required equal to capacity leaves it", 50, 50, 50},
                      GrowCase{"capacity above required leaves it", 5, 80, 80},
                      GrowCase{"step of required div 8", 800, 790, 890},
                      GrowCase{"step lowered to 1024 beyond 8 times 1024", 100000, 99990, 101014},
                      GrowCase{"required beyond capacity plus step wins", 20000, 100, 20000},
                      GrowCase{"no overflow near the 32 bit maximum", 2147483647, 2147483000,
                               2147483647}),
    orvtest::CaseName());

TEST(ClearParameters, EveryParameterGoes) {
  auto cmd = std::make_shared<orv::ado::Command>();
  // Three parameters are needed to expose a loop that removes by rising index: taking out position
  // 0 moves p1 down to it, position 1 then removes p2, and p1 is left over.
  for (int i = 0; i < 3; ++i)
    cmd->GetParameters().Append(cmd->CreateParameter("p" + std::to_string(i), orv::ado::adInteger,
                                                     orv::ado::adParamInput, 0, Variant(i)));
  Globals::ClearParameters(cmd);
  EXPECT_EQ(cmd->GetParameters().Count(), 0);
  // Clearing a command that has no parameters left is allowed, so callers need not check the count
  // first.
  EXPECT_NO_THROW(Globals::ClearParameters(cmd));
  EXPECT_EQ(ErrorOf([] { Globals::ClearParameters(nullptr); }), orv::err::kObjectNotSet);
}

}  // namespace
