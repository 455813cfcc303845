// Saving and deleting import filter schemes against a scripted ledger-setup service.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "filters/fake_ledger.h"
#include "platform/runtime/error.h"
#include "service/clsPaUpdate.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace {

using filters_test::Install;
using filters_test::Script;
using filters_test::TestDsn;
using ORVPAIns::clsPaUpdate;
using orvtest::ErrorOf;

class FilterUpdate : public ::testing::Test {
 protected:
  void SetUp() override { Install(); }
  std::shared_ptr<clsPaUpdate> update_ = std::make_shared<clsPaUpdate>();
};

TEST_F(FilterUpdate, SaveHandsTheNameTwiceAndTheDataAsGiven) {
  // The literal is split after the zero escape because "\02" would be read as a single character.
  // The explicit length, 10 letters plus the zero plus "2" making 12, keeps the text beyond the
  // zero.
  const orv::Variant data(
      std::string("importType\0"
                  "2",
                  12));
  EXPECT_TRUE(update_->SaveInsImpFilterData("dsn text", "Mine", data, "T"));
  // ASSERT stops the test here, since indexing calls[0] on an empty list would be undefined.
  ASSERT_EQ(Script().calls.size(), 1u);
  const auto& call = Script().calls[0];
  EXPECT_EQ(call.method, "SavePageFormat");
  ASSERT_EQ(call.args.size(), 5u);
  EXPECT_EQ(call.args[0].to_string(), "dsn text");
  EXPECT_EQ(call.args[1].to_string(), "Mine");
  EXPECT_EQ(call.args[2].to_string(), "T");
  EXPECT_EQ(call.args[3].to_string(), "Mine");
  // The payload is compared as a Variant instead of through to_string. It holds a zero character,
  // so text cut at the first zero would not match.
  EXPECT_EQ(call.args[4], data);
}

// Delete sends the type before the name, the reverse of the order save uses. Three arguments
// arrive whatever the data is, which shows that the data is not forwarded.
TEST_F(FilterUpdate, DeleteHandsTypeThenNameAndIgnoresTheData) {
  for (const orv::Variant& data : {orv::Variant(), orv::Variant::Null(), orv::Variant("x")}) {
    // Calls accumulate across passes. Without this the second pass would count two calls, and
    // calls[0] would still be the one from the first.
    Script().calls.clear();
    EXPECT_TRUE(update_->DelInsImpFilterData("dsn text", "Mine", data, "T"));
    ASSERT_EQ(Script().calls.size(), 1u);
    const auto& call = Script().calls[0];
    EXPECT_EQ(call.method, "DelPageFormat");
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0].to_string(), "dsn text");
    EXPECT_EQ(call.args[1].to_string(), "T");
    EXPECT_EQ(call.args[2].to_string(), "Mine");
  }
}

TEST_F(FilterUpdate, NeedsNoObjectContextAndPassesThePropertyStringUnparsed) {
  // Outside any object context, with a property string no parser would accept.
  EXPECT_TRUE(update_->SaveInsImpFilterData("A=1;a=2", "Mine", "x"));
  EXPECT_EQ(Script().calls[0].args[0].to_string(), "A=1;a=2");
  // No type was passed, so this argument shows the default that the C++ signature supplies.
  EXPECT_EQ(Script().calls[0].args[2].to_string(), "PaDataInsImportLdg");
}

// The what text serves both as the case's name in the output and as the message on a failed
// expectation.
struct AnswerCase {
  const char* what;
  orv::Variant answer;
  bool expected;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.what; }

// WithParamInterface is used because FilterUpdate already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class ServiceAnswers : public FilterUpdate, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ServiceAnswers, ConvertToBooleanTheOrdinaryWay) {
  Script().save_answer = GetParam().answer;
  Script().del_answer = GetParam().answer;
  EXPECT_EQ(update_->SaveInsImpFilterData(TestDsn(), "S", "x"), GetParam().expected)
      << GetParam().what;
  EXPECT_EQ(update_->DelInsImpFilterData(TestDsn(), "S", "x"), GetParam().expected)
      << GetParam().what;
}

// Zero, and text that reads as zero once its spaces are ignored, gives false, and other numbers
// give true whatever their sign. The case 0.5 shows that a fraction is not cut to an integer
// first, which would make it false.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceAnswers,
                         ::testing::Values(AnswerCase{"True", true, true},
                                           AnswerCase{"False", false, false},
                                           AnswerCase{"non-zero number", int32_t{7}, true},
                                           AnswerCase{"minus one", int16_t{-1}, true},
                                           AnswerCase{"zero", int32_t{0}, false},
                                           AnswerCase{"fraction", 0.5, true},
                                           AnswerCase{"text True", "true", true},
                                           AnswerCase{"text number", " 0 ", false},
                                           AnswerCase{"Empty", orv::Variant(), false}),
                         orvtest::CaseName());

struct BadAnswerCase {
  const char* what;
  orv::Variant answer;
  int32_t error;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const BadAnswerCase& c) { return os << c.what; }

