// The report of a connection's data-access errors and the classifier it asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "connection/data_source_fixture.h"
#include "platform/data/ado.h"
#include "platform/runtime/class_registry.h"
#include "suite/suite_module.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace {

using orv::Variant;
using orv::ado::Error;

constexpr const char* kClassifier = "DODezerUvizod.CheckADOError";

// Takes the classifier away for the scope: not linked in, and a registration store of the
// scope's own that holds nothing.
class ClassifierAway {
 public:
  // The value is copied into saved_ before setenv, because the pointer from getenv may not survive
  // a change of that variable. Both sources have to go: with the class merely unregistered, a
  // registration store in use could still supply it.
  explicit ClassifierAway(const std::string& empty_store) {
    if (const char* p = std::getenv("ORVPAINS_REGISTRY")) saved_ = p;
    setenv("ORVPAINS_REGISTRY", empty_store.c_str(), 1);
    orv::UnregisterClass(kClassifier);
  }
  ~ClassifierAway() {
    // A variable that was not set must be removed again, since one set to an empty string is a
    // different state for the code that reads it.
    if (saved_)
      setenv("ORVPAINS_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("ORVPAINS_REGISTRY");
    // The environment is restored first, then the class that the constructor unregistered is put
    // back for the tests that follow in the same process.
    orvsuite::RegisterLinkedClasses();
  }

 private:
  std::optional<std::string> saved_;
};

// The error number is fixed at 0, so a report that takes its number from such a warning would show
// up in the comparisons below.
std::shared_ptr<Error> Warning(const char* state, int32_t native, const char* text) {
  return std::make_shared<Error>(0, "Microsoft OLE DB Provider", text, native, state);
}

// This is the expected text for one error. Its last line also ends in CRLF, so the blocks of
// several errors are joined without a separator, as the tests below do with a plus sign.
std::string Block(const Error& e) {
  return "Number:" + std::to_string(e.Number()) + "\r\nSource:" + e.Source() +
         "\r\nDescription:" + e.Description() +
         "\r\nNativeError:" + std::to_string(e.NativeError()) + "\r\nSQLState:" + e.SQLState() +
         "\r\n";
}

class ErrorReport : public orvtest::DataSourceTest {
 protected:
  // The test opens cn_ itself and passes it to ds_, so HasADOError is checked on a connection that
  // the data source did not hand out.
  void SetUp() override {
    orvsuite::RegisterLinkedClasses();
    cn_ = orvtest::OpenSqlite(path_);
    ds_ = orvtest::DataSourceOf(Dsn(path_));
  }

  // The diagnostic that a refused statement leaves on the connection.
  std::shared_ptr<Error> RealError() {
    // The misspelt keyword makes SQLite refuse the statement, which fills the collection with
    // exactly one error.
    EXPECT_THROW(cn_->Execute("selec 1"), orv::ComError);
    EXPECT_EQ(cn_->GetErrors().Count(), 1);
    return cn_->GetErrors().Item(0);
  }
  // Clear drops the collection's own references, but an error fetched earlier through RealError
  // lives on in the caller's shared_ptr and can be appended again.
  void SetErrors(const std::vector<std::shared_ptr<Error>>& errors) {
    cn_->GetErrors().Clear();
    for (const auto& e : errors) cn_->GetErrors().Append(e);
  }

