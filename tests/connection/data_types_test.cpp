// Data type mapping: t_DataTypeInfo read once into the process-wide group, by position.
#include <gtest/gtest.h>

#include "connection/data_source_fixture.h"
#include "platform/foundation/dictionary.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace {

using orv::Variant;
using orvtest::DataSourceOf;
using orvtest::ErrorOf;

// FDataType, FTypeName, FMaxPrecision, FMinScale, FMaxScale, FActualType, FActualSize,
// FBindType
const std::vector<std::string> kRows = {
    "(3, 'int', NULL, NULL, NULL, 3, 4, 3)",
    "(5, 'float', NULL, NULL, NULL, 5, NULL, 5)",
    "(129, 'char', 8000, NULL, NULL, 129, NULL, 129)",
    "(131, 'decimal', 38, 0, 38, 131, NULL, 131)",
    "(133, 'numeric(18,2) identity', 38, 2, 10, 131, 17, 139)",
    "(134, 'x)y(z', 20, NULL, NULL, 200, NULL, 201)",
    "(136, 'odd(tail', 10, 5, 3, 136, NULL, 136)",
    "(200, 'varchar()', 8000, NULL, NULL, 200, NULL, 200)",
    "(202, 'nvarchar()', 4000, NULL, NULL, 202, NULL, 203)",
};

// Values the caller's by-reference arguments hold before the call.
constexpr int16_t kActualTypeBefore = -7;
// The three starting values differ from each other and from every value the rows can yield in
// these cases, so finding one afterwards proves that the argument was not written.
constexpr int32_t kActualSizeBefore = -8;
constexpr int16_t kBindTypeBefore = -9;

// One request together with the results of GetTypeName and GetActualType, which are both called
// with the same data type, precision and scale.
struct TypeCase {
  const char* what;
  int32_t data_type;
  int32_t precision;
  int16_t scale;
  // GetTypeName's answer and the by-reference values afterwards.
  std::string name;
  int32_t precision_after;
  int16_t scale_after;
  int16_t actual_type;
  int32_t actual_size;
  // Shared by both methods, and by GetBindType when the request is not refused.
  int16_t bind_type;
  // GetActualType's answer and its by-reference values afterwards (it never zeroes
  // precision or scale, so its ActualSize can differ).
  int16_t actual;
  // Row 5 shows the difference: it has no maximum precision and no size, so the size falls back to
  // the precision. For precision 12, GetTypeName has already set it to 0 and gives size 0, while
  // GetActualType leaves it and gives 12.
  int32_t actual_precision_after;
  int16_t actual_scale_after;
  int32_t actual_size_after;
};

