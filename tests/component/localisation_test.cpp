// LoadLangString and the resource loader stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "Globals/LoadLangString.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

// LoadLangString creates its loader under this program id. The tests choose its behaviour by
// registering another class under the same id or none at all.
constexpr const char* kLoaderProgId = "Z7UDUDEVUDA.Loader";
// The Chinese texts are themselves the keys of the resource files. A text that differs in one
// character is not found and comes back untranslated.
constexpr const char* kNoData = "没有可以导入的社保数据。";
constexpr const char* kLead = "取导入数据时发生错误(源数据或过滤条件错误)：";
constexpr const char* kDetail = "多核算项目FDetailID建立错误";

// What the fake loaders of a test did, in order.
struct Log {
  // The loaders write from the threads on which they run. The tests read events without the lock,
  // but only after those threads have been joined.
  std::mutex mu;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
};

// A loader that records its use and answers "<language>:<text>"; with `fail_lookup` its
// LoadString raises.
class FakeLoader : public orv::Object {
 public:
  // Recording the creation lets the tests count loaders and see whether one was made at all.
  FakeLoader(Log* log, bool fail_lookup) : log_(log), fail_lookup_(fail_lookup) {
    log_->add("create");
  }
  std::string type_name() const override { return "Loader"; }
  // The table is static and shared by all loaders, so its functions take the object as an argument
  // and do not capture this. The downcast holds because only FakeLoader hands out this table.
  const orv::MemberTable* members() const override {
    using Args = std::vector<orv::Variant>;
    auto self = [](orv::Object& o) -> FakeLoader& { return static_cast<FakeLoader&>(o); };
    static const orv::MemberTable table{
        {1,
         "ResFileBaseName",
         orv::InvokeKind::PropertyPut,
         {},
         [self](orv::Object& o, Args& a) {
           // For a property put the new value is the last argument, hence a.back().
           self(o).log_->add("ResFileBaseName=" + a.back().to_string());
           return orv::Variant();
         }},
        {2,
         "LanguageID",
         orv::InvokeKind::PropertyPut,
         {},
         [self](orv::Object& o, Args& a) {
           self(o).language_ = a.back().to_string();
           self(o).log_->add("LanguageID=" + self(o).language_);
           return orv::Variant();
         }},
        {3,
         "LoadString",
         orv::InvokeKind::Method,
         {{"text"}},
         [self](orv::Object& o, Args& a) {
           FakeLoader& l = self(o);
           // Recorded before the possible error, so a lookup that fails is still seen in the log.
           l.log_->add("LoadString");
           if (l.fail_lookup_) orv::Raise(1234, "FakeLoader", "lookup failed");
           return orv::Variant(l.language_ + ":" + a[0].to_string());
         }},
    };
    return &table;
  }

 private:
  // Not owned. It points into the fixture, which has to outlive each loader that writes to it.
  Log* log_;
  bool fail_lookup_;
  std::string language_;
};

class Localisation : public ::testing::Test {
 public:
  // The fake is removed first and the linked classes are then registered again. A fake left behind
  // would write to the log of a fixture that no longer exists.
  void TearDown() override {
    orv::UnregisterClass(kLoaderProgId);
    orvsuite::RegisterLinkedClasses();
  }
  // The factory runs once per creation, so each thread that asks gets a new object, while all of
  // them write to the same log.
  void UseFakeLoader(bool fail_lookup = false) {
    orv::RegisterClass(kLoaderProgId, "", [this, fail_lookup] {
      return orv::ObjectRef(std::make_shared<FakeLoader>(&log_, fail_lookup));
    });
  }
  void UseNoLoader() { orv::UnregisterClass(kLoaderProgId); }
  void UseRealLoader() { orvsuite::RegisterLinkedClasses(); }

  // Each run gets a thread of its own, and with it an empty loader cache.
  static void OnFreshThread(const std::function<void()>& f) {
    // Joining before the return keeps the locals captured by the function alive while it runs, and
    // lets the caller read the log afterwards.
    std::thread t(f);
    t.join();
  }

  Log log_;
};

using Events = std::vector<std::string>;