class BadServiceAnswers : public FilterUpdate,
                          public ::testing::WithParamInterface<BadAnswerCase> {};

// One scripted answer serves both methods, so save and delete must reject it with the same error
// number.
TEST_P(BadServiceAnswers, EndTheCall) {
  Script().save_answer = GetParam().answer;
  Script().del_answer = GetParam().answer;
  EXPECT_EQ(ErrorOf([&] { update_->SaveInsImpFilterData(TestDsn(), "S", "x"); }), GetParam().error)
      << GetParam().what;
  EXPECT_EQ(ErrorOf([&] { update_->DelInsImpFilterData(TestDsn(), "S", "x"); }), GetParam().error)
      << GetParam().what;
}

// Null differs from Empty here: Empty converts to false in the suite above, while Null raises
// kInvalidNull.
INSTANTIATE_TEST_SUITE_P(Cases, BadServiceAnswers,
                         ::testing::Values(BadAnswerCase{"Null", orv::Variant::Null(),
                                                         orv::err::kInvalidNull},
                                           BadAnswerCase{"text that is no truth value", "saved",
                                                         orv::err::kTypeMismatch}),
                         orvtest::CaseName());

TEST_F(FilterUpdate, ServiceFailuresReachTheCaller) {
  Script().fail_with = orv::err::kErrInvalidValue;
  EXPECT_EQ(ErrorOf([&] { update_->SaveInsImpFilterData(TestDsn(), "S", "x"); }),
            orv::err::kErrInvalidValue);
  // update_ was built before the class is unregistered, yet the error appears in this call, so the
  // service object is created during the call and not held from construction.
  orv::UnregisterClass("ORVBase.LedgerSetup");
  EXPECT_EQ(ErrorOf([&] { update_->DelInsImpFilterData(TestDsn(), "S", "x"); }),
            orv::err::kCantCreate);
}

// An error that already has a source passes through call() unchanged, and one with an empty source
// is given the class's own name.
TEST_F(FilterUpdate, LateBoundErrorsKeepTheirSourceOrGetTheClasssOwn) {
  Script().fail_with = orv::err::kErrNotFound;
  orv::CallArgs args{TestDsn(), "S", "x"};
  try {
    update_->call("SaveInsImpFilterData", args);
    // FAIL marks the path where nothing was thrown; without it a call that wrongly succeeds would
    // pass unnoticed.
    FAIL();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kErrNotFound);
    EXPECT_EQ(e.source(), "ORVBase.LedgerSetup");
    EXPECT_EQ(e.description(), "scripted failure");
  }
  // fail_with is still set from above, so the second call fails with the same number and differs
  // just in its empty source.
  Script().fail_source = "";
  try {
    update_->call("DelInsImpFilterData", args);
    FAIL();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kErrNotFound);
    EXPECT_EQ(e.source(), "ORVPAIns.clsPaUpdate");
  }
}

TEST_F(FilterUpdate, LateBoundCallsByIdAndByNameWithTheDefaultType) {
  orv::CallArgs save_args{TestDsn(), "ByName", "data"};
  EXPECT_EQ(update_->invoke("saveinsimpfilterdata", orv::InvokeKind::Method, save_args),
            orv::Variant(true));
  EXPECT_EQ(Script().calls.back().method, "SavePageFormat");
  EXPECT_EQ(Script().calls.back().args[2].to_string(), "PaDataInsImportLdg");

  orv::CallArgs del_args{TestDsn(), "ById", orv::Variant()};
  // Three positional arguments are followed by a named one that replaces the default type. The
  // name must be spelled as here to match the parameter.
  del_args.named("strFliterType", "Other");
  Script().del_answer = int32_t{0};
  // This id reaches the delete method, and the scripted 0 comes back as a Boolean Variant instead
  // of the service's number.
  EXPECT_EQ(update_->invoke(0x60030003, orv::InvokeKind::Method, del_args), orv::Variant(false));
  EXPECT_EQ(Script().calls.back().method, "DelPageFormat");
  EXPECT_EQ(Script().calls.back().args[1].to_string(), "Other");

  orv::CallArgs named;
  // The named arguments are given in reverse, with the type left out. Each still lands in its own
  // place, so the service sees "N" second and "v" fifth.
  named.named("VarData", "v").named("strFilterName", "N").named("sDsn", "d");
  EXPECT_EQ(update_->invoke(0x60030002, orv::InvokeKind::Method, named), orv::Variant(true));
  EXPECT_EQ(Script().calls.back().args[1].to_string(), "N");
  EXPECT_EQ(Script().calls.back().args[4].to_string(), "v");

  // Delete ignores the data, but the parameter is still required: leaving it out late-bound raises
  // kArgNotOptional.
  orv::CallArgs missing{TestDsn(), "N"};
  EXPECT_EQ(ErrorOf([&] { update_->call("DelInsImpFilterData", missing); }),
            orv::err::kArgNotOptional);
}

}  // namespace