  std::shared_ptr<orv::ado::Connection> cn_;
  std::shared_ptr<ORVPAIns::CDataSource> ds_;
};

TEST_F(ErrorReport, EmptyCollectionIsNoErrorAndTheClassifierIsNotCreated) {
  ClassifierAway away(dir_.File("registry"));  // creating it now would count as an error
  cn_->Execute("select 1");
  ASSERT_EQ(cn_->GetErrors().Count(), 0);
  EXPECT_FALSE(ds_->HasADOError(*cn_, true));
}

TEST_F(ErrorReport, RefusedStatementOnSqliteIsARealError) {
  auto real = RealError();
  const orv::ComError e = orvtest::CaughtError([&] { ds_->HasADOError(*cn_, true); });
  EXPECT_EQ(e.number(), real->Number());
  EXPECT_EQ(e.number(), orv::ado::adErrErrorsInCommand);
  EXPECT_EQ(e.source(), "ORVPAIns");
  EXPECT_EQ(e.description(), Block(*real));
  // The constant adErrErrorsInCommand is negative as a signed 32-bit number, and the report must
  // print it that way, not as an unsigned or hexadecimal value.
  EXPECT_NE(e.description().find("Number:-2147217900\r\n"), std::string::npos)
      << "negative numbers in decimal with a minus sign";
  // Raising the report did not empty the collection, so the same question without raising still
  // answers true.
  EXPECT_TRUE(ds_->HasADOError(*cn_, false));
}

TEST_F(ErrorReport, WarningsOnlyRaiseNothingEvenWhenAsked) {
  SetErrors({Warning("01004", 0, "String data, right truncation"),
             Warning("01000", 5701, "Changed database context to 'payroll'.")});
  // With true as the second argument a counted error would be raised, so a plain false proves that
  // neither warning counted.
  EXPECT_FALSE(ds_->HasADOError(*cn_, true));
}

TEST_F(ErrorReport, SecondOfTwoIsRealItsNumberIsRaisedAndBothBlocksListed) {
  auto real = RealError();
  auto warning = Warning("01000", 5703, "Changed language setting to us_english.");
  // The warning goes first on purpose: its number 0 must be passed over in favour of the real
  // error's number, yet its block still opens the description.
  SetErrors({warning, real});
  const orv::ComError e = orvtest::CaughtError([&] { ds_->HasADOError(*cn_, true); });
  EXPECT_EQ(e.number(), real->Number());
  EXPECT_EQ(e.description(), Block(*warning) + Block(*real));
}

TEST_F(ErrorReport, FirstRealErrorGivesTheNumberAndLaterOnesAreListedOnly) {
  auto first = std::make_shared<Error>(-2147467259, "Driver", "first", 14, "HY000");
  auto second = std::make_shared<Error>(1234, "Driver", "second", 208, "42S02");
  SetErrors({first, second});
  const orv::ComError e = orvtest::CaughtError([&] { ds_->HasADOError(*cn_, true); });
  // Both errors are real, so the order in the collection decides: -2147467259 is raised and 1234
  // appears in the text alone.
  EXPECT_EQ(e.number(), -2147467259);
  EXPECT_EQ(e.description(), Block(*first) + Block(*second));
}

TEST_F(ErrorReport, ClassifierUnavailableMakesEveryErrorCountWithTheCreationFailure) {
  ClassifierAway away(dir_.File("registry"));
  // The creation failure is caught separately first, because its description is part of the report
  // expected below.
  const orv::ComError creation = orvtest::CaughtError([] { orv::CreateObject(kClassifier); });
  ASSERT_EQ(creation.number(), orv::err::kCantCreate);
  auto warning = Warning("01000", 0, "just a message");
  SetErrors({warning});
  const orv::ComError e = orvtest::CaughtError([&] { ds_->HasADOError(*cn_, true); });
  EXPECT_EQ(e.number(), orv::err::kCantCreate);
  // The creation failure comes before the errors and has just a number and a description line. A
  // state 01000 message, which the classifier would dismiss, counts here because nothing can
  // classify it.
  EXPECT_EQ(e.description(),
            "Number:429\r\nDescription:" + creation.description() + "\r\n" + Block(*warning));
  EXPECT_TRUE(ds_->HasADOError(*cn_, false));
}

TEST_F(ErrorReport, AnswersLateBound) {
  // Called for its effect on cn_; the returned error is not needed.
  RealError();
  orv::ObjectRef ds = ds_;
  EXPECT_EQ(ds->call("HasADOError", {Variant(cn_), Variant(false)}), Variant(true));
  EXPECT_EQ(orvtest::ErrorOf([&] {
              ds->call("HasADOError", {Variant(cn_), Variant(true)});
            }),
            orv::ado::adErrErrorsInCommand);
  // An object reference that holds nothing raises kObjectNotSet even with false as the second
  // argument, which suppresses the report but not a bad argument.
  EXPECT_EQ(orvtest::ErrorOf([&] {
              ds->call("HasADOError", {Variant(orv::ObjectRef()), Variant(false)});
            }),
            orv::err::kObjectNotSet);
}

// Only the state and the native code vary between cases, as these are what the verdict is tested
// against.
struct ClassifyCase {
  const char* what;
  const char* state;
  int32_t native;
  bool is_error;
};

class Classifier : public ::testing::TestWithParam<ClassifyCase> {
 protected:
  static void SetUpTestSuite() { orvsuite::RegisterLinkedClasses(); }
};

TEST_P(Classifier, WarningsAndMessagesAreNoErrors) {
  orv::ObjectRef classifier = orv::CreateObject(kClassifier);
  // The number is 1 for each case, including those expected to be no error, so a nonzero number
  // alone must not make an error count.
  auto e = std::make_shared<Error>(1, "Driver", "text", GetParam().native, GetParam().state);
  EXPECT_EQ(classifier->call("IsError", {Variant(e)}), Variant(GetParam().is_error));
}

// States beginning with 01 and the state 00000 are no errors, whatever the native code: 01000
// gives false with 0, 5701 and 5703. An empty state counts as an error even with native code 0, so
// an unclassified problem is not lost.
INSTANTIATE_TEST_SUITE_P(
    States, Classifier,
    ::testing::Values(ClassifyCase{"truncation warning", "01004", 0, false},
                      ClassifyCase{"general warning", "01000", 0, false},
                      ClassifyCase{"changed database context", "01000", 5701, false},
                      ClassifyCase{"changed language setting", "01000", 5703, false},
                      ClassifyCase{"success state", "00000", 0, false},
                      ClassifyCase{"SQLite error", "HY000", 1, true},
                      ClassifyCase{"missing table", "42S02", 208, true},
                      ClassifyCase{"link failure", "08S01", 20009, true},
                      ClassifyCase{"no state at all", "", 0, true}),
    orvtest::CaseName());

// Two kinds of wrong argument are kept apart: an object reference holding nothing gives
// kObjectNotSet, while a number, which is no object at all, gives kTypeMismatch.
TEST(ClassifierArguments, NothingOrNoObjectRaises) {
  orvsuite::RegisterLinkedClasses();
  orv::ObjectRef classifier = orv::CreateObject(kClassifier);
  EXPECT_EQ(orvtest::ErrorOf([&] { classifier->call("IsError", {Variant(orv::ObjectRef())}); }),
            orv::err::kObjectNotSet);
  EXPECT_EQ(orvtest::ErrorOf([&] { classifier->call("IsError", {Variant(3)}); }),
            orv::err::kTypeMismatch);
}

}  // namespace
