// The public interface of clsPaInfo and the library's registration entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/registration_store.h"
#include "service/class_ids.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

extern "C" {
// Declared by hand, because clients find these functions by their plain C names. Such names carry
// no parameter types, so the linker does not notice if a signature here differs from the
// library's. The results follow the COM convention: zero or above is success, below zero is
// failure.
int32_t DllGetClassObject(const char* class_id, orv::ClassFactory** factory);
int32_t DllRegisterServer();
int32_t DllUnregisterServer();
int32_t DllCanUnloadNow();
}

namespace ORVPAIns {
namespace {

// Checks the late-bound interface as a whole, in order. The ids run without a gap from 0x60030002
// to 0x60030009, so a method inserted in the middle or moved would shift the numbers that existing
// clients hold. The method bodies are not called, only the member table is read.
TEST(ClsPaInfoInterface, DispatchIdsNamesAndParametersInInterfaceOrder) {
  struct Param {
    const char* name;
    bool optional;
    orv::Variant default_value;
  };
  struct Member {
    orv::DispId id;
    const char* name;
    std::vector<Param> params;
  };
  // Stands in the table for parameters that have no default. It is not compared, because the check
  // of defaults skips required parameters.
  const orv::Variant none = orv::Variant::Missing();
  // The default of strFliterType in both methods that have this parameter.
  const orv::Variant filter_type("PaDataInsImportLdg");
  const std::vector<Member> expected = {
      {0x60030002,
       "GetImpPaInsDataRS",
       {{"sDsn", false, none},
        {"sImportType", false, none},
        {"sSelYear", false, none},
        {"sSelPeriod", false, none}}},
      {0x60030003,
       "GetInsImpFilterList",
       {{"sDsn", false, none},
        {"strFliterType", true, filter_type},
        {"lngImpDataType", true, orv::Variant(int32_t{0})}}},
      {0x60030004,
       "GetInsImpFilterDetailSet",
       {{"sDsn", false, none}, {"strCurName", false, none}, {"strFliterType", true, filter_type}}},
      {0x60030005, "GetInsTypeList", {{"sDsn", false, none}}},
      {0x60030006, "GetInsItemList", {{"sDsn", false, none}, {"sInsType", false, none}}},
      {0x60030007, "GetYearList", {{"sDsn", false, none}}},
      {0x60030008, "GetPeriodList", {{"sDsn", false, none}}},
      {0x60030009, "GetPaDescDataList", {{"sDsn", false, none}}},
  };
  clsPaInfo info;
  const auto& members = info.members()->members();
  // Ends the test if a method was added or removed, before the loop indexes both lists side by
  // side.
  ASSERT_EQ(members.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].id, expected[i].id);
    EXPECT_EQ(members[i].name, expected[i].name);  // exact spelling
    EXPECT_EQ(members[i].kind, orv::InvokeKind::Method);
    // Guards the parameter loop in the same way, since both lists are indexed with p.
    ASSERT_EQ(members[i].params.size(), expected[i].params.size());
    for (size_t p = 0; p < expected[i].params.size(); ++p) {
      EXPECT_EQ(members[i].params[p].name, expected[i].params[p].name);
      EXPECT_EQ(members[i].params[p].optional, expected[i].params[p].optional);
      if (expected[i].params[p].optional) {
        EXPECT_EQ(members[i].params[p].default_value, expected[i].params[p].default_value);
      }
    }
  }
  EXPECT_EQ(info.type_name(), "clsPaInfo");
}