// The limits work in a fixed order: the maximum first, then the minimum. Scale 4 with minimum 5
// and maximum 3 drops to 3 and ends at 5. In the name, the text before "(" is kept, the new
// parentheses follow, and then comes the text after the first ")": "x)y(z" with precision 5 gives
// "x)y" + "(5)" + "y(z". Without a ")", everything after "(" is kept, so "odd(tail" becomes
// "odd(4,5)tail". Scale appears in the name when the row has scale bounds.
const TypeCase kTypeCases[] = {
    {"precision too large keeps every by reference value", 129, 9000, 3, "", 9000, 3,
     kActualTypeBefore, kActualSizeBefore, kBindTypeBefore, 0, 9000, 3, kActualSizeBefore},
    {"precision equal to the maximum is accepted", 129, 8000, 0, "char(8000)", 8000, 0, 129, 8000,
     129, 129, 8000, 0, 8000},
    {"no precision gives the stored name and zeroes precision and scale", 3, 10, 2, "int", 0, 0, 3,
     4, 3, 3, 10, 2, 4},
    {"no precision and no size gives size 0", 5, 12, 0, "float", 0, 0, 5, 0, 5, 5, 12, 0, 12},
    {"name without parentheses and without scale", 129, 20, 4, "char(20)", 20, 4, 129, 20, 129, 129,
     20, 4, 20},
    {"name without parentheses with scale", 131, 18, 4, "decimal(18,4)", 18, 4, 131, 18, 131, 131,
     18, 4, 18},
    {"placeholder with trailing text keeps the text", 133, 18, 5, "numeric(18,5) identity", 18, 5,
     131, 17, 139, 131, 18, 5, 17},
    {"scale above the maximum is lowered", 133, 18, 12, "numeric(18,10) identity", 18, 10, 131, 17,
     139, 131, 18, 10, 17},
    {"scale below the minimum is raised", 133, 18, 1, "numeric(18,2) identity", 18, 2, 131, 17, 139,
     131, 18, 2, 17},
    {"negative scale is raised to zero", 131, 9, -4, "decimal(9,0)", 9, 0, 131, 9, 131, 131, 9, 0,
     9},
    {"negative precision is written with a minus sign", 129, -5, 0, "char(-5)", -5, 0, 129, -5, 129,
     129, -5, 0, -5},
    {"closing parenthesis before the opening one", 134, 5, 0, "x)y(5)y(z", 5, 0, 200, 5, 201, 200,
     5, 0, 5},
    {"bounds the wrong way round let the minimum win and no closing parenthesis keeps the rest",
     136, 4, 4, "odd(4,5)tail", 4, 5, 136, 4, 136, 136, 4, 5, 4},
    {"200 is answered from the later row of 202", 200, 30, 0, "nvarchar(30)", 30, 0, 202, 30, 203,
     202, 30, 0, 30},
    {"202 is read at 200", 202, 4000, 0, "nvarchar(4000)", 4000, 0, 202, 4000, 203, 202, 4000, 0,
     4000},
};

class DataTypes : public orvtest::DataSourceTest, public ::testing::WithParamInterface<TypeCase> {
 protected:
  // Each case runs in a new fixture with its own version text, so it loads the table into a group
  // of its own and cannot profit from an earlier case.
  void SetUp() override { orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows)); }
};

TEST_P(DataTypes, TypeNameAndActualTypeWriteBackWhatTheRowSays) {
  const TypeCase& c = GetParam();
  auto ds = DataSourceOf(Dsn(path_));

  int32_t precision = c.precision;
  int16_t scale = c.scale;
  int16_t actual_type = kActualTypeBefore;
  int32_t actual_size = kActualSizeBefore;
  int16_t bind_type = kBindTypeBefore;
  // This first question loads the group; the later calls in the test are answered from it.
  EXPECT_EQ(ds->GetTypeName(c.data_type, precision, scale, actual_type, actual_size, bind_type),
            c.name);
  EXPECT_EQ(precision, c.precision_after);
  EXPECT_EQ(scale, c.scale_after);
  EXPECT_EQ(actual_type, c.actual_type);
  EXPECT_EQ(actual_size, c.actual_size);
  EXPECT_EQ(bind_type, c.bind_type);

  // GetTypeName may have changed its arguments, so they are set back before the second method gets
  // the same request. The actual type needs no reset because GetActualType returns it instead of
  // writing it.
  precision = c.precision;
  scale = c.scale;
  actual_size = kActualSizeBefore;
  bind_type = kBindTypeBefore;
  EXPECT_EQ(ds->GetActualType(c.data_type, precision, scale, actual_size, bind_type), c.actual);
  EXPECT_EQ(precision, c.actual_precision_after);
  EXPECT_EQ(scale, c.actual_scale_after);
  EXPECT_EQ(actual_size, c.actual_size_after);
  EXPECT_EQ(bind_type, c.bind_type);
  // An empty name marks a refused precision. GetBindType takes no precision and so cannot refuse:
  // for 129 it would give 129, not the untouched starting value the case expects.
  if (!c.name.empty()) {
    EXPECT_EQ(ds->GetBindType(c.data_type), c.bind_type);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, DataTypes, ::testing::ValuesIn(kTypeCases), orvtest::CaseName());

// Unlike DataTypes, this fixture creates no table in advance, because several tests need a
// missing, faulty or differently declared one.
class DataTypeTable : public orvtest::DataSourceTest {};

TEST_F(DataTypeTable, TypeWithoutRowRaisesMissingPropertyAndWritesNothing) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  auto ds = DataSourceOf(Dsn(path_));
  int32_t precision = 10;
  int16_t scale = 2, actual_type = kActualTypeBefore, bind_type = kBindTypeBefore;
  int32_t actual_size = kActualSizeBefore;
  // No row has data type 7. The table itself loads without trouble, so the error concerns the
  // missing position in the group.
  EXPECT_EQ(
      ErrorOf([&] { ds->GetTypeName(7, precision, scale, actual_type, actual_size, bind_type); }),
      orv::err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { ds->GetActualType(7, precision, scale, actual_size, bind_type); }),
            orv::err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { ds->GetBindType(7); }), orv::err::kInvalidCall);
  // All three calls shared these variables, so one check at the end covers both methods that take
  // references.
  EXPECT_EQ(precision, 10);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(actual_type, kActualTypeBefore);
  EXPECT_EQ(actual_size, kActualSizeBefore);
  EXPECT_EQ(bind_type, kBindTypeBefore);
}

