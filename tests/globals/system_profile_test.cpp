// System profile values from t_SystemProfile, and the process-wide profile cache.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Globals/SystemProfile.h"
#include "globals/globals_fixture.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/shared_property.h"
#include "support/error_testing.h"

namespace {

using Globals::CacheProfileValue;
using Globals::GetSystemProfile;
using orv::Variant;
using orvtest::ErrorOf;

// Seeds the profile rows that the lookups tell apart. PeriodCount exists in two categories with
// different values, so a lookup that ignored the category would be noticed, and NoValue is a row
// holding Null, which must not be confused with a row that does not exist.
class SystemProfile : public globals_test::SchemaDatabase {
 protected:
  void SetUp() override {
    SchemaDatabase::SetUp();
    Run(
        {"insert into t_SystemProfile (FCategory, FKey, FValue) values ('GL', 'CurrentYear', "
         "'2026')",
         "insert into t_SystemProfile (FCategory, FKey, FValue) values ('GL', 'PeriodCount', '12')",
         "insert into t_SystemProfile (FCategory, FKey, FValue) values ('PA', 'PeriodCount', '13')",
         "insert into t_SystemProfile (FCategory, FKey, FValue) values ('GL', 'NoValue', NULL)"});
  }
};

TEST_F(SystemProfile, ReadsTheValueOfCategoryAndKeyGivenKeyFirst) {
  struct Case {
    const char* what;
    const char* key;
    const char* category;
    Variant default_value;
    Variant expected;
  };
  // Without a row the default comes back with its own type, so the number 0 stays a number, while
  // stored values come back as text. Key and category are both plain text, so the compiler cannot
  // catch a swap; it shows only as a value that is not found.
  const Case cases[] = {
      {"stored value", "CurrentYear", "GL", Variant::Missing(), Variant("2026")},
      {"same key in another category", "PeriodCount", "PA", Variant::Missing(), Variant("13")},
      {"names in other case", "periodcount", "gl", Variant::Missing(), Variant("12")},
      {"a stored value wins over the default", "PeriodCount", "GL", Variant(int32_t{0}),
       Variant("12")},
      {"no row and no default gives an empty text", "Missing", "GL", Variant::Missing(),
       Variant("")},
      {"no row and a default of 0 gives 0", "Missing", "GL", Variant(int32_t{0}),
       Variant(int32_t{0})},
      {"no row and a Null default gives Null", "Missing", "GL", Variant::Null(), Variant::Null()},
      {"key and category swapped find nothing", "GL", "CurrentYear", Variant::Missing(),
       Variant("")},
      {"a stored Null stays Null and the default is not used", "NoValue", "GL", Variant("x"),
       Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetSystemProfile(*ds_, c.key, c.category, c.default_value), c.expected);
    // The same through the general form, with the data source as a plain object.
    EXPECT_EQ(GetSystemProfile(orv::ObjectRef(ds_), c.key, c.category, c.default_value),
              c.expected);
  }
}

TEST_F(SystemProfile, AnotherSourceUsesTheConnectionGiven) {
  auto cn = orvtest::OpenSqlite(db_path_);
  // Any object that is not a data source will do here. For it, as for the null source below, the
  // lookup has to go through the connection passed as the last argument.
  auto not_a_data_source = std::make_shared<orv::Dictionary>();
  EXPECT_EQ(GetSystemProfile(not_a_data_source, "CurrentYear", "GL", Variant::Missing(), cn),
            Variant("2026"));
  EXPECT_EQ(GetSystemProfile(nullptr, "CurrentYear", "GL", Variant::Missing(), cn),
            Variant("2026"));
  EXPECT_EQ(cn->State(), orv::ado::adStateOpen);  // the caller's connection stays the caller's
}

// With neither a usable source nor a connection, the error is the one for an invalid connection;
// the lookup does not fall back to a default value.
TEST_F(SystemProfile, WithoutAnyConnectionTheCommandFails) {
  auto not_a_data_source = std::make_shared<orv::Dictionary>();
  EXPECT_EQ(ErrorOf([&] { GetSystemProfile(not_a_data_source, "CurrentYear", "GL"); }),
            orv::ado::adErrInvalidConnection);
}

TEST_F(SystemProfile, NamesLongerThanThirtyCharactersAreRefused) {
  const std::string thirty(30, 'K');
  // Thirty characters is the longest name accepted. No row has this key, so getting the default
  // back proves that the query ran; with one more character the parameter is refused, for the key
  // and the category alike.
  EXPECT_EQ(GetSystemProfile(*ds_, thirty, "GL", Variant("d")), Variant("d"));
  EXPECT_EQ(ErrorOf([&] { GetSystemProfile(*ds_, thirty + "K", "GL"); }),
            orv::ado::adErrParameterTooLong);
  EXPECT_EQ(ErrorOf([&] { GetSystemProfile(*ds_, "CurrentYear", thirty + "K"); }),
            orv::ado::adErrParameterTooLong);
}

TEST_F(SystemProfile, ErrorsOfTheDatabaseReachTheCaller) {
  // A failing query must not look like a missing row, which would quietly give an empty text.
  Run({"drop table t_SystemProfile"});
  EXPECT_EQ(ErrorOf([&] { GetSystemProfile(*ds_, "CurrentYear", "GL"); }),
            orv::ado::adErrErrorsInCommand);
}

// The Dictionary of one category in the cache.
std::shared_ptr<orv::Dictionary> CachedCategory(const std::string& property) {
  // Reads the cache through the shared property manager instead of through CacheProfileValue, so
  // the tests see what is really stored. The group is kept for the life of the process, and asking
  // for it again by name gives the existing one.
  auto manager = orv::As<orv::SharedPropertyGroupManager>(
      orv::CreateObject(orv::kSharedPropertyManagerProgId));
  bool existed = false;
  auto group = manager->CreatePropertyGroup("CachedProfiles", orv::kLockSetGet,
                                            orv::kReleaseProcess, existed);
  // Callers pass the category in lower case, the form in which the cache stores it. The cast gives
  // null if the property holds something other than a Dictionary.
  return orv::As<orv::Dictionary>(group->Property(property)->Value().to_object());
}

TEST(ProfileCache, StoresUnderLowerCaseNamesAndReplacesInAnyCase) {
  CacheProfileValue("GL", "CurrentYear", Variant(int32_t{2025}));
  auto entries = CachedCategory("gl");
  ASSERT_TRUE(entries);
  // Looks at the last entry and not the first, because the cache outlives a single test and may
  // already hold others.
  EXPECT_EQ(entries->KeyAt(entries->Count()), "currentyear");
  EXPECT_EQ(entries->Value("currentyear"), Variant(int32_t{2025}));

  // The replacement changes the type as well, from a number to a text, so an entry is not tied to
  // the type first stored.
  CacheProfileValue("gL", "CURRENTYEAR", Variant("2026"));
  EXPECT_EQ(CachedCategory("gl"), entries);  // the same Dictionary, not a new one
  EXPECT_EQ(entries->Value("currentyear"), Variant("2026"));
  int same_key = 0;
  for (int32_t i = 1; i <= entries->Count(); ++i) same_key += entries->KeyAt(i) == "currentyear";
  EXPECT_EQ(same_key, 1);
}

TEST(ProfileCache, SixteenThreadsOnOneNewCategoryShareOneDictionaryAndLoseNothing) {
  // A category of its own per run, so that repeated runs start with no Dictionary.
  static std::atomic<int> run{0};
  const std::string category = "Threads" + std::to_string(run++);
  constexpr int kThreads = 16;
  constexpr int kKeysPerThread = 200;
  // Holds the threads back until all have been started, so that their first writes compete to
  // create the Dictionary of the new category.
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      // An exception leaving a thread function would end the whole process, so an error is counted
      // as a failure instead.
      try {
        for (int k = 0; k < kKeysPerThread; ++k) {
          const std::string key = "K" + std::to_string(t) + "_" + std::to_string(k);
          // The value identifies its writer: k stays below 200, so t * 1000 + k is different for
          // each pair; thread 3 with key 7 stores 3007.
          CacheProfileValue(category, key, Variant(int32_t{t * 1000 + k}));
          // All threads also write this one key, which adds contention on a single entry to that
          // on the Dictionary.
          CacheProfileValue(category, "Shared", Variant(int32_t{t}));
          // The Dictionary is fetched anew after each write. Had two threads each created one, the
          // entries in the replaced one would be missing here.
          auto entries = CachedCategory(orv::LCase(category));
          if (!entries || entries->GetValue(orv::LCase(key)) != Variant(int32_t{t * 1000 + k})) {
            ++failures;
          }
        }
      } catch (const orv::ComError&) {
        ++failures;
      }
    });
  }
  go = true;
  // The joins must come before the checks below, which then read the Dictionary with no writer
  // left.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);

  auto entries = CachedCategory(orv::LCase(category));
  ASSERT_TRUE(entries);
  // 16 threads with 200 keys each, plus the one shared key, make 3201 entries.
  EXPECT_EQ(entries->Count(), kThreads * kKeysPerThread + 1);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysPerThread; ++k) {
      ASSERT_EQ(entries->Value("k" + std::to_string(t) + "_" + std::to_string(k)),
                Variant(int32_t{t * 1000 + k}));
    }
  }
  // Which thread wrote last is not determined, so any thread number from 0 to 15 is accepted.
  const int32_t shared = entries->Value("shared").to_i4();
  EXPECT_TRUE(shared >= 0 && shared < kThreads);
}

}  // namespace
