// Every capability, data type and error member on the demo database.
#include <gtest/gtest.h>

#include "connection/data_source_fixture.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"
#include "support/case_names.h"

namespace {

// One case holds the arguments for GetTypeName together with the name it must return and the
// values it must write back. The name is empty where the type cannot be expressed.
struct DemoType {
  const char* what;
  int32_t data_type;
  int32_t precision;
  int16_t scale;
  std::string name;
  int16_t actual_type;
  // For fixed types this is not the precision passed in: money goes in with precision 19 and comes
  // back with size 8.
  int32_t actual_size;
};

// One demo database for the whole suite.
class DemoDatabase : public ::testing::Test {
 protected:
  // gtest runs this once for DemoTypes and once for DemoDatabase, since both suites inherit it.
  // The tear-down in between frees the first directory before the pointer is set again.
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orvdsdemo");
    path_ = dir_->File("demo.db");
    orv::demo::DemoOptions options;
    options.employees = 4;
    options.first_year = 2026;
    options.years = 1;
    options.periods_per_year = 2;
    orv::demo::CreateDemoDatabase(path_, options);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  std::shared_ptr<ORVPAIns::CDataSource> DataSource() const {
    return orvtest::DataSourceOf(orvtest::DsnWith(path_, "SQLite", version_));
  }

  static orvtest::TempDir* dir_;
  static std::string path_;
  // gtest builds a new fixture object for each test, so this initializer runs again every time,
  // while the static path_ stays the same within a suite.
  std::string version_ = orvtest::UniqueVersion("demo");
};
orvtest::TempDir* DemoDatabase::dir_ = nullptr;
std::string DemoDatabase::path_;

class DemoTypes : public DemoDatabase, public ::testing::WithParamInterface<DemoType> {};

TEST_P(DemoTypes, PayrollColumnTypesMapToTheirDbmsNames) {
  const DemoType& c = GetParam();
  auto ds = DataSource();
  // The -1 seeds show whether GetTypeName wrote its results: for varchar with precision 4001 the
  // name is empty and type, size and bind must still be -1.
  int32_t precision = c.precision, size = -1;
  int16_t scale = c.scale, type = -1, bind = -1;
  EXPECT_EQ(ds->GetTypeName(c.data_type, precision, scale, type, size, bind), c.name);
  EXPECT_EQ(type, c.actual_type);
  EXPECT_EQ(size, c.actual_size);
  EXPECT_EQ(bind, c.name.empty() ? -1 : ds->GetBindType(c.data_type));
}

// An oversized scale is cut instead of refused: precision 28 with scale 40 gives decimal(28,38),
// and the size reported is the precision, 28.
INSTANTIATE_TEST_SUITE_P(
    Types, DemoTypes,
    ::testing::Values(DemoType{"varchar with precision", 200, 30, 0, "nvarchar(30)", 202, 30},
                      DemoType{"nvarchar read at varchar", 202, 255, 0, "nvarchar(255)", 202, 255},
                      DemoType{"decimal with scale", 131, 18, 2, "decimal(18,2)", 131, 18},
                      DemoType{"decimal scale kept within bounds", 131, 28, 40, "decimal(28,38)",
                               131, 28},
                      DemoType{"money", 6, 19, 4, "money", 6, 8},
                      DemoType{"int", 3, 10, 0, "int", 3, 4},
                      DemoType{"datetime", 135, 0, 0, "datetime", 135, 8},
                      DemoType{"bit", 11, 1, 0, "bit", 11, 1},
                      DemoType{"varchar too long for the type", 200, 4001, 0, "", -1, -1}),
    orvtest::CaseName());

TEST_F(DemoDatabase, CapabilityAndErrorMembersAnswer) {
  // HasADOError creates its classifier by class name, so the linked classes must be registered
  // before it is asked.
  orvsuite::RegisterLinkedClasses();
  auto ds = DataSource();
  EXPECT_FALSE(ds->DBMSVersion().empty());
  EXPECT_FALSE(ds->MultipleResults());
  EXPECT_FALSE(ds->LikeEscapeClause());
  EXPECT_FALSE(ds->IEF());
  // The OR is 0 only if all four masks are 0, so one comparison covers them.
  EXPECT_EQ(ds->NumericFunctions() | ds->StringFunctions() | ds->SystemFunctions() |
                ds->DateTimeFunctions(),
            0);
  EXPECT_TRUE(ds->ProcSupported("sp_PeriodFromDate"));
  EXPECT_TRUE(ds->ProcSupported("sp_ObjectInUsed"));
  EXPECT_FALSE(ds->ProcSupported("sp_Unknown"));
  auto cn = ds->Connection();
  EXPECT_FALSE(ds->HasADOError(*cn, true));
  // The refused statement leaves its error on cn, and the next line needs that error there.
  // Passing false asks for the answer without raising.
  EXPECT_THROW(cn->Execute("select * from t_NoSuchTable"), orv::ComError);
  EXPECT_TRUE(ds->HasADOError(*cn, false));
}

}  // namespace