TEST_F(DataTypeTable, GroupHoldsRowDictionariesByPositionWithNullKept) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  auto ds = DataSourceOf(Dsn(path_));
  // The question comes before the group is opened because it is what triggers the load; GroupNamed
  // alone would give a group without rows.
  ASSERT_EQ(ds->GetBindType(3), 3);
  auto group = orvtest::GroupNamed(TypeGroupName());
  // The position is the data type number, not the order of the row in the table.
  auto row = orv::As<orv::Dictionary>(group->PropertyByPosition(3)->Value().to_object());
  ASSERT_TRUE(row);
  // One entry per column, with KeyAt counting from 1. NULL columns are kept as Null entries, which
  // the methods need in order to tell "no limit" from a limit of 0.
  EXPECT_EQ(row->Count(), 8);
  EXPECT_EQ(row->KeyAt(1), "FDataType");
  EXPECT_EQ(row->Value("FTypeName"), Variant("int"));
  EXPECT_TRUE(row->Value("FMaxPrecision").is_null());
  EXPECT_EQ(row->Value("FActualSize"), Variant(int32_t{4}));
  // The row of 202 is stored at position 200, so nothing exists at its own number.
  EXPECT_EQ(ErrorOf([&] { group->PropertyByPosition(202); }), orv::err::kInvalidCall);
}

TEST_F(DataTypeTable, TableReadOnceThenServedFromTheGroup) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  auto ds = DataSourceOf(Dsn(path_));
  ASSERT_EQ(ds->GetBindType(133), 139);
  orvtest::RunStatements(path_, {"UPDATE t_DataTypeInfo SET FBindType = 1"});
  // A second data source with the same property string shares the process-wide group, so it still
  // answers 139 although the table now holds 1.
  EXPECT_EQ(DataSourceOf(Dsn(path_))->GetBindType(133), 139);
}

TEST_F(DataTypeTable, FailedLoadIsReportedToEveryCallerAndTheNextQuestionLoadsAgain) {
  // This makes the file a valid database that lacks the table being asked for.
  orvtest::RunStatements(path_, {"CREATE TABLE t_Other (FID int)"});
  auto ds = DataSourceOf(Dsn(path_));
  // The second attempt shows that a failed load does not leave the group marked as loaded;
  // otherwise it would raise the error for a missing position instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(ErrorOf([&] { ds->GetBindType(3); }), orv::ado::adErrErrorsInCommand);
  }
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  // The same object recovers once the table exists, so the failure is not remembered in the data
  // source either.
  EXPECT_EQ(ds->GetBindType(3), 3);
}

