/*
 * Exercises two runtime services through their public calls: the per-thread object context, opened
 * by a scope object and read back through free functions, and the shared property groups, reached
 * through a manager created by program id. Groups belong to the process rather than to a manager,
 * so a group made through one manager is found through another. That shared state also outlasts a
 * test, which is why tests asserting that a group is new use a numbered name or a group that is
 * released at the end. Failures are checked by error number, and the last two tests share one
 * group among several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "platform/services/shared_property.h"
#include "support/error_testing.h"

namespace orv {
namespace {

using orvtest::ErrorOf;

std::shared_ptr<SharedPropertyGroupManager> Manager() {
  auto m = As<SharedPropertyGroupManager>(CreateObject(kSharedPropertyManagerProgId));
  EXPECT_NE(m, nullptr);
  return m;
}

// Groups live until the process ends, so a test that needs a group it makes itself names
// one that no earlier run in this process made (the tests may run repeated in one process).
std::string FreshGroupName(const std::string& base) {
  // One counter serves all base names, so the number differs on each call even when the base
  // changes: "ModesTest#1" may be followed by "ByPositionTest#2". It is atomic, so calls from
  // several threads would not share a number.
  static std::atomic<int> runs{0};
  return base + "#" + std::to_string(++runs);
}

// Drops the existed flag, so it suits tests that don't care whether the group was already there;
// the others call CreatePropertyGroup themselves.
std::shared_ptr<SharedPropertyGroup> OpenGroup(const std::string& name) {
  bool existed = false;
  return Manager()->CreatePropertyGroup(name, kLockSetGet, kReleaseProcess, existed);
}

// ---------------------------------------------------------------------------------------
// Object context

TEST(ObjectContext, OutsideAHostCallThereIsNoContextAndAClearError) {
  ASSERT_EQ(CurrentObjectContext(), nullptr);
  try {
    GetObjectContext();
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), err::kNoContext);
    EXPECT_NE(e.description().find("object context"), std::string::npos) << e.description();
  }
}

TEST(ObjectContext, ScopesNestAndTransactionsFollowTheAttribute) {
  using TA = TransactionAttribute;
  // An empty outer means the inner scope is opened with no context around it; expected is what
  // in_transaction() must report inside the inner scope.
  struct Case {
    std::optional<TA> outer;
    TA inner;
    bool expected;
  };
  // Supported takes over the state around it: true under Required, false alone or under
  // NotSupported. Required gives a transaction even under a Supported scope that has none, and
  // NotSupported leaves the one of an outer Required.
  const Case cases[] = {
      {std::nullopt, TA::Supported, false},     {std::nullopt, TA::Required, true},
      {TA::Required, TA::Supported, true},      {TA::Supported, TA::Supported, false},
      {TA::NotSupported, TA::Supported, false}, {TA::Required, TA::NotSupported, false},
      {std::nullopt, TA::RequiresNew, true},    {TA::Supported, TA::Required, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "outer " << (c.outer ? int(*c.outer) : -1) << " inner " << int(c.inner));
    // Declared outside the inner block so that it outlives the inner scope, and destroyed at the
    // end of the iteration so that the next case starts without a context.
    std::optional<ObjectContextScope> outer;
    if (c.outer) outer.emplace(*c.outer);
    {
      ObjectContextScope inner(c.inner);
      EXPECT_EQ(&GetObjectContext(), &inner.context());
      EXPECT_EQ(GetObjectContext().transaction(), c.inner);
      EXPECT_EQ(GetObjectContext().in_transaction(), c.expected);
    }
    // Closing the inner scope makes the outer one current again.
    EXPECT_EQ(CurrentObjectContext(), outer ? &outer->context() : nullptr);
  }
  EXPECT_EQ(CurrentObjectContext(), nullptr);
}

TEST(ObjectContext, VotesAreRecordedAndTheLastOneCounts) {
  ObjectContextScope scope(TransactionAttribute::Supported);
  EXPECT_FALSE(GetObjectContext().completed());
  GetObjectContext().SetComplete();
  EXPECT_TRUE(scope.context().completed());
  GetObjectContext().SetAbort();
  EXPECT_TRUE(scope.context().aborted());
  EXPECT_FALSE(scope.context().completed());
}

TEST(ObjectContext, IsPerThread) {
  ObjectContextScope scope(TransactionAttribute::Required);
  // Starts as a non-null pointer, so the null check below passes only if the thread really stored
  // its own result.
  ObjectContext* seen = &scope.context();
  int error = 0;
  std::thread([&] {
    seen = CurrentObjectContext();
    error = ErrorOf([] { GetObjectContext(); });
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(error, err::kNoContext);
}

TEST(ObjectContext, CreateInstanceCreatesByProgramId) {
  ObjectContextScope scope(TransactionAttribute::Supported);
  // The id is given in lower case, while type_name() must still report the class's own spelling.
  ObjectRef o = GetObjectContext().CreateInstance("mtxspm.sharedpropertygroupmanager.1");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type_name(), "SharedPropertyGroupManager");
  EXPECT_EQ(ErrorOf([] { GetObjectContext().CreateInstance("No.Such.Class"); }), err::kCantCreate);
}

// ---------------------------------------------------------------------------------------
// Shared property groups

TEST(SharedPropertyManager, CreatedByProgramIdInAnyCase) {
  for (const char* id :
       {"MTxSpm.SharedPropertyGroupManager.1", "MtxSpm.SharedPropertyGroupManager.1",
        "MTXSPM.SHAREDPROPERTYGROUPMANAGER.1"}) {
    SCOPED_TRACE(id);
    ObjectRef o = CreateObject(id);
    ASSERT_NE(As<SharedPropertyGroupManager>(o), nullptr);
  }
}

TEST(SharedPropertyManager, ExistingGroupKeepsItsFirstModesAndReportsExisted) {
  auto m = Manager();
  const std::string name = FreshGroupName("ModesTest");
  // Preset to the opposite of the expected result, so the check fails if the call leaves the flag
  // untouched.
  bool existed = true;
  auto g1 = m->CreatePropertyGroup(name, kLockSetGet, kReleaseProcess, existed);
  EXPECT_FALSE(existed);
  // Asks through a second manager and with other modes: the same group must come back, and the
  // modes requested here must have no effect on it.
  auto g2 = Manager()->CreatePropertyGroup(name, kLockMethod, kReleaseStandard, existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(g1, g2);
  EXPECT_EQ(g2->lock_mode(), kLockSetGet);
  EXPECT_EQ(g2->release_mode(), kReleaseProcess);
  EXPECT_EQ(m->Group(name), g1);
  EXPECT_EQ(ErrorOf([&] { m->Group("NoSuchGroupAnywhere"); }), err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { m->CreatePropertyGroup("BadModes", 7, 1, existed); }), err::kInvalidCall);
}

TEST(SharedPropertyManager, GroupNamesCompareExactlyPropertyNamesIgnoreCase) {
  // Both names share one suffix so that they differ in letter case only; two separate calls would
  // give different numbers, and the groups would differ for that reason alone.
  const std::string run = FreshGroupName("");
  auto upper = OpenGroup("SQLite3.34DataSource" + run);
  auto lower = OpenGroup("sqlite3.34datasource" + run);
  EXPECT_NE(upper, lower);

  bool existed = true;
  auto p = upper->CreateProperty("Connected", existed);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(p->Value().is_empty());  // created empty
  p->SetValue(true);
  EXPECT_EQ(upper->CreateProperty("CONNECTED", existed), p);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(upper->Property("connected")->Value().to_bool());
  // The property was created in the other group, so finding it here would mean the two names had
  // been merged.
  EXPECT_EQ(ErrorOf([&] { lower->Property("Connected"); }), err::kInvalidCall);
}

TEST(SharedPropertyManager, PropertiesByPositionAreTheirOwnSet) {
  auto g = OpenGroup(FreshGroupName("ByPositionTest"));
  bool existed = true;
  auto p1 = g->CreatePropertyByPosition(1, existed);
  EXPECT_FALSE(existed);
  p1->SetValue("one");
  EXPECT_EQ(g->CreatePropertyByPosition(1, existed), p1);
  EXPECT_TRUE(existed);
  EXPECT_EQ(g->PropertyByPosition(1)->Value().to_string(), "one");
  EXPECT_EQ(ErrorOf([&] { g->PropertyByPosition(2); }), err::kInvalidCall);
  // Position 1 exists by now, but the name "1" must not reach it.
  EXPECT_EQ(ErrorOf([&] { g->Property("1"); }), err::kInvalidCall);
}

TEST(SharedPropertyManager, StandardGroupGoesAwayWithItsLastReference) {
  bool existed = true;
  {
    // This pointer is the only lasting reference to the group, and the end of the block drops it;
    // that also lets the fixed name work in repeated runs.
    auto g =
        Manager()->CreatePropertyGroup("StandardRelease", kLockSetGet, kReleaseStandard, existed);
    g->CreateProperty("X", existed)->SetValue(1);
  }
  auto again =
      Manager()->CreatePropertyGroup("StandardRelease", kLockSetGet, kReleaseStandard, existed);
  EXPECT_FALSE(existed);
  // Shows that the second group is a new, empty one: the old group would still hold X.
  EXPECT_EQ(ErrorOf([&] { again->Property("X"); }), err::kInvalidCall);
}

TEST(SharedPropertyManager, LateBoundCallsWriteTheExistsFlagBack) {
  ObjectRef m = CreateObject("MtxSpm.SharedPropertyGroupManager.1");
  const std::string name = FreshGroupName("LateBoundGroup");
  // The fourth argument is the exists flag, which the call writes back into args.values[3].
  CallArgs args{name, kLockSetGet, kReleaseProcess, false};
  Variant group = m->invoke("CreatePropertyGroup", InvokeKind::Method, args);
  EXPECT_FALSE(args.values[3].to_bool());
  // The flag goes in as false again, so the true read afterwards can only have been written by the
  // call.
  CallArgs again{name, kLockSetGet, kReleaseProcess, false};
  m->invoke("CreatePropertyGroup", InvokeKind::Method, again);
  EXPECT_TRUE(again.values[3].to_bool());

  CallArgs prop{"SupportedProc", false};
  Variant p = group.to_object()->invoke("CreateProperty", InvokeKind::Method, prop);
  EXPECT_FALSE(prop.values[1].to_bool());
  auto dict = std::make_shared<Dictionary>();
  dict->SetValue("sp_PeriodFromDate", true);
  p.to_object()->put("Value", Variant(dict));
  Variant read = GetProperty(GetProperty(group, "Property", {"supportedproc"}), "Value");
  // Compares pointers: the property gives back the same dictionary object, not a copy of it.
  EXPECT_EQ(read.to_object(), dict);
  EXPECT_TRUE(CallMethod(read, "Lookup", {"SP_PERIODFROMDATE"}).to_bool());

  // Here the flag slot goes in as an empty Variant instead of a Boolean.
  CallArgs pos{4, Variant()};
  Variant p4 = group.to_object()->invoke("CreatePropertyByPosition", InvokeKind::Method, pos);
  EXPECT_FALSE(pos.values[1].to_bool());
  p4.to_object()->put("", Variant("four"));  // default member is Value
  EXPECT_EQ(GetProperty(GetProperty(group, "PropertyByPosition", {4}), "").to_string(), "four");
}

TEST(SharedPropertyManager, ConcurrentGetsAndSetsNeverSeeATornValue) {
  constexpr int kThreads = 8, kRounds = 3000;
  auto g = OpenGroup("ConcurrencyTest");
  bool existed = false;
  g->CreateProperty("Shared", existed);
  std::atomic<int> bad{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds the threads until all eight have arrived, so that their rounds overlap.
      start.arrive_and_wait();
      // Every thread opens the group and property on its own, as each call would.
      for (int r = 0; r < kRounds; ++r) {
        bool ex = false;
        auto group =
            Manager()->CreatePropertyGroup("ConcurrencyTest", kLockSetGet, kReleaseProcess, ex);
        auto p = group->CreateProperty("shared", ex);
        // Mixes the kinds of value in flight: in round 0 threads 0, 3 and 6 write strings, 1, 4
        // and 7 numbers, and 2 and 5 dictionaries.
        switch ((t + r) % 3) {
          case 0:
            // Length and letter both identify the writer: thread 3 stores 203 times 'd', so a mix
            // of two writes shows up as a mismatch.
            p->SetValue(std::string(200 + t, static_cast<char>('a' + t)));
            break;
          case 1:
            p->SetValue(t * 1000 + r % 1000);
            break;
          default: {
            auto d = std::make_shared<Dictionary>();
            d->SetValue("Writer", t);
            d->SetValue("Check", t * 7);
            // Stored only once both keys are set, so a reader never meets a half-filled
            // dictionary; thread 5 stores 5 and 35.
            p->SetValue(d);
          }
        }
        // Another thread may have written in between, so the value is checked for agreeing with
        // itself, not with what this thread just stored.
        Variant v = group->Property("SHARED")->Value();
        if (const std::string* s = v.get_if<std::string>()) {
          // An empty string counts as writer 0 and then fails the length check, since 0 is not
          // 200.
          size_t writer = s->empty() ? 0 : static_cast<size_t>((*s)[0] - 'a');
          if (s->size() != 200 + writer || s->find_first_not_of((*s)[0]) != std::string::npos)
            ++bad;
        } else if (v.is_object()) {
          auto d = As<Dictionary>(v.to_object());
          if (!d || d->Value("Check").to_i4() != d->Value("Writer").to_i4() * 7) ++bad;
        } else if (!v.get_if<int32_t>()) {
          ++bad;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(SharedPropertyManager, DictionaryStoredByOneThreadIsReadableByOthers) {
  constexpr int kReaders = 6, kKeys = 200;
  // Opened once by the writer after its last store; readers wait on it, so they find the group,
  // both properties and the full dictionary in place.
  std::latch stored(1);
  std::thread writer([&] {
    auto d = std::make_shared<Dictionary>();
    for (int k = 0; k < kKeys; ++k) d->SetValue("Proc" + std::to_string(k), true);
    bool ex = false;
    auto g = Manager()->CreatePropertyGroup("SQLiteX3DataSource", kLockSetGet, kReleaseProcess, ex);
    g->CreateProperty("SupportedProc", ex)->SetValue(d);
    g->CreateProperty("Connected", ex)->SetValue(true);  // written last
    stored.count_down();
  });
  std::atomic<int> found{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    // The reader number is captured by value because the loop goes on changing r while the threads
    // run.
    readers.emplace_back([&, r] {
      stored.wait();
      bool ex = false;
      auto g =
          Manager()->CreatePropertyGroup("SQLiteX3DataSource", kLockSetGet, kReleaseProcess, ex);
      EXPECT_TRUE(ex);
      EXPECT_TRUE(g->Property("Connected")->Value().to_bool());
      auto d = As<Dictionary>(g->Property("SupportedProc")->Value().to_object());
      // A fatal failure here leaves only this thread's lambda; the total of found then falls short
      // as well.
      ASSERT_NE(d, nullptr);
      for (int k = 0; k < kKeys; ++k)
        if (d->Lookup("PROC" + std::to_string(k))) ++found;
      // Readers may also use the shared object concurrently.
      d->SetValue("Reader" + std::to_string(r), r);
    });
  }
  writer.join();
  for (auto& th : readers) th.join();
  EXPECT_EQ(found.load(), kReaders * kKeys);
  auto d = As<Dictionary>(
      OpenGroup("SQLiteX3DataSource")->Property("SupportedProc")->Value().to_object());
  // 200 keys from the writer plus one per reader make 206. A repeated run reaches the same count
  // although the group lives on, because the writer stores a new dictionary each time.
  EXPECT_EQ(d->Count(), kKeys + kReaders);
}

}  // namespace
}  // namespace orv
