// Scheme saves and deletes run in the transaction that clsPaUpdate requires: committed
// when the call ends normally, rolled back when an object of it aborts or the call fails.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "filters/fake_ledger.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace {

using filters_test::TestDsn;
using ORVPAIns::clsPaInfo;
using ORVPAIns::clsPaUpdate;

// GoogleTest builds a fresh fixture for each test, so each test starts with its own directory and
// ledger.db, while the cases looped over inside one test share a database.
class SchemeTransactions : public ::testing::Test {
 protected:
  void SetUp() override { orvsuite::RegisterLinkedClasses(); }

  // Opens its own scope, so call it once the scope of the change has ended; it then shows what
  // outlived that scope. Names come back joined by "||", and no schemes give "".
  std::string List() {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    return std::make_shared<clsPaInfo>()->GetInsImpFilterList(dsn_, "PaDataInsImportLdg", 0);
  }
  // Completes in a scope of its own before the case under test opens one, so a rollback there
  // can't take this scheme away.
  void SaveOutside(const std::string& name) {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    std::make_shared<clsPaUpdate>()->SaveInsImpFilterData(dsn_, name, orv::Variant("x"),
                                                          "PaDataInsImportLdg");
    scope.Complete();
  }

  // Must stay declared before dsn_, whose initialiser calls dir_.File(); members are initialised
  // in declaration order.
  orvtest::TempDir dir_{"orv-scheme-tx"};
  std::string dsn_ = TestDsn(orvtest::NewDatabaseFile(dir_.File("ledger.db")));
};

TEST_F(SchemeTransactions, WorkCommitsWhenTheCallEndsAndIsRolledBackOnAbortOrFailure) {
  enum class End { Complete, AbortThenComplete, Fail, ScopeEndsWithoutComplete };
  struct Case {
    const char* what;
    bool save;  // save a new scheme, or delete the committed scheme "Kept"
    End end;
    bool changed;
  };
  const Case cases[] = {
      {"a save that completes", true, End::Complete, true},
      {"a save after which an object votes SetAbort", true, End::AbortThenComplete, false},
      {"a save in a call that fails", true, End::Fail, false},
      {"a save whose scope just ends", true, End::ScopeEndsWithoutComplete, true},
      {"a delete after which an object votes SetAbort", false, End::AbortThenComplete, false},
      {"a delete in a call that fails", false, End::Fail, false},
      {"a delete that completes", false, End::Complete, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveOutside("Kept");
    try {
      // Declared inside the try block so that its destructor has run, normally or by unwinding,
      // before List() reads the result.
      orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
      auto update = std::make_shared<clsPaUpdate>();
      if (c.save) {
        EXPECT_TRUE(
            update->SaveInsImpFilterData(dsn_, "New", orv::Variant("data"), "PaDataInsImportLdg"));
      } else {
        EXPECT_TRUE(
            update->DelInsImpFilterData(dsn_, "Kept", orv::Variant(), "PaDataInsImportLdg"));
      }
      switch (c.end) {
        case End::Complete:
          scope.Complete();
          break;
        case End::AbortThenComplete:
          // The vote comes before Complete(), and the case expects no change: a later Complete()
          // must not override an earlier abort.
          orv::GetObjectContext().SetAbort();
          scope.Complete();
          break;
        case End::Fail:
          throw std::runtime_error("the call failed");
        case End::ScopeEndsWithoutComplete:
          break;
      }
    } catch (const std::runtime_error&) {
    }
    // A rolled-back save leaves "Kept"; a committed delete leaves "", as "Kept" was the only
    // scheme.
    const std::string expected =
        c.save ? (c.changed ? "Kept||New" : "Kept") : (c.changed ? "" : "Kept");
    EXPECT_EQ(List(), expected);
    // Back to the one committed scheme for the next case.
    orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
    // Runs after every case, even when "New" was never stored, so the result isn't checked. A
    // deleted "Kept" returns through SaveOutside in the next round.
    std::make_shared<clsPaUpdate>()->DelInsImpFilterData(dsn_, "New", orv::Variant(),
                                                         "PaDataInsImportLdg");
    scope.Complete();
  }
}

TEST_F(SchemeTransactions, OutsideATransactionEachStatementCommitsAtOnce) {
  {
    orv::ObjectContextScope scope(orv::TransactionAttribute::NotSupported);
    EXPECT_TRUE(std::make_shared<clsPaUpdate>()->SaveInsImpFilterData(
        dsn_, "Plain", orv::Variant("x"), "PaDataInsImportLdg"));
    // With no transaction to roll back, the vote leaves the saved row in place.
    orv::GetObjectContext().SetAbort();
  }
  EXPECT_EQ(List(), "Plain");
}

}  // namespace
