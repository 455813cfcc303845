/*
 * Exercises class registration from the store file up to created objects. The fixture points
 * ORVPAINS_REGISTRY at a fresh path, so the test, the loaded libraries and CreateObject all meet
 * in the same store. The first tests check the file itself: its format, replacement, removal and
 * location. The later ones load the built libraries, call their exported entry points to register,
 * create objects by program id, and unregister again. Since a library writes to the store named by
 * the environment, the variable has to be set before any entry point is called.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/services/object_context.h"
#include "service/class_ids.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using orvtest::CaughtError;

// ORV_BINARY_DIR must be a string literal, as it is joined to the rest of the path at compile
// time.
constexpr const char* kSuiteLibrary = ORV_BINARY_DIR "/lib/liborvsuite.so";
// Serves as a library that loads but has no DllGetClassObject, for the test of broken
// registrations.
constexpr const char* kPlatformLibrary = ORV_BINARY_DIR "/lib/liborvplatform.so";
constexpr const char* kComponentLibrary = ORV_BINARY_DIR "/lib/libOrvpaIns.so";

// A fresh, not yet existing directory per test; the store lies two levels below it so that
// creating it also creates its directories.
class RegistrationTest : public ::testing::Test {
 protected:
  // The old value is saved before it is overwritten, as an owned copy that setenv cannot
  // invalidate.
  void SetUp() override {
    store_path_ = root_.File("config/orvpains/registry");
    const char* old = getenv("ORVPAINS_REGISTRY");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("ORVPAINS_REGISTRY", store_path_.c_str(), 1);
    // The stand-ins must come from the store, not from the linked-in class table.
    UnregisterClass("VEVA.StringBuilder");
  }
  void TearDown() override {
    if (saved_)
      setenv("ORVPAINS_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("ORVPAINS_REGISTRY");
  }

  // The default library path does not exist, which suits tests that look at entries without
  // creating objects.
  static ClassRegistration Reg(std::string class_id, std::string prog_id,
                               std::string library = "/nowhere/lib.so") {
    return {
        std::move(class_id), std::move(prog_id), std::move(library), "Apartment", "", "1.0", ""};
  }

  // Loads a library and returns one of its exports as the given function type. The handle is never
  // closed, so the pointer stays valid; loading the same library again yields the same handle. A
  // name that is not exported gives null. The check is an EXPECT because an ASSERT cannot be used
  // in a function that returns a value.
  template <class Fn>
  static Fn Entry(const char* name, const char* library = kSuiteLibrary) {
    void* handle = dlopen(library, RTLD_NOW);
    EXPECT_NE(handle, nullptr) << dlerror();
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }

  orvtest::TempDir root_{"orv-registration"};
  std::string store_path_;
  std::optional<std::string> saved_;
};

TEST_F(RegistrationTest, StoreRoundTripsEveryFieldAndCreatesItsDirectories) {
  RegistrationStore store = RegistrationStore::Default();
  EXPECT_EQ(store.path(), store_path_);
  EXPECT_TRUE(store.All().empty());  // no file yet
  // In the file a tab separates fields and a newline ends an entry, so a path holding both, plus a
  // backslash, comes back intact only if the store escapes them.
  ClassRegistration odd{"{1}", "Odd.Class", "/path with\ttab\\and\nnewline.so", "Apartment", "{TL}",
                        "1.0", "Required"};
  store.Register(odd);
  store.Register(Reg("{2}", "Second.Class"));
  ASSERT_TRUE(fs::exists(store_path_));
  // A second store object does the reading, so the entries must come from the file and not from
  // the memory of the one that wrote them.
  auto all = RegistrationStore(store_path_).All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].library_path, odd.library_path);
  EXPECT_EQ(all[0].type_library_id, "{TL}");
  EXPECT_EQ(all[0].transaction, "Required");
  EXPECT_EQ(all[1].prog_id, "Second.Class");
  auto found = store.FindByProgId("odd.CLASS");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->class_id, "{1}");
  EXPECT_EQ(store.FindByClassId("{2}")->prog_id, "Second.Class");
  EXPECT_FALSE(store.FindByProgId("Third.Class"));
  // Only the store and its lock file are left: the temporary file was renamed.
  for (const auto& e : fs::directory_iterator(fs::path(store_path_).parent_path()))
    EXPECT_TRUE(e.path() == store_path_ || e.path() == store_path_ + ".lock") << e.path();
}

TEST_F(RegistrationTest, StoreWrittenBeforeTransactionAttributesStillReads) {
  {
    fs::create_directories(fs::path(store_path_).parent_path());
    std::ofstream old(store_path_);
    // This entry has six fields: the two tabs in a row are an empty type library id, and the
    // seventh field, the transaction attribute, is absent and must read as empty.
    old << "# an older store\n{1}\tOld.Class\t/lib/old.so\tApartment\t\t1.0\n";
  }
  auto found = RegistrationStore::Default().FindByProgId("Old.Class");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->library_path, "/lib/old.so");
  EXPECT_EQ(found->transaction, "");
  // An empty attribute means NotSupported, so old entries keep a defined meaning. The names are
  // matched without regard to case.
  EXPECT_EQ(ParseTransactionAttribute(found->transaction), TransactionAttribute::NotSupported);
  EXPECT_EQ(ParseTransactionAttribute("required"), TransactionAttribute::Required);
  EXPECT_EQ(ParseTransactionAttribute("Supported"), TransactionAttribute::Supported);
}

TEST_F(RegistrationTest, RegisterReplacesAndUnregisterRemovesExactlyThatClass) {
  RegistrationStore store = RegistrationStore::Default();
  store.Register(Reg("{A}", "One.Class"));
  store.Register(Reg("{B}", "Two.Class"));
  store.Register(Reg("{C}", "Three.Class"));
  // An entry is replaced when either its class id or its program id matches, both without regard
  // to case. {a} takes the place of {A}, and {D} displaces {B} because it claims Two.Class, so
  // five calls leave three entries.
  store.Register(Reg("{a}", "One.Class", "/new/place.so"));  // same class id in another case
  store.Register(Reg("{D}", "TWO.CLASS"));                   // same program id, new class id
  auto all = store.All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(store.FindByProgId("One.Class")->library_path, "/new/place.so");
  EXPECT_EQ(store.FindByProgId("two.class")->class_id, "{D}");
  EXPECT_FALSE(store.FindByClassId("{B}"));

  // The entry was last stored as {a}, so removal ignores case too. The result tells whether
  // something was removed, hence false the second time.
  EXPECT_TRUE(store.Unregister("{A}"));
  EXPECT_FALSE(store.Unregister("{A}"));
  EXPECT_FALSE(store.Unregister("{Z}"));
  all = store.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].class_id, "{C}");
  EXPECT_EQ(all[1].class_id, "{D}");
}

TEST_F(RegistrationTest, MalformedStoreRaisesInsteadOfBeingIgnored) {
  fs::create_directories(fs::path(store_path_).parent_path());
  std::ofstream(store_path_) << "# comment\n{1}\tOnly.Three\tFields\n";
  ComError e = CaughtError([&] { RegistrationStore(store_path_).All(); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_NE(e.description().find("line 2"), std::string::npos) << e.description();
}

TEST_F(RegistrationTest, DefaultLocationFollowsTheEnvironment) {
  // The variable would override the other locations. TearDown puts it back.
  unsetenv("ORVPAINS_REGISTRY");
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(RegistrationStore::Default().path(), "/srv/cfg/orvpains/registry");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // The last fallback is built from HOME, so the check is left out where HOME is unset or empty.
  if (home && *home) {
    EXPECT_EQ(RegistrationStore::Default().path(),
              std::string(home) + "/.config/orvpains/registry");
  }
  if (saved_xdg) setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
}

TEST_F(RegistrationTest, SuiteLibrarySelfRegistersServesByProgramIdAndUnregisters) {
  RegistrationStore store = RegistrationStore::Default();
  store.Register(Reg("{FOREIGN}", "Someone.Else"));  // must survive the suite's unregistration

  auto reg = Entry<DllRegisterServerFn>("DllRegisterServer");
  auto unreg = Entry<DllUnregisterServerFn>("DllUnregisterServer");
  auto can_unload = Entry<DllCanUnloadNowFn>("DllCanUnloadNow");
  // Calling a null function pointer would crash the whole test program, so a missing export ends
  // this test here.
  ASSERT_TRUE(reg && unreg && can_unload);
  EXPECT_EQ(can_unload(), 1);  // stays loaded

  ASSERT_EQ(reg(), 0);
  auto entry = store.FindByProgId("veva.stringbuilder");
  ASSERT_TRUE(entry);
  // The library registers its own path in canonical form, with links and relative parts resolved,
  // so the expected path is resolved the same way.
  EXPECT_EQ(entry->library_path, fs::canonical(kSuiteLibrary).string());
  EXPECT_EQ(entry->threading_model, "Apartment");

  ObjectRef sb = CreateObject("VEVA.StringBuilder");
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->type_name(), "StringBuilder");
  // Members are called by name through the object, the way a caller that knows nothing but the
  // program id would use it.
  sb->call("Append", {"SELECT "});
  sb->call("Append", {"1"});
  EXPECT_EQ(sb->get("StringValue").to_string(), "SELECT 1");

  ASSERT_EQ(unreg(), 0);
  EXPECT_FALSE(store.FindByProgId("VEVA.StringBuilder"));
  auto rest = store.All();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].prog_id, "Someone.Else");
  // The library is still loaded at this point, so the failure shows that creation depends on the
  // entry in the store and not on what is in memory.
  ComError e = CaughtError([] { CreateObject("VEVA.StringBuilder"); });
  EXPECT_EQ(e.number(), err::kCantCreate);
  EXPECT_NE(e.description().find("VEVA.StringBuilder"), std::string::npos);
}

TEST_F(RegistrationTest, BrokenRegistrationsRaise429NamingTheProgramId) {
  RegistrationStore store = RegistrationStore::Default();
  struct Case {
    const char* prog_id;
    std::string class_id;
    std::string library;
    const char* hint;
  };
  // Each case gets one step further before it fails: the file cannot be loaded, then the library
  // lacks the entry point, then the entry point knows no such class. The hint tells which step was
  // reached.
  const Case cases[] = {
      {"Missing.Library", "{M1}", "/no/such/library.so", "cannot be loaded"},
      {"No.EntryPoint", "{M2}", fs::canonical(kPlatformLibrary).string(), "DllGetClassObject"},
      {"Unknown.ClassId", "{00000000-0000-0000-0000-000000000000}",
       fs::canonical(kSuiteLibrary).string(), "no class factory"},
  };
  for (const auto& c : cases) store.Register(Reg(c.class_id, c.prog_id, c.library));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog_id);
    ComError e = CaughtError([&] { CreateObject(c.prog_id); });
    EXPECT_EQ(e.number(), err::kCantCreate);
    EXPECT_NE(e.description().find(c.prog_id), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(c.hint), std::string::npos) << e.description();
  }
  // A program id without any entry ends in the same error number as a broken entry.
  EXPECT_EQ(CaughtError([] { CreateObject("Never.Registered"); }).number(), err::kCantCreate);
}

TEST_F(RegistrationTest, GetClassObjectHandsOutOneFactoryPerClass) {
  auto get = Entry<DllGetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(get, nullptr);
  ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), 0);
  auto entry = RegistrationStore::Default().FindByProgId("VEVA.StringBuilder");
  ASSERT_TRUE(entry);
  ClassFactory* f1 = nullptr;
  ClassFactory* f2 = nullptr;
  EXPECT_EQ(get(entry->class_id.c_str(), &f1), 0);
  EXPECT_EQ(get(entry->class_id.c_str(), &f2), 0);
  ASSERT_NE(f1, nullptr);
  // Repeated requests for a class must return the same factory, while the factory itself makes
  // separate objects.
  EXPECT_EQ(f1, f2);
  // Both results live until the comparison is done, so the second object cannot reuse the address
  // of the first.
  EXPECT_NE(f1->CreateInstance(), f1->CreateInstance());  // a new object each time
  // Starts with a value that is not null, so the check below proves that a failed request clears
  // the pointer. It is never dereferenced.
  ClassFactory* none = reinterpret_cast<ClassFactory*>(1);
  EXPECT_LT(get("{not-a-class}", &none), 0);
  EXPECT_EQ(none, nullptr);
  // Without a place to put the factory the call has to report failure as a negative result.
  EXPECT_LT(get(entry->class_id.c_str(), nullptr), 0);
}

TEST_F(RegistrationTest, StringBuilderAppendsManyPiecesInOrder) {
  ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), 0);
  ObjectRef sb = CreateObject("veva.StringBuilder");
  EXPECT_EQ(sb->get("StringValue").to_string(), "");
  std::string expected;
  // The pieces differ by their number, so a lost, repeated or swapped piece changes the final
  // text.
  for (int i = 0; i < 20000; ++i) {
    std::string piece = " OR t.FID=" + std::to_string(i);
    // The member name is in lower case here and capitalised below; both must reach the same
    // method.
    sb->call("append", {Variant(piece)});
    expected += piece;
  }
  // An empty piece is accepted and adds nothing to the expected text.
  sb->call("Append", {""});
  sb->call("Append", {Variant(12)});  // non-text arguments are appended as text
  expected += "12";
  EXPECT_EQ(sb->get("StringValue").to_string(), expected);
  EXPECT_EQ(sb->get("").to_string(), expected);  // default member
  EXPECT_EQ(CaughtError([&] { sb->call("Append"); }).number(), err::kArgNotOptional);
}

TEST_F(RegistrationTest, ComponentRoundTripRegisterCreateUnregisterThen429) {
  RegistrationStore store = RegistrationStore::Default();
  // An entry of another component, there to show that unregistering removes just the library's own
  // classes.
  store.Register(Reg("{FOREIGN}", "Someone.Else"));
  auto reg = Entry<DllRegisterServerFn>("DllRegisterServer", kComponentLibrary);
  auto unreg = Entry<DllUnregisterServerFn>("DllUnregisterServer", kComponentLibrary);
  auto can_unload = Entry<DllCanUnloadNowFn>("DllCanUnloadNow", kComponentLibrary);
  ASSERT_TRUE(reg && unreg && can_unload &&
              Entry<DllGetClassObjectFn>("DllGetClassObject", kComponentLibrary));
  EXPECT_EQ(can_unload(), 1);

  ASSERT_EQ(reg(), 0);
  struct Expected {
    const char* prog_id;
    const char* class_id;
    const char* type_name;
  };
  // The class ids come from the classes themselves, so the test fails if the library registers a
  // different id than the one compiled in.
  const Expected classes[] = {
      {"ORVPAIns.clsPaInfo", ORVPAIns::clsPaInfo::kClassId, "clsPaInfo"},
      {"ORVPAIns.clsPaUpdate", ORVPAIns::clsPaUpdate::kClassId, "clsPaUpdate"},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.prog_id);
    auto entry = store.FindByClassId(c.class_id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->prog_id, c.prog_id);
    EXPECT_EQ(entry->library_path, fs::canonical(kComponentLibrary).string());
    EXPECT_EQ(entry->threading_model, "Apartment");
    EXPECT_EQ(entry->type_library_id, ORVPAIns::kTypeLibraryId);
    EXPECT_EQ(entry->type_library_version, "1.0");
    // Creating with the program id in upper case shows that case does not matter to CreateObject.
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    std::string any_case = c.prog_id;
    for (char& ch : any_case) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ObjectRef o = CreateObject(any_case);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type_name(), c.type_name);
  }
  // Two classes of the component plus the foreign entry; a further class registered by the library
  // would show up here.
  EXPECT_EQ(store.All().size(), 3u);

  ASSERT_EQ(unreg(), 0);
  for (const auto& c : classes) {
    SCOPED_TRACE(c.prog_id);
    // Each class must be gone from the store and no longer be creatable, although the library
    // stays loaded.
    EXPECT_FALSE(store.FindByClassId(c.class_id));
    EXPECT_EQ(CaughtError([&] { CreateObject(c.prog_id); }).number(), err::kCantCreate);
  }
  auto rest = store.All();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].prog_id, "Someone.Else");
}

// A host may have loaded another component library, with entry points of the same names,
// before this one. Registration must still name the library that serves the classes.
TEST_F(RegistrationTest, ComponentNamesItsOwnLibraryWhenAnotherComponentIsLoadedFirst) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "preloading a library does not go with the address sanitizer runtime";
#else
  // The dynamic loader reads LD_PRELOAD when a program starts. A plain fork would keep the
  // libraries already loaded, whereas this style runs the test program anew, so the setting takes
  // effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child is a fresh process
  const char* old = getenv("LD_PRELOAD");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Set in the parent so that the child inherits it; the old value is put back once the child has
  // ended.
  setenv("LD_PRELOAD", kSuiteLibrary, 1);
  // The child runs the fixture's SetUp again and so works on a store of its own. It prints the
  // registered path to the error stream, where the parent looks for the component's file name.
  // Exit code 0 needs both a successful registration and the exact canonical path; a missing
  // export yields -1 and thus exit code 1.
  EXPECT_EXIT(
      {
        auto reg = Entry<DllRegisterServerFn>("DllRegisterServer", kComponentLibrary);
        int rc = reg ? reg() : -1;
        auto entry = RegistrationStore::Default().FindByProgId("ORVPAIns.clsPaInfo");
        std::string path = entry ? entry->library_path : "nothing";
        std::fprintf(stderr, "registered library: %s\n", path.c_str());
        std::exit(rc == 0 && path == fs::canonical(kComponentLibrary).string() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "libOrvpaIns\\.so");
  if (saved)
    setenv("LD_PRELOAD", saved->c_str(), 1);
  else
    unsetenv("LD_PRELOAD");
#endif
}

}  // namespace
}  // namespace orv