TEST_F(DataTypeTable, LoadFailingPartWayNeverShowsTheRowsItStored) {
  // The NULL data type in the middle row cannot serve as a position, so the load breaks off
  // between two good rows.
  orvtest::RunStatements(path_,
                         orvtest::DataTypeTable({"(3, 'int', NULL, NULL, NULL, 3, 4, 3)",
                                                 "(NULL, 'odd', NULL, NULL, NULL, 0, 0, 0)",
                                                 "(5, 'float', NULL, NULL, NULL, 5, 8, 5)"}));
  auto ds = DataSourceOf(Dsn(path_));
  // Type 3 was inserted before the faulty row and type 5 after it. Asking for 3 again checks that
  // its row, possibly stored by the failed attempts, is still not given out.
  for (int32_t type : {3, 5, 3}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ErrorOf([&] { ds->GetBindType(type); }), orv::err::kInvalidNull);
  }
  orvtest::RunStatements(path_, {"DELETE FROM t_DataTypeInfo WHERE FDataType IS NULL"});
  EXPECT_EQ(ds->GetBindType(5), 5);
}

TEST_F(DataTypeTable, NonNumericBoundRaisesTypeMismatch) {
  // The limits are declared as text here so that 'many' can stand as a maximum precision. It
  // cannot be converted to a number, and the caller gets a type mismatch instead of a request
  // without a limit.
  orvtest::RunStatements(path_,
                         {"CREATE TABLE t_DataTypeInfo (FDataType INTEGER, FTypeName TEXT, "
                          "FMaxPrecision TEXT, FMinScale TEXT, FMaxScale TEXT, FActualType "
                          "INTEGER, FActualSize INTEGER, FBindType INTEGER)",
                          "INSERT INTO t_DataTypeInfo VALUES (129, 'char', 'many', NULL, NULL, "
                          "129, NULL, 129)"});
  auto ds = DataSourceOf(Dsn(path_));
  int32_t precision = 10, actual_size = 0;
  int16_t scale = 0, bind_type = 0;
  EXPECT_EQ(ErrorOf([&] { ds->GetActualType(129, precision, scale, actual_size, bind_type); }),
            orv::err::kTypeMismatch);
}

TEST_F(DataTypeTable, LateBoundCallsWriteBackOnlyWhatTheyAssign) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  orv::ObjectRef ds = DataSourceOf(Dsn(path_));

  // Invoke writes results back into this argument list, so the values can be inspected after the
  // call. The last three start empty and receive their type from the method.
  orv::CallArgs fits{Variant(133), Variant(18), Variant(int16_t{12}),
                     Variant(),    Variant(),   Variant()};
  EXPECT_EQ(ds->invoke("GetTypeName", orv::InvokeKind::Method, fits),
            Variant("numeric(18,10) identity"));
  EXPECT_EQ(fits.values[1], Variant(18)) << "the precision is not assigned here";
  // The requested scale 12 exceeds the row's maximum of 10, so this argument is assigned and comes
  // back lowered.
  EXPECT_EQ(fits.values[2], Variant(int16_t{10}));
  EXPECT_EQ(fits.values[3], Variant(int16_t{131}));
  EXPECT_EQ(fits.values[4], Variant(int32_t{17}));
  EXPECT_EQ(fits.values[5], Variant(int16_t{139}));

  // Precision is passed as a double and scale as text. Type 3 has no maximum precision, so both
  // are assigned 0 and come back with the types the method declares.
  orv::CallArgs zeroed{Variant(3), Variant(10.0), Variant("2"), Variant(), Variant(), Variant()};
  EXPECT_EQ(ds->invoke("GetTypeName", orv::InvokeKind::Method, zeroed), Variant("int"));
  EXPECT_EQ(zeroed.values[1], Variant(int32_t{0}));
  EXPECT_EQ(zeroed.values[2], Variant(int16_t{0}));

  // Too large: every argument keeps its value and its type.
  const std::vector<Variant> before{Variant(129), Variant(9000.0),     Variant("3"),
                                    Variant(),    Variant(int32_t{1}), Variant()};
  // Precision 9000 exceeds the 8000 allowed for 129, so nothing is assigned. The double and the
  // text must come back as they were, not as the integers they were converted to for the call.
  orv::CallArgs too_large;
  too_large.values = before;
  EXPECT_EQ(ds->invoke("GetTypeName", orv::InvokeKind::Method, too_large), Variant(""));
  EXPECT_EQ(too_large.values, before);
  // One argument fewer than for GetTypeName, since the actual type is the return value here.
  orv::CallArgs too_large_actual{Variant(129), Variant(9000.0), Variant("3"), Variant(), Variant()};
  const std::vector<Variant> before_actual = too_large_actual.values;
  EXPECT_EQ(ds->invoke("GetActualType", orv::InvokeKind::Method, too_large_actual),
            Variant(int16_t{0}));
  EXPECT_EQ(too_large_actual.values, before_actual);

  // Type 131 allows scales 0 to 38, so 3 stays untouched. Its row has no size, so the size written
  // is the precision, 18.
  orv::CallArgs actual{Variant(131), Variant(18), Variant(int16_t{3}), Variant(), Variant()};
  EXPECT_EQ(ds->invoke("GetActualType", orv::InvokeKind::Method, actual), Variant(int16_t{131}));
  EXPECT_EQ(actual.values[2], Variant(int16_t{3})) << "a scale within bounds is not assigned";
  EXPECT_EQ(actual.values[3], Variant(int32_t{18}));
  EXPECT_EQ(actual.values[4], Variant(int16_t{131}));

  EXPECT_EQ(ds->call("GetBindType", {Variant(202)}), Variant(int16_t{203}));
}