// An error can leave the object in two ways: raised inside a method, or raised while the arguments
// are converted, before the method body runs. The first keeps the source it already has, and the
// second gets the program id of the class.
TEST(ClsPaInfoInterface, ErrorsWithoutSourceGetTheClassAsSource) {
  // Outside a host the voting method fails on the missing context; its own source stays.
  auto info = std::make_shared<clsPaInfo>();
  try {
    info->call("GetInsTypeList", {orv::Variant("Language=EN")});
    // Without this line a call that returns normally would pass the test, since the checks stand
    // only in the handler.
    FAIL() << "expected an error";
  } catch (const orv::ComError& e) {
    // Only a real number and some source are required, as the source is not this class's to fix
    // here.
    EXPECT_NE(e.number(), 0);
    EXPECT_FALSE(e.source().empty());
  }
  // A text parameter given Null fails the conversion at the boundary (94), with the class
  // as its source.
  try {
    // Called with valid text, this method reports its failures in a dictionary. Null does not get
    // that far, so the error arrives as an exception.
    info->call("GetImpPaInsDataRS",
               {orv::Variant::Null(), orv::Variant("1"), orv::Variant("2026"), orv::Variant("1")});
    FAIL() << "expected an error";
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kInvalidNull);
    EXPECT_EQ(e.source(), "ORVPAIns.clsPaInfo");
  }
}

TEST(ComponentIdentifiers, FixedBraceGuids) {
  // Requires the braces and upper-case hex digits. regex_match has to cover the whole string, so
  // extra characters at either end fail too.
  const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  const std::vector<std::string> ids = {kTypeLibraryId, clsPaInfo::kClassId,
                                        clsPaInfo::kInterfaceId, clsPaUpdate::kClassId,
                                        clsPaUpdate::kInterfaceId};
  for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, guid)) << id;
  // The inner loop starts behind i, so each of the ten pairs of the five ids is compared once and
  // no id is compared with itself.
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  EXPECT_STREQ(kTypeLibraryVersion, "1.0");
  // Clients bind to these values.
  EXPECT_STREQ(clsPaInfo::kClassId, "{D281A190-C850-4E56-88A8-59DD6F6F61C8}");
  EXPECT_STREQ(clsPaUpdate::kClassId, "{6D620368-58A7-4FC5-839D-59A1337746B9}");
}

TEST(LibraryEntryPoints, ClassObjectsForBothClassesOnly) {
  orv::ClassFactory* f = nullptr;
  ASSERT_EQ(DllGetClassObject(clsPaInfo::kClassId, &f), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->CreateInstance()->type_name(), "clsPaInfo");
  std::string lower = clsPaUpdate::kClassId;
  // The class id is written in small letters to show that the lookup ignores case. The cast to
  // unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(DllGetClassObject(lower.c_str(), &f), 0);
  EXPECT_EQ(f->CreateInstance()->type_name(), "clsPaUpdate");
  // An id that belongs to neither class fails and also sets the pointer to null. Until then f
  // still held the factory of the call before, so a caller that ignores the result cannot go on
  // using a stale one.
  EXPECT_LT(DllGetClassObject("{00000000-0000-0000-0000-000000000000}", &f), 0);
  EXPECT_EQ(f, nullptr);
  // A missing output pointer is answered with a failure code and is not written through.
  EXPECT_LT(DllGetClassObject(clsPaInfo::kClassId, nullptr), 0);
  // In COM the value 1 is S_FALSE: the call succeeded and the answer is no.
  EXPECT_EQ(DllCanUnloadNow(), 1);  // stays loaded
}

class Registration : public ::testing::Test {
 protected:
  // Each test starts from an empty store of its own: the cases of this binary run as
  // parallel processes, and a store shared between them would let one case's
  // registration show through in another.
  void SetUp() override {
    // The value is copied into a string at once, because the pointer from getenv may become
    // invalid with the setenv below.
    if (const char* old = getenv("ORVPAINS_REGISTRY")) saved_ = old;
    setenv("ORVPAINS_REGISTRY", dir_.File("registry").c_str(), 1);
  }
  void TearDown() override {
    // An empty saved_ means that there was no earlier value. The variable is then removed, so that
    // it does not go on naming this test's directory.
    if (saved_.empty()) {
      unsetenv("ORVPAINS_REGISTRY");
    } else {
      setenv("ORVPAINS_REGISTRY", saved_.c_str(), 1);
    }
  }

  // A member, so the directory object still exists while TearDown restores the variable.
  orvtest::TempDir dir_{"orv-component-registry"};
  std::string saved_;
};