TEST_F(Localisation, ChsInAnyCaseReturnsTheTextWithoutALoader) {
  UseFakeLoader();
  OnFreshThread([] {
    for (const char* id : {"CHS", "chs", "cHs"})
      EXPECT_EQ(Globals::LoadLangString(kNoData, id), kNoData);
  });
  // An empty log shows that the loader was not even created, not just that its answer was ignored.
  EXPECT_EQ(log_.events, Events{});
}

// Only the comparison with CHS ignores case. " CHS" with its leading blank is another id, and it
// reaches the loader neither trimmed nor changed to upper case.
TEST_F(Localisation, OtherIdsGoToTheLoaderUnchanged) {
  UseFakeLoader();
  OnFreshThread([] {
    EXPECT_EQ(Globals::LoadLangString("x", " CHS"), " CHS:x");
    EXPECT_EQ(Globals::LoadLangString("y", "en"), "en:y");
  });
  // One creation is followed by two full rounds of base name, language and lookup, because both
  // calls run on the same thread.
  EXPECT_EQ(log_.events, (Events{"create", "ResFileBaseName=qor", "LanguageID= CHS", "LoadString",
                                 "ResFileBaseName=qor", "LanguageID=en", "LoadString"}));
}

// The cached loader keeps its properties between calls. If they were set only at creation, the
// second call would answer "EN:b" and not "CHT:b".
TEST_F(Localisation, OneLoaderPerThreadSetBeforeEachLookup) {
  UseFakeLoader();
  OnFreshThread([] {
    EXPECT_EQ(Globals::LoadLangString("a", "EN"), "EN:a");
    EXPECT_EQ(Globals::LoadLangString("b", "CHT"), "CHT:b");
  });
  EXPECT_EQ(log_.events, (Events{"create", "ResFileBaseName=qor", "LanguageID=EN", "LoadString",
                                 "ResFileBaseName=qor", "LanguageID=CHT", "LoadString"}));
  // Another thread makes its own loader.
  OnFreshThread([] { EXPECT_EQ(Globals::LoadLangString("c", "EN"), "EN:c"); });
  // One creation for each of the two threads, although the first thread made two lookups.
  EXPECT_EQ(std::count(log_.events.begin(), log_.events.end(), "create"), 2);
}

// A failed attempt must not be remembered. On the same thread the first call falls back to the
// text itself, and the second finds the loader registered in between.
TEST_F(Localisation, FailedCreationLeavesTheCacheEmpty) {
  UseNoLoader();
  OnFreshThread([this] {
    EXPECT_EQ(Globals::LoadLangString("a", "EN"), "a");
    EXPECT_EQ(orv::Err().number, 0);  // the failure is not reported
    UseFakeLoader();
    EXPECT_EQ(Globals::LoadLangString("a", "EN"), "EN:a");
  });
  // The first attempt found no class and so did not reach the constructor, which leaves one
  // recorded creation.
  EXPECT_EQ(std::count(log_.events.begin(), log_.events.end(), "create"), 1);
}