TEST_F(DataTypeTable, LoadDataTypeInfoFillsTheGroupItIsGiven) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  auto ds = DataSourceOf(Dsn(path_));
  // The name is unrelated to the one the data source derives from its property string, so the rows
  // found here can only come from the explicit load.
  auto group = orvtest::GroupNamed(orvtest::UniqueVersion("given"));
  ds->LoadDataTypeInfo(group);
  // Both the 200 row and the 202 row go to position 200. The later one replaces the earlier, which
  // is why "varchar()" is gone.
  auto row = orv::As<orv::Dictionary>(group->PropertyByPosition(200)->Value().to_object());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Value("FTypeName"), Variant("nvarchar()"));

  auto late = orvtest::GroupNamed(orvtest::UniqueVersion("late"));
  // The late-bound call must hand on the same group object, because the rows are then looked for
  // in the test's own reference.
  orv::ObjectRef(ds)->call("LoadDataTypeInfo", {Variant(late)});
  EXPECT_EQ(orv::As<orv::Dictionary>(late->PropertyByPosition(3)->Value().to_object())
                ->Value("FTypeName"),
            Variant("int"));
  std::shared_ptr<orv::SharedPropertyGroup> nothing;
  EXPECT_EQ(ErrorOf([&] { ds->LoadDataTypeInfo(nothing); }), orv::err::kObjectNotSet);
}

TEST_F(DataTypeTable, GroupMadeAndFilledByAnotherPartyIsTakenAsLoaded) {
  orvtest::RunStatements(path_, orvtest::DataTypeTable(kRows));
  auto ds = DataSourceOf(Dsn(path_));
  auto group = orvtest::GroupNamed(TypeGroupName());
  auto row = std::make_shared<orv::Dictionary>();
  // With these four entries Null, the row has no limits and no fixed size.
  for (const char* key : {"FMaxPrecision", "FMinScale", "FMaxScale", "FActualSize"})
    row->SetValue(key, Variant::Null());
  row->SetValue("FTypeName", Variant("mine"));
  row->SetValue("FActualType", Variant(3));
  row->SetValue("FBindType", Variant(77));
  bool existed = false;
  // The group is filled at position 3 before the data source has asked anything, so no load of its
  // own has taken place.
  group->CreatePropertyByPosition(3, existed)->SetValue(Variant(row));
  // The answer 77 comes from the prepared row; the table would have given 3.
  EXPECT_EQ(ds->GetBindType(3), 77);
  // The table does have a row for 5, but it is not consulted to complete a group that is already
  // taken as loaded, so the position is simply missing.
  EXPECT_EQ(ErrorOf([&] { ds->GetBindType(5); }), orv::err::kInvalidCall);
}

}  // namespace
