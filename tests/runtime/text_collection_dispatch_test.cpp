/*
 * Exercises the runtime's text routines, keyed collection, late-bound dispatch, error object and
 * class table through results and raised error numbers. Failures are checked with ErrorOf, which
 * runs a lambda and gives the number of the error it raised. The dispatch tests share Greeter,
 * whose member table maps names and ids to lambdas over an argument vector. Err() is state kept
 * between calls, so the tests that trap an error clear it again, and the class table test removes
 * the class it registered.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "support/error_testing.h"

namespace orv {
namespace {

using orvtest::ErrorOf;

TEST(TextRoutines, TrimTouchesSpacesOnly) {
  // Inner blanks stay, and tabs and line ends are not counted as blanks, so the second case comes
  // back unchanged.
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("\ta\n"), "\ta\n");
  EXPECT_EQ(TrimSpaces("   "), "");
}

TEST(TextRoutines, InStrAndSplit) {
  // Positions count from 1 and the default comparison is case-sensitive: in "abcABC" the capital B
  // is fifth, while the text comparison already matches the small b at 2. A result of 0 means not
  // found.
  EXPECT_EQ(InStr("abcABC", "B"), 5u);
  EXPECT_EQ(InStr("abcABC", "B", CompareMode::Text), 2u);
  // The search starts at position 3, yet the result still counts from the start of the string: 4,
  // not 2.
  EXPECT_EQ(InStr(3, "abcabc", "a"), 4u);
  EXPECT_EQ(InStr("abc", "x"), 0u);
  using V = std::vector<std::string>;
  // A separator at either end yields an empty part on that side; parts are not dropped for being
  // empty.
  EXPECT_EQ(Split("A||B||", "||"), (V{"A", "B", ""}));
  EXPECT_EQ(Split("||A", "||"), (V{"", "A"}));
  EXPECT_EQ(Split("", "||"), V{});
  EXPECT_EQ(Split("aXbxc", "x", -1, CompareMode::Text), (V{"a", "b", "c"}));
  // The limit counts parts, not cuts: with 2, the last part keeps the rest of the text, separator
  // included. The -1 above sets no limit.
  EXPECT_EQ(Split("a=b=c", "=", 2), (V{"a", "b=c"}));
}

TEST(TextRoutines, ValReadsTheLeadingNumber) {
  struct Case {
    const char* in;
    double expected;
  };
  // Blanks between digits are skipped, so "1 2 3" reads as 123, and reading stops at the first
  // character that cannot continue the number: "7.25.3" gives 7.25 and "-3.5e2x" gives -350. A
  // comma is not a decimal sign, and text without a leading number gives 0 instead of an error.
  const Case cases[] = {{"  12abc", 12},   {"1 2 3", 123}, {"7.25.3", 7.25},
                        {"-3.5e2x", -350}, {"abc", 0},     {"", 0},
                        {"&HFF", 255},     {".5", 0.5},    {"1,5", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_DOUBLE_EQ(Val(c.in), c.expected);
  }
}

TEST(KeyedCollection, ErrorsAndCaseInsensitiveKeys) {
  Collection c;
  c.Add(Variant("one"), "Key");
  c.Add(Variant("two"));
  EXPECT_EQ(c.Item("KEY").to_string(), "one");
  EXPECT_EQ(c.Item(2).to_string(), "two");
  // Keys differing only in case collide, and the refused Add must leave the collection as it was,
  // hence the count of 2 below.
  EXPECT_EQ(ErrorOf([&] { c.Add(Variant("x"), "kEY"); }), err::kDuplicateKey);
  EXPECT_EQ(c.Count(), 2);
  // An unknown key and a bad index raise different errors. Indexes run from 1 to Count, so both 0
  // and 3 are out of range here.
  EXPECT_EQ(ErrorOf([&] { (void)c.Item("missing"); }), err::kInvalidCall);
  EXPECT_EQ(ErrorOf([&] { (void)c.Item(0); }), err::kSubscriptRange);
  EXPECT_EQ(ErrorOf([&] { (void)c.Item(3); }), err::kSubscriptRange);
  // Removal takes the key along with the item and moves later items down: "two" goes from index 2
  // to 1.
  c.Remove(1);
  EXPECT_FALSE(c.Contains("key"));
  EXPECT_EQ(c.Item(1).to_string(), "two");
}

// A small late-bound class in the manner of the component's classes.
class Greeter : public Object {
 public:
  std::string type_name() const override { return "Greeter"; }
  const MemberTable* members() const override {
    // Built once and shared by all instances, so the pointer returned below stays valid after the
    // call. The lambdas therefore keep no instance state and receive the object as an argument.
    // Both "Value" entries have id 0 and are told apart only by their invoke kind.
    static const MemberTable table{
        {0x60030002,
         "Greet",
         InvokeKind::Method,
         {{"sName"}, {"strGreeting", true, Variant("Hello")}, {"lngTimes", true, Variant(1)}},
         [](Object&, std::vector<Variant>& a) -> Variant {
           std::string s;
           // Indexing a[1] and a[2] unchecked relies on dispatch having filled the vector in
           // declared order, with defaults in place of omitted optional arguments.
           for (int i = 0; i < a[2].to_i4(); ++i) s += a[1].to_string() + " " + a[0].to_string();
           return s;
         }},
        {0x60030003,
         "Swap",
         InvokeKind::Method,
         {{"a"}, {"b"}},
         [](Object&, std::vector<Variant>& a) -> Variant {
           std::swap(a[0], a[1]);
           return {};
         }},
        {0,
         "Value",
         InvokeKind::PropertyGet,
         {},
         [](Object& self, std::vector<Variant>&) -> Variant {
           // The cast holds because this table is handed out only by Greeter::members().
           return static_cast<Greeter&>(self).value;
         }},
        {0,
         "Value",
         InvokeKind::PropertyPut,
         {},
         [](Object& self, std::vector<Variant>& a) -> Variant {
           static_cast<Greeter&>(self).value = a[0];
           return {};
         }},
    };
    return &table;
  }
  Variant value = Variant(int32_t{5});
};

TEST(LateBoundDispatch, ByNameAndIdWithNamedAndOmittedArguments) {
  auto g = std::make_shared<Greeter>();
  EXPECT_EQ(g->call("greet", {Variant("Ann")}).to_string(), "Hello Ann");
  // Naming lngTimes skips strGreeting, which keeps its default "Hello". The two rounds are joined
  // without a separator.
  EXPECT_EQ(g->call("GREET", CallArgs{Variant("Ann")}.named("lngTimes", Variant(2))).to_string(),
            "Hello AnnHello Ann");
  EXPECT_EQ(
      g->call("Greet", CallArgs{}.named("strgreeting", Variant("Hi")).named("sName", Variant("Bo")))
          .to_string(),
      "Hi Bo");
  // Positional arguments follow the declared order, so "Cy" is sName and "Yo" is strGreeting.
  CallArgs by_id{Variant("Cy"), Variant("Yo")};
  EXPECT_EQ(g->invoke(0x60030002, InvokeKind::Method, by_id).to_string(), "Yo Cy");

  // Of the three parameters only sName has no default, so leaving it out is an error of its own,
  // distinct from passing four arguments or naming an unknown parameter.
  EXPECT_EQ(ErrorOf([&] { g->call("Greet"); }), err::kArgNotOptional);
  EXPECT_EQ(ErrorOf([&] {
              g->call("Greet", {Variant("a"), Variant("b"), Variant(1), Variant(2)});
            }),
            err::kWrongArgCount);
  EXPECT_EQ(ErrorOf([&] {
              g->call("Greet", CallArgs{Variant("a")}.named("strFilterType", Variant("x")));
            }),
            err::kNamedArgNotFound);
  EXPECT_EQ(ErrorOf([&] { g->call("Wave"); }), err::kNotSupported);
}

TEST(LateBoundDispatch, NamesResolveToTheirIdsInAnyCaseAndUnknownNamesToNone) {
  auto g = std::make_shared<Greeter>();
  const MemberTable* table = g->members();
  // Pins the actual id first; the next comparison alone would also pass if both lookups found
  // nothing.
  ASSERT_EQ(table->id_of_name("greet"), std::optional<DispId>(0x60030002));
  EXPECT_EQ(table->id_of_name("GREET"), table->id_of_name("Greet"));
  EXPECT_EQ(table->id_of_name("Wave"), std::nullopt);
  EXPECT_EQ(table->id_of_name(""), std::nullopt);
}

TEST(LateBoundDispatch, ArgumentsChangedByTheMemberAreWrittenBack) {
  auto g = std::make_shared<Greeter>();
  CallArgs args{Variant(1), Variant(2)};
  // The arguments are a named CallArgs because the swap made inside the member has to be visible
  // in it afterwards.
  g->invoke("Swap", InvokeKind::Method, args);
  EXPECT_EQ(args.values[0].to_i4(), 2);
  EXPECT_EQ(args.values[1].to_i4(), 1);
}

TEST(LateBoundDispatch, DefaultMemberServesConversions) {
  auto g = std::make_shared<Greeter>();
  Variant v{ObjectRef(g)};
  // Converting a variant that holds an object reads its default member, Value, which starts at 5.
  // After the put below, the same variant reads as "7", so the value is fetched anew on each
  // conversion.
  EXPECT_EQ(v.to_i4(), 5);
  g->put("Value", Variant("7"));
  EXPECT_EQ(v.to_string(), "7");
  EXPECT_EQ(GetProperty(v, "").to_string(), "7");
  EXPECT_EQ(ErrorOf([] { (void)CallMethod(Variant(ObjectRef()), "Greet"); }), err::kObjectNotSet);
}

TEST(ErrorObject, RaiseWithSourceAppendsTheRoutineName) {
  try {
    try {
      Raise(err::kErrNotFound, "Globals", "no period");
    } catch (const ComError& e) {
      // Raises the error again with the routine name added to the source after three spaces;
      // number and description pass through unchanged.
      RaiseWithSource(e, "Globals::PeriodFromDate()");
    }
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), err::kErrNotFound);
    EXPECT_EQ(e.source(), "Globals   Globals::PeriodFromDate()");
    EXPECT_EQ(e.description(), "no period");
    // Copies the caught error into Err(), where it outlasts the handler. The check after the try
    // block also fails if nothing was raised, since the expectations in the handler would then be
    // skipped.
    Trap(e);
  }
  EXPECT_EQ(Err().number, err::kErrNotFound);
  EXPECT_EQ(FormatErrorNumber(Err().number), "0x80044041");
  // Non-negative numbers are written in decimal, negative ones as eight hexadecimal digits of
  // their 32-bit pattern, so -1 becomes 0xFFFFFFFF.
  EXPECT_EQ(FormatErrorNumber(457), "457");
  EXPECT_EQ(FormatErrorNumber(static_cast<int32_t>(0x80070005u)),
            "0x80070005");  // as a server sends it
  EXPECT_EQ(FormatErrorNumber(-1), "0xFFFFFFFF");
  ClearErr();
  EXPECT_EQ(Err().number, 0);
}

TEST(ErrorObject, RaisingWithoutADescriptionGivesTheStandardText) {
  struct Case {
    int32_t number;
    const char* description;
  };
  const Case cases[] = {
      {err::kInvalidCall, "Invalid procedure call or argument"},
      {err::kOverflow, "Overflow"},
      {err::kSubscriptRange, "Subscript out of range"},
      {err::kTypeMismatch, "Type mismatch"},
      {err::kObjectNotSet, "Object variable or With block variable not set"},
      {err::kInvalidNull, "Invalid use of Null"},
      {err::kCantCreate, "Component can't create object"},
      {err::kDuplicateKey, "This key is already associated with an element of this collection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    ComError e = orvtest::CaughtError([&] { Raise(c.number, "Src"); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), "Src");
    EXPECT_EQ(e.description(), c.description);
    // A description passed by the caller replaces the standard text.
    EXPECT_EQ(orvtest::CaughtError([&] { Raise(c.number, "Src", "own words"); }).description(),
              "own words");
  }
}

TEST(ErrorObject, TrappedErrorIsSeenByItsOwnThreadOnly) {
  ClearErr();
  Trap(ComError({err::kTypeMismatch, "Here", "Type mismatch", "help.chm", 42}));
  ErrorInfo other;
  // Joining before `other` is read makes the write in the thread visible here. The new thread must
  // start with no error, and its own Trap must not replace the one trapped above.
  std::thread([&] {
    other = Err();
    Trap(ComError(err::kOverflow, "There", "Overflow"));
  }).join();
  EXPECT_EQ(other.number, 0);
  EXPECT_EQ(Err().number, err::kTypeMismatch);
  EXPECT_EQ(Err().source, "Here");
  EXPECT_EQ(Err().help_file, "help.chm");
  EXPECT_EQ(Err().help_context, 42);
  ClearErr();
}

TEST(ClassTable, LinkedInClassesByProgramIdInAnyCase) {
  RegisterClass("Test.Greeter", "{00000000-0000-0000-0000-000000000001}",
                [] { return std::make_shared<Greeter>(); });
  EXPECT_EQ(CreateObject("test.GREETER")->type_name(), "Greeter");
  // Takes the class out again so that the process-wide table does not carry it into other tests.
  UnregisterClass("Test.Greeter");
}

}  // namespace
}  // namespace orv