// Messages are looked up while an error is being reported, so a lookup must not disturb that
// error. In the failing case the loader raises an error of its own, which must not replace the
// pending 457.
TEST_F(Localisation, PendingErrorSurvivesWithAllFiveValues) {
  struct Case {
    const char* name;
    // Receives the fixture as a reference to its base class. That is why the helpers are public: a
    // test class could not call protected members through such a reference.
    std::function<void(Localisation&)> setup;
    const char* language;
    std::string expected;
  };
  const Case cases[] = {
      {"no loader", [](Localisation& t) { t.UseNoLoader(); }, "EN", "text"},
      {"failing lookup", [](Localisation& t) { t.UseFakeLoader(true); }, "EN", "text"},
      {"working lookup", [](Localisation& t) { t.UseFakeLoader(); }, "EN", "EN:text"},
      {"chs", [](Localisation& t) { t.UseFakeLoader(); }, "CHS", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    OnFreshThread([&] {
      orv::ErrorInfo pending{457, "ORVPAIns.clsPaInfo", "duplicate", "help.chm", 77};
      // Set on the new thread because the pending error belongs to a thread. The registration made
      // by setup before it is seen by all threads.
      orv::Err() = pending;
      EXPECT_EQ(Globals::LoadLangString("text", c.language), c.expected);
      const orv::ErrorInfo& now = orv::Err();
      EXPECT_EQ(now.number, 457);
      EXPECT_EQ(now.source, "ORVPAIns.clsPaInfo");
      EXPECT_EQ(now.description, "duplicate");
      EXPECT_EQ(now.help_file, "help.chm");
      EXPECT_EQ(now.help_context, 77);
    });
  }
}

TEST_F(Localisation, ResourceFilesTranslateEveryMessage) {
  // The fixture does not choose a loader on its own, so the test registers the one that reads the
  // files.
  UseRealLoader();
  struct Case {
    const char* text;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {kNoData, "EN", "There is no social insurance data to import."},
      {kNoData, "CHT", "沒有可以導入的社保數據。"},
      {kLead, "en",
       "An error occurred while reading the import data (wrong source data or filter "
       "conditions):"},
      {kLead, "Cht", "取導入數據時發生錯誤(源數據或過濾條件錯誤)："},
      {kDetail, "EN", "Failed to create the FDetailID of the item detail combination"},
      {kDetail, "CHT", "多核算項目FDetailID建立錯誤"},
      {"一条未知的消息", "EN", "一条未知的消息"},  // not in the file: unchanged
      {kNoData, "FR", kNoData},                    // no file for the language
      {kNoData, "../resources/qor.EN", kNoData},   // no path through the language id
      {kNoData, "", kNoData},
  };
  // All cases share one thread and so one loader. It has to change language from case to case and
  // go on working after a language without a file.
  OnFreshThread([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.language) + " " + c.text);
      EXPECT_EQ(Globals::LoadLangString(c.text, c.language), c.expected);
      // A missing file or an unknown text is not an error for the caller. It gets the text back,
      // and nothing stays pending.
      EXPECT_EQ(orv::Err().number, 0);
    }
  });
}

TEST_F(Localisation, LoaderReadsTheDirectoryNamedByTheEnvironment) {
  orvtest::TempDir dir;
  {
    // The inner block closes the stream, so the file is complete on disk before the loader opens
    // it.
    std::ofstream f(dir.File("qor.EN.res"));
    // Shows the format: a line that starts with # and an empty line are skipped, and a real tab
    // separates the text from its translation. In the translation the two-character sequences \t,
    // \\, \r and \n stand for tab, backslash, carriage return and line feed.
    f << "# test file\n\n" << kNoData << "\tNothing\\tto\\\\import\\r\\n\n";
  }
  UseRealLoader();
  const char* old = std::getenv("ORVPAINS_RESOURCES");
  std::string saved = old ? old : "";
  setenv("ORVPAINS_RESOURCES", dir.path().c_str(), 1);
  OnFreshThread(
      [] { EXPECT_EQ(Globals::LoadLangString(kNoData, "EN"), "Nothing\tto\\import\r\n"); });
  // The old pointer only tells whether the variable was set. Its text is taken from the copy,
  // since setenv may have made the pointer invalid.
  if (old) {
    setenv("ORVPAINS_RESOURCES", saved.c_str(), 1);
  } else {
    unsetenv("ORVPAINS_RESOURCES");
  }
}

TEST_F(Localisation, LoaderMembersAnswerLateBound) {
  UseRealLoader();
  orv::ObjectRef loader = orv::CreateObject(kLoaderProgId);
  // The base name and the language together select the file, so both are set before the first
  // lookup.
  loader->put("ResFileBaseName", orv::Variant("qor"));
  loader->put("LanguageID", orv::Variant("EN"));
  EXPECT_EQ(loader->get("ResFileBaseName").to_string(), "qor");
  EXPECT_EQ(loader->get("LanguageID").to_string(), "EN");
  EXPECT_EQ(loader->call("LoadString", {orv::Variant(kNoData)}).to_string(),
            "There is no social insurance data to import.");
  loader->put("ResFileBaseName", orv::Variant("nosuchfamily"));
  // The new base name takes effect at the next lookup. Used directly, the loader raises error 53,
  // file not found, which LoadLangString would swallow and answer with the original text.
  EXPECT_EQ(orvtest::ErrorOf([&] { loader->call("LoadString", {orv::Variant(kNoData)}); }), 53);
}

}  // namespace
