// The transaction vote of every public method and what a bad property string does to it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"
#include "suite/suite_module.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using orvtest::ErrorOf;

// A new object of one of the two public classes.
orv::ObjectRef NewObject(const std::string& prog_id) {
  if (prog_id == ORVPAIns::clsPaUpdate::kProgId) return std::make_shared<ORVPAIns::clsPaUpdate>();
  return std::make_shared<ORVPAIns::clsPaInfo>();
}

struct MethodCase {
  const char* prog_id;
  const char* method;
  std::vector<orv::Variant> args_after_dsn;
  bool votes;           // calls SetComplete before anything else
  bool builds_context;  // parses sDsn, so a bad one makes it fail
};

class Votes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvsuite::RegisterLinkedClasses(); }

  void SetUp() override {
    auto cn = orvtest::OpenSqlite(db_);
    orv::demo::ApplySqliteSchema(*cn);
    cn->Execute("insert into hr_ins_type (GUID, Number, Name) values ('T1', '01', 'pension')");
    cn->Close();
  }

  // Calls the method late-bound inside a host call with the transaction attribute of its
  // class; gives the error number it raised (0 for none) and whether it voted.
  int32_t CallIn(const MethodCase& c, const std::string& dsn, bool* voted,
                 orv::Variant* result = nullptr) {
    const bool update = std::string(c.prog_id) == "ORVPAIns.clsPaUpdate";
    orv::ObjectContextScope scope(update ? orv::TransactionAttribute::Required
                                         : orv::TransactionAttribute::Supported);
    orv::ObjectRef object = NewObject(c.prog_id);
    orv::CallArgs args{orv::Variant(dsn)};
    args.values.insert(args.values.end(), c.args_after_dsn.begin(), c.args_after_dsn.end());
    int32_t error = ErrorOf([&] {
      orv::Variant r = object->call(c.method, args);
      if (result) *result = r;
    });
    *voted = scope.context().completed();
    return error;
  }

  // Saves the scheme "plan" through the ledger-setup service, so that the scheme methods
  // have something to read and delete.
  static void SaveScheme(const std::string& dsn) {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    orv::ObjectRef update = NewObject(ORVPAIns::clsPaUpdate::kProgId);
    ASSERT_TRUE(
        update
            ->call("SaveInsImpFilterData", {orv::Variant(dsn), orv::Variant("plan"),
                                            orv::Variant(std::string("importType") + '\0' + "1")})
            .to_bool());
  }

  // A property string that reaches the test database but names no "Language".
  std::string WithoutLanguage() const {
    return "ConnectString={" + orvtest::SqliteConnectString(db_) + "};DBMS Name=SQLite";
  }

  orvtest::TempDir dir_;
  std::string db_ = dir_.File("votes.db");
};

const std::vector<MethodCase>& Methods() {
  static const std::vector<MethodCase> methods = {
      {"ORVPAIns.clsPaInfo",
       "GetImpPaInsDataRS",
       {orv::Variant("1"), orv::Variant("2026"), orv::Variant("11")},
       true,
       true},
      {"ORVPAIns.clsPaInfo", "GetInsImpFilterList", {}, true, true},
      {"ORVPAIns.clsPaInfo", "GetInsImpFilterDetailSet", {orv::Variant("plan")}, false, false},
      {"ORVPAIns.clsPaInfo", "GetInsTypeList", {}, true, true},
      {"ORVPAIns.clsPaInfo", "GetInsItemList", {orv::Variant("pension")}, true, true},
      {"ORVPAIns.clsPaInfo", "GetYearList", {}, true, true},
      {"ORVPAIns.clsPaInfo", "GetPeriodList", {}, true, true},
      {"ORVPAIns.clsPaInfo", "GetPaDescDataList", {}, true, true},
      {"ORVPAIns.clsPaUpdate",
       "SaveInsImpFilterData",
       {orv::Variant("plan"), orv::Variant(std::string("importType") + '\0' + "1")},
       false,
       false},
      {"ORVPAIns.clsPaUpdate",
       "DelInsImpFilterData",
       {orv::Variant("plan"), orv::Variant()},
       false,
       false},
  };
  return methods;
}

TEST_F(Votes, EachMethodVotesAsItsTableSaysOnAGoodPropertyString) {
  SaveScheme(orvtest::DsnFor(db_));
  for (const auto& c : Methods()) {
    SCOPED_TRACE(c.method);
    bool voted = !c.votes;
    EXPECT_EQ(CallIn(c, orvtest::DsnFor(db_), &voted), 0);
    EXPECT_EQ(voted, c.votes);
  }
}

// A property string without "Language", or with a key given twice in another case, fails
// every method that builds the call context (the import reports it instead of raising),
// and the vote cast before the failure stands. The methods that parse nothing cast no
// vote, and a missing "Language" does not affect them (the ledger-setup service they call
// reads the property string itself, so a duplicate key may).
TEST_F(Votes, TheVoteStandsWhenTheContextFailsAfterIt) {
  struct BadDsn {
    const char* what;
    std::string dsn;
    int32_t error;
    bool others_succeed;  // the methods that parse nothing still succeed
  };
  const BadDsn bad[] = {
      {"no Language", WithoutLanguage(), orv::err::kInvalidCall, true},
      {"Language twice", orvtest::DsnFor(db_) + ";LANGUAGE=EN", orv::err::kDuplicateKey, false},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    SaveScheme(orvtest::DsnFor(db_));
    for (const auto& c : Methods()) {
      SCOPED_TRACE(c.method);
      bool voted = !c.votes;
      orv::Variant result;
      const int32_t error = CallIn(c, b.dsn, &voted, &result);
      EXPECT_EQ(voted, c.votes);
      if (std::string(c.method) == "GetImpPaInsDataRS") {
        ASSERT_EQ(error, 0);
        auto d = orv::As<orv::Dictionary>(result.to_object());
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->Lookup("RS"));
        EXPECT_TRUE(d->Lookup("ErrMsg"));
      } else if (c.builds_context) {
        EXPECT_EQ(error, b.error);
      } else if (b.others_succeed) {
        EXPECT_EQ(error, 0);
      }
    }
  }
}

}  // namespace