// The order matters: creation has to fail first, then DllRegisterServer fills the store, and only
// then can it succeed. This shows that the store is what makes the classes known.
TEST_F(Registration, ClassesAreCreatedThroughTheStoreOnly) {
  // Nothing is linked in: before registration the program ids are unknown.
  EXPECT_EQ(orvtest::ErrorOf([] { orv::CreateObject("ORVPAIns.clsPaInfo"); }),
            orv::err::kCantCreate);
  ASSERT_EQ(DllRegisterServer(), 0);
  // Program ids are found without regard to case, while the object reports its type name in the
  // original spelling.
  orv::ObjectRef info = orv::CreateObject("orvpains.CLSPAINFO");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type_name(), "clsPaInfo");
  EXPECT_EQ(orv::CreateObject("ORVPAIns.clsPaUpdate")->type_name(), "clsPaUpdate");
}

TEST_F(Registration, RegisterWritesBothClassesAndUnregisterRemovesExactlyThem) {
  // Taken inside the test, after SetUp has pointed the variable at this test's own directory.
  orv::RegistrationStore store = orv::RegistrationStore::Default();
  // An entry of some other library, which has to survive both registering and unregistering.
  orv::ClassRegistration other{"{11111111-2222-3333-4444-555555555555}",
                               "Other.Thing",
                               "/usr/lib/libother.so",
                               "Apartment",
                               "",
                               "1.0",
                               ""};
  store.Register(other);
  ASSERT_EQ(DllRegisterServer(), 0);
  ASSERT_EQ(DllRegisterServer(), 0);  // registering again replaces, never duplicates
  // The foreign entry and the two classes make three. Had the second registration added entries,
  // there would be five.
  EXPECT_EQ(store.All().size(), 3u);
  struct Expected {
    const char* prog_id;
    const char* class_id;
    const char* transaction;
  };
  // The two classes differ in their transaction setting. In COM+ terms, Supported joins the
  // caller's transaction if there is one, while Required also starts one if there is none.
  for (const Expected& e : {Expected{"ORVPAIns.clsPaInfo", clsPaInfo::kClassId, "Supported"},
                            Expected{"ORVPAIns.clsPaUpdate", clsPaUpdate::kClassId, "Required"}}) {
    SCOPED_TRACE(e.prog_id);
    auto reg = store.FindByProgId(e.prog_id);
    // The checks below read through the optional, so the test has to end here if the class was not
    // found.
    ASSERT_TRUE(reg.has_value());
    EXPECT_EQ(reg->class_id, e.class_id);
    EXPECT_EQ(reg->prog_id, e.prog_id);
    EXPECT_EQ(reg->threading_model, "Apartment");
    EXPECT_EQ(reg->type_library_id, kTypeLibraryId);
    EXPECT_EQ(reg->type_library_version, "1.0");
    EXPECT_EQ(reg->transaction, e.transaction);
    // The library's real file: libOrvpaIns.so.<major>.<minor>.<patch>.
    EXPECT_TRUE(
        std::filesystem::path(reg->library_path).filename().string().starts_with("libOrvpaIns.so"))
        << reg->library_path;
    // The entry has to lead to a file on disk, because objects are created by loading the library
    // from this path.
    EXPECT_TRUE(std::filesystem::exists(reg->library_path));
  }
  ASSERT_EQ(DllUnregisterServer(), 0);
  // One class is looked up by program id and the other by class id, so both ways of finding an
  // entry are checked after the removal.
  EXPECT_FALSE(store.FindByProgId("ORVPAIns.clsPaInfo").has_value());
  EXPECT_FALSE(store.FindByClassId(clsPaUpdate::kClassId).has_value());
  ASSERT_EQ(store.All().size(), 1u);
  EXPECT_EQ(store.All()[0].prog_id, "Other.Thing");
  EXPECT_EQ(DllUnregisterServer(), 0);  // nothing left to remove is no failure
}

}  // namespace
}  // namespace ORVPAIns
