// The collation's comparison on its own: the Chinese order puts Chinese texts in pinyin
// order after Latin letters, ignores case and trailing blanks but not accents, and is a
// total order in which equal means folded-equal; texts of printable ASCII, which it
// compares by a table of the collator's ranks, compare as the collator itself compares
// them.
#include "platform/sqlite/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::sqlite_ext {
namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int Compare(Comparer& c, const std::string& a, const std::string& b) {
  return Sign(
      c.Compare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())));
}

struct Pair {
  std::string a, b;
  int chinese;     // the sign of a against b in the Chinese order
  int code_point;  // and in the code-point order
};

class CollationPairs : public ::testing::TestWithParam<Pair> {};

TEST_P(CollationPairs, CompareAsTheOrderSays) {
  const Pair& p = GetParam();
  Comparer chinese(Order::kChinese), code_points(Order::kCodePoint);
  ASSERT_TRUE(chinese.ok());
  EXPECT_EQ(Compare(chinese, p.a, p.b), p.chinese) << p.a << " / " << p.b;
  EXPECT_EQ(Compare(chinese, p.b, p.a), -p.chinese) << p.b << " / " << p.a;
  EXPECT_EQ(Compare(code_points, p.a, p.b), p.code_point) << p.a << " / " << p.b;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CollationPairs,
    ::testing::Values(Pair{"阿明", "张三", -1, 1},     // a before zhang; U+963F after U+5F20
                      Pair{"李四", "王五", -1, -1},    // li, wang
                      Pair{"zoe", "阿", -1, -1},       // Latin letters first
                      Pair{"ABC", "abc  ", 0, 0},      // case and trailing blanks
                      Pair{"ç", "c", 1, 1},            // accents count
                      Pair{"é", "e", -1, 1},           // pinyin: a toned vowel before the bare one
                      Pair{"ΣΑΣ", "σας", 0, 0},        // every form of sigma
                      Pair{"a b", "ab", -1, -1},       // a blank inside counts
                      Pair{"a-b", "a_b", 1, -1},       // punctuation in the collator's order
                      Pair{"04.01", "04", 1, 1},       // a code and its start
                      Pair{"x\x80", "x\x81", -1, -1},  // stray bytes stand for themselves
                      Pair{"\xe2\x84\xaa\x80", "k\x80", 0, 0}));  // the Kelvin sign is k

// Texts of printable ASCII: the table of ranks gives the collator's answer for every pair.
TEST(CollationAscii, RanksAgreeWithTheCollator) {
  std::vector<std::string> texts = {
      "",     "a",    "A",   "b",   "ab",  "a b",  "a-b", "a_b", "a.b", "a1",  "a10",
      "a2",   "1",    "10",  "9",   "#1",  "$",    "~",   "`",   "^",   "Zed", "zed",
      "zeta", "(x)",  "[x]", "{x}", "x'y", "x\"y", "x,y", "x;y", "x:y", "x!y", "x?y",
      "x/y",  "x\\y", "x|y", "x@y", "x&y", "x*y",  "x+y", "x<y", "x=y", "x>y", "x%y"};
  for (char c = 0x20; c < 0x7F; ++c) texts.push_back(std::string("q") + c + "r");
  for (Order order : {Order::kChinese, Order::kDefaultUnicode}) {
    Comparer table(order), collator(order, false);
    ASSERT_TRUE(table.ok());
    for (const std::string& a : texts)
      for (const std::string& b : texts)
        EXPECT_EQ(Compare(table, a, b), Compare(collator, a, b)) << a << " / " << b;
  }
}

// The order is total and equal means folded-equal, however the texts sort.
TEST(CollationOrder, SortsEqualTextsTogether) {
  std::vector<std::string> texts = {"张三", "abc", "ABC ", "阿明",  "ı",      "i",
                                    "I",    "ſ",   "s",    "S",     "Straße", "é",
                                    "e",    "É",   "zoë",  "x\x80", "\xc3",   "\xe4\xb8"};
  Comparer chinese(Order::kChinese), code_points(Order::kCodePoint);
  for (Comparer* c : {&chinese, &code_points}) {
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end(),
              [&](const std::string& a, const std::string& b) { return Compare(*c, a, b) < 0; });
    for (size_t i = 0; i < sorted.size(); ++i)
      for (size_t j = i + 1; j < sorted.size(); ++j) {
        EXPECT_LE(Compare(*c, sorted[i], sorted[j]), 0) << sorted[i] << " / " << sorted[j];
        // Both orders agree on which texts are equal.
        EXPECT_EQ(Compare(chinese, sorted[i], sorted[j]) == 0,
                  Compare(code_points, sorted[i], sorted[j]) == 0);
      }
  }
}

}  // namespace
}  // namespace orv::sqlite_ext
