/*
 * Tests the ordered dictionary that ignores case in its keys, the list of dictionaries, and the
 * text and null helpers. The containers are driven both through their typed methods and late
 * bound, by member name through Object, and the two routes must agree on one-based positions, on
 * key matching and on error numbers. ErrorOf turns a raised error into its number, so that a bad
 * position or key is checked in one line. FakeField plays a database field whose value is reached
 * through its default member. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace orv {
namespace {

using orvtest::ErrorOf;

// A data field as the data-access layer exposes it: Value is the default member.
class FakeField : public Object {
 public:
  explicit FakeField(Variant v) : value_(std::move(v)) {}
  std::string type_name() const override { return "Field"; }
  const MemberTable* members() const override {
    // The table is static because callers receive a pointer to it that must outlive the call. It
    // is shared by all fields, so the getter takes the object as self instead of capturing it.
    static const MemberTable table{
        {kDispIdValue,
         "Value",
         InvokeKind::PropertyGet,
         {},
         [](Object& self, std::vector<Variant>&) { return static_cast<FakeField&>(self).value_; }},
    };
    return &table;
  }

 private:
  Variant value_;
};

TEST(Dictionary, KeyInAnotherCaseFindsAndReplacesTheSameEntry) {
  Dictionary row;
  row.SetValue("FItemID", 3);
  row.SetValue("FPropID", 7);
  EXPECT_EQ(row.GetValue("FpropID").to_i4(), 7);
  EXPECT_TRUE(row.Lookup("fpropid"));

  // The third spelling must hit the entry made as "FPropID": the count stays 2 and the value goes
  // from 7 to 8.
  row.SetValue("fpropid", 8);
  EXPECT_EQ(row.Count(), 2);
  EXPECT_EQ(row.KeyAt(2), "FPropID");  // the key keeps its first spelling and position
  EXPECT_EQ(row.Value("FPROPID").to_i4(), 8);
}

TEST(Dictionary, PositionsFollowInsertionAndVisitEveryEntryOnce) {
  Dictionary d;
  const char* keys[] = {"RS", "ErrMsg", "Count", "zeta", "Alpha"};
  for (int i = 0; i < 5; ++i) d.SetValue(keys[i], i);
  d.SetValue("rs", "again");  // a replacement does not move the entry
  ASSERT_EQ(d.Count(), 5);
  for (int p = 1; p <= d.Count(); ++p) EXPECT_EQ(d.KeyAt(p), keys[p - 1]);
  // Five entries make 1 to 5 the valid positions, so 0 and 6 are the nearest ones outside on
  // either side.
  EXPECT_EQ(ErrorOf([&] { d.KeyAt(0); }), err::kSubscriptRange);
  EXPECT_EQ(ErrorOf([&] { d.KeyAt(6); }), err::kSubscriptRange);

  // Removing the third of five keys closes the gap: "zeta" moves from position 4 to 3, while
  // "Alpha" keeps its value 4. The second removal returns false instead of raising an error.
  EXPECT_TRUE(d.Remove("COUNT"));
  EXPECT_FALSE(d.Remove("Count"));
  ASSERT_EQ(d.Count(), 4);
  EXPECT_EQ(d.KeyAt(3), "zeta");
  EXPECT_EQ(d.GetValue("alpha").to_i4(), 4);  // later keys are still found after a removal
}

TEST(Dictionary, MissingKeyRaises5ButGetValueGivesTheDefault) {
  Dictionary d;
  d.SetValue("Present", Variant::Null());
  // A try block replaces ErrorOf here because the description is checked too: it must name the
  // missing key.
  try {
    d.Value("Absent");
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
    EXPECT_NE(e.description().find("Absent"), std::string::npos);
  }
  EXPECT_TRUE(d.GetValue("Absent").is_empty());
  EXPECT_EQ(d.GetValue("Absent", "dflt").to_string(), "dflt");
  EXPECT_TRUE(d.GetValue("present", "dflt").is_null());  // a stored Null is a value
  EXPECT_FALSE(d.Lookup("Absent"));
}

TEST(Dictionary, StoresObjectReferencesAndNothing) {
  Dictionary d;
  auto inner = std::make_shared<Dictionary>();
  d.SetValue("Inner", inner);
  d.SetValue("None", ObjectRef());
  // The stored reference must lead to the same object, not to a copy of it.
  EXPECT_EQ(d.Value("inner").to_object(), inner);
  EXPECT_TRUE(d.Value("None").is_object());
  EXPECT_EQ(d.Value("None").to_object(), nullptr);
}

TEST(Dictionary, LateBoundDefaultMemberGetValueAndLookup) {
  auto d = std::make_shared<Dictionary>();
  Object& o = *d;
  o.put("", Variant(42), {"Amount"});            // obj("Amount") = 42
  o.put("Value", Variant("x"), {"Name"});        // obj.Value("Name") = "x"
  EXPECT_EQ(o.get("", {"AMOUNT"}).to_i4(), 42);  // obj("AMOUNT")
  EXPECT_EQ(o.get("Count").to_i4(), 2);
  EXPECT_EQ(o.get("KeyAt", {2}).to_string(), "Name");
  EXPECT_EQ(o.call("GetValue", {"name"}).to_string(), "x");  // key alone
  EXPECT_TRUE(o.call("GetValue", {"nothing here"}).is_empty());
  EXPECT_EQ(o.call("GetValue", {"nothing here", -1}).to_i4(), -1);
  EXPECT_EQ(ErrorOf([&] { o.get("", {"nothing here"}); }), err::kInvalidCall);

  // The arguments stay in a named CallArgs because Lookup writes the value it finds back into slot
  // 1, which is read after the call.
  CallArgs args{"amount", Variant::Missing()};
  args.values[1] = Variant();
  EXPECT_TRUE(o.invoke("Lookup", InvokeKind::Method, args).to_bool());
  EXPECT_EQ(args.values[1].to_i4(), 42);  // the optional out argument receives the value
  EXPECT_FALSE(o.call("Lookup", {"absent"}).to_bool());
}

TEST(Dictionary, UsableFromManyThreadsAtOnce) {
  auto d = std::make_shared<Dictionary>();
  constexpr int kThreads = 8, kKeys = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([d, t] {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "k" + std::to_string(k);
        // For k = 7, odd threads write "k7" and even ones "K7". Both must land in one entry even
        // when two threads insert it at the same moment.
        d->SetValue(t % 2 ? key : "K" + key.substr(1), t);  // same keys, both spellings
        d->SetValue("t" + std::to_string(t) + "_" + std::to_string(k), k);
        Variant v = d->GetValue(key);
        // Another thread may replace the value between the write and this read, so any thread
        // number from 0 to 7 is accepted, not just t.
        EXPECT_TRUE(v.is_empty() || (v.to_i4() >= 0 && v.to_i4() < kThreads));
      }
    });
  }
  for (auto& th : threads) th.join();
  // The 500 shared keys count once each and the 8 threads add 500 of their own: 500 + 4000 = 4500.
  // A lost insert or a duplicate spelling would change the sum.
  EXPECT_EQ(d->Count(), kKeys + kThreads * kKeys);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(d->Value("T" + std::to_string(t) + "_7").to_i4(), 7);
}

TEST(DictionaryList, AppendsReadsAndReplacesByPosition) {
  DictionaryList list;
  EXPECT_EQ(list.Count(), 0);
  // Positions start at 1, so the upper index equals the count and is 0 for an empty list.
  EXPECT_EQ(list.UpperIndex(), 0);
  auto a = std::make_shared<Dictionary>(), b = std::make_shared<Dictionary>(),
       c = std::make_shared<Dictionary>();
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.UpperIndex(), 2);
  EXPECT_EQ(list.Item(1), a);
  EXPECT_EQ(list.Item(2), b);
  list.SetItem(1, c);
  EXPECT_EQ(list.Item(1), c);
  // With two entries, 3 is one past the end: SetItem must refuse it and not append.
  for (int bad : {0, 3, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ErrorOf([&] { list.Item(bad); }), err::kSubscriptRange);
    EXPECT_EQ(ErrorOf([&] { list.SetItem(bad, a); }), err::kSubscriptRange);
  }
}

TEST(DictionaryList, LateBoundItemsAnswerGetValueByName) {
  auto list = std::make_shared<DictionaryList>();
  auto row = std::make_shared<Dictionary>();
  row->SetValue("FName", "Alice");
  list->call("Add", {Variant(row)});
  EXPECT_EQ(list->get("UpperIndex").to_i4(), 1);
  Variant item = list->get("", {1});  // list(1)
  // The item comes back as a Variant holding an object, so the method is called by name and finds
  // "FName" from "fname".
  EXPECT_EQ(CallMethod(item, "GetValue", {"fname"}).to_string(), "Alice");
  list->put("Item", Variant(std::make_shared<Dictionary>()), {1});
  EXPECT_NE(list->Item(1), row);
  EXPECT_EQ(ErrorOf([&] { list->call("Add", {"not an object"}); }), err::kTypeMismatch);
}

TEST(FoundationFunctions, FormatTextFillsNumberedPlaceholders) {
  using FoundationFunctions::FormatText;
  std::vector<Variant> ten;
  for (int i = 1; i <= 10; ++i) ten.emplace_back(i * 100);
  struct Case {
    const char* message;
    std::vector<Variant> args;
    const char* expected;
  };
  // Placeholders may repeat or come out of order, and "%%" gives one percent sign: "%1%%" with 50
  // becomes "50%". One without a matching argument stays as written, as do "%0", "%x" and a lone
  // "%" at the end. Null and Empty both fill in as nothing.
  const Case cases[] = {
      {"Period %1 of year %2", {Variant(3), Variant("2024")}, "Period 3 of year 2024"},
      {"%2-%1-%2", {Variant("a"), Variant("b")}, "b-a-b"},
      {"100%% done, %1%%", {Variant(50)}, "100% done, 50%"},
      {"needs %1 and %2", {Variant("x")}, "needs x and %2"},
      {"no args %1", {}, "no args %1"},
      {"%0 and %x and trailing %", {Variant("a")}, "%0 and %x and trailing %"},
      {"null [%1] empty [%2]", {Variant::Null(), Variant()}, "null [] empty []"},
      {"tenth %10", ten, "tenth 1000"},
      {"", {Variant(1)}, ""},
      {"Boolean %1, real %2", {Variant(true), Variant(2.5)}, "Boolean True, real 2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FormatText(c.message, c.args), c.expected);
  }
}

TEST(FoundationFunctions, TextLengthCountsCharacters) {
  using FoundationFunctions::TextLength;
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("abc"), 3);
  // Six UTF-8 bytes form two characters of three bytes each, so a byte count would give 6.
  EXPECT_EQ(TextLength("\xe5\xb7\xa5\xe8\xb5\x84"), 2);  // two CJK characters
  EXPECT_EQ(TextLength("a\xc3\xa9z"), 3);
}

TEST(FoundationFunctions, IfNullReadsAFieldThroughItsDefaultMember) {
  using FoundationFunctions::IfNull;
  EXPECT_EQ(IfNull(Variant::Null(), "d").to_string(), "d");
  EXPECT_EQ(IfNull(Variant(0), "d").to_i4(), 0);
  EXPECT_TRUE(IfNull(Variant(), "d").is_empty());  // Empty is not Null
  // The field is an object and not itself Null. IfNull must read its default member first and then
  // test that value, which gives 5 here and "v" below.
  EXPECT_EQ(IfNull(Variant(std::make_shared<FakeField>(Variant::Null())), 5).to_i4(), 5);
  EXPECT_EQ(IfNull(Variant(std::make_shared<FakeField>(Variant("v"))), 5).to_string(), "v");
  // An object whose default member needs an argument stands for itself.
  auto d = std::make_shared<Dictionary>();
  EXPECT_EQ(IfNull(Variant(d), 5).to_object(), d);
  // An empty object reference is not Null either, so it comes back unchanged and the default 5 is
  // not used.
  EXPECT_EQ(IfNull(Variant(ObjectRef()), 5).to_object(), nullptr);
}

}  // namespace
}  // namespace orv
