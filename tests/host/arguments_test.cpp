// Command-line words, call arguments (text, named, JSON) and the JSON reader.
#include "host/arguments.h"

#include <gtest/gtest.h>

#include "host/json.h"

namespace orvhost {
namespace {

using orv::Variant;

// The bool says whether the option takes a value, and so whether the next word is consumed: --dsn
// takes "A=1" with it, while --no-dsn leaves "y" as a positional.
const std::vector<OptionSpec> kSpecs = {
    {"dsn", true}, {"format", true}, {"help", false}, {"no-dsn", false}};

// A flag is stored with an empty value, just like --dsn followed by an empty word, so what counts
// for a flag is its presence in the map.
struct WordsCase {
  const char* label;
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
  std::vector<std::string> positionals;
};

TEST(ParseWords, SplitsOptionsAndPositionalsInEveryAcceptedForm) {
  // An option is cut from its value at the first =, so "A=1;B=2" stays whole. -5 and - begin with
  // a dash but are positionals. The word -- is dropped and turns what follows, even --dsn, into
  // positionals.
  const WordsCase cases[] = {
      {"value after the option", {"--dsn", "A=1", "x"}, {{"dsn", "A=1"}}, {"x"}},
      {"value after =", {"--dsn=A=1;B=2", "x"}, {{"dsn", "A=1;B=2"}}, {"x"}},
      {"flag", {"x", "--no-dsn", "y"}, {{"no-dsn", ""}}, {"x", "y"}},
      {"-h is help", {"-h"}, {{"help", ""}}, {}},
      {"negative number is positional", {"-5", "-"}, {}, {"-5", "-"}},
      {"-- ends the options", {"a", "--", "--dsn", "--x"}, {}, {"a", "--dsn", "--x"}},
      {"empty value", {"--dsn", ""}, {{"dsn", ""}}, {}},
      {"Chinese text positional", {"养老保险"}, {}, {"养老保险"}},
  };
  for (const auto& c : cases) {
    ParsedWords w = ParseWords(c.words, kSpecs);
    EXPECT_EQ(w.options, c.options) << c.label;
    EXPECT_EQ(w.positionals, c.positionals) << c.label;
  }
}

TEST(ParseWords, RejectsUnknownRepeatedAndIncompleteOptions) {
  // In order: an unknown name, a repeated option, a missing value and a value given to a flag. The
  // repeat is an error, so neither value silently wins.
  const std::vector<std::vector<std::string>> bad = {
      {"--nope"},
      {"--dsn", "a", "--dsn", "b"},
      {"--dsn"},
      {"--no-dsn=1"},
  };
  for (const auto& words : bad) {
    EXPECT_THROW(ParseWords(words, kSpecs), UsageError) << words[0];
  }
}

struct ArgsCase {
  const char* label;
  std::vector<std::string> words;
  std::optional<std::string> json;
  std::optional<std::string> dsn;
  std::vector<Variant> values;
  // Names belong to the last values: {D, x, T} with one name means that T is named while D and x
  // go by position.
  std::vector<std::string> names;
};

TEST(BuildCallArgs, PlacesTheDsnFirstThenPositionalThenNamedArguments) {
  // A word is named only if an identifier stands before its first :=, so "1x:=y" and "a b:=c"
  // remain texts, and the rest of a named value is kept with its spaces. A JSON number becomes an
  // int32_t if it is whole and fits: 2147483648 is one too large and turns into a double, as does
  // 1e3. Words stay texts, so "2" is not converted.
  const ArgsCase cases[] = {
      {"texts after the dsn", {"a", "2"}, {}, "D", {"D", "a", "2"}, {}},
      {"no dsn", {"a"}, {}, {}, {"a"}, {}},
      {"named after positional",
       {"x", "strFliterType:=T"},
       {},
       "D",
       {"D", "x", "T"},
       {"strFliterType"}},
      {"named value keeps := and spaces", {"n:= a:=b "}, {}, {}, {" a:=b "}, {"n"}},
      {"not a name before := is a text", {"1x:=y", "a b:=c"}, {}, {}, {"1x:=y", "a b:=c"}, {}},
      {"a named sDsn replaces the automatic one", {"sdsn:=mine"}, {}, "D", {"mine"}, {"sdsn"}},
      {"json texts with NUL and 1",
       {},
       R"(["a\u0000b\u0001c", "养"])",
       "D",
       {"D", std::string("a\0b\1c", 5), "养"},
       {}},
      {"json scalars",
       {},
       R"([7, -2147483648, 2147483648, 7.25, 1e3, true, false, null])",
       {},
       {int32_t{7}, int32_t{-2147483647 - 1}, 2147483648.0, 7.25, 1000.0, true, false,
        Variant::Null()},
       {}},
      {"json with named words",
       {"lngImpDataType:=2"},
       R"(["x"])",
       "D",
       {"D", "x", "2"},
       {"lngImpDataType"}},
      {"empty json array", {}, "[]", "D", {"D"}, {}},
  };
  for (const auto& c : cases) {
    orv::CallArgs args = BuildCallArgs(c.words, c.json, c.dsn);
    EXPECT_EQ(args.values, c.values) << c.label;
    EXPECT_EQ(args.names, c.names) << c.label;
  }
}

TEST(BuildCallArgs, RejectsAmbiguousOrUnsupportedArguments) {
  struct Bad {
    const char* label;
    std::vector<std::string> words;
    std::optional<std::string> json;
  };
  // The string constructor with a length keeps a character 0 inside the text. From a plain literal
  // the text would end there, and "[1]" would look well formed.
  const Bad cases[] = {
      {"positional after named", {"a:=1", "b"}, {}},
      {"same name twice in any case", {"a:=1", "A:=2"}, {}},
      {"json and positional words", {"x"}, "[1]"},
      {"json not an array", {}, R"({"a": 1})"},
      {"nested json", {}, "[[1]]"},
      {"malformed json", {}, "[1,]"},
      {"raw control character in a json string", {}, "[\"a\nb\"]"},
      {"lone surrogate", {}, R"(["\ud800"])"},
      {"trailing text", {}, "[1] x"},
      // The JSON reader once stopped at a character 0 and took what stood before it.
      {"text after a character 0", {}, std::string("[1]\0[2]", 7)},
      {"a character 0 in place of a value", {}, std::string("[1,\0]", 5)},
      {"a raw character 0 in a string", {}, std::string("[\"a\0b\"]", 7)},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(BuildCallArgs(c.words, c.json, std::string("D")), UsageError) << c.label;
  }
}

TEST(Json, ReadsEscapesAndSurrogatePairsIntoUtf8) {
  JsonValue v = ParseJson(R"( {"k": ["\"\\\/\b\f\n\r\t", "\u4e2d\ud83d\ude00", -0.5e-2]} )");
  // The raw literal hands the escapes to the parser undecoded. The two surrogates must join into
  // one character of four UTF-8 bytes, and a number keeps its source text, so its type can be
  // chosen later without lost digits.
  ASSERT_EQ(v.kind, JsonValue::Kind::Object);
  ASSERT_EQ(v.members.size(), 1u);
  const JsonValue& arr = v.members[0].second;
  ASSERT_EQ(arr.items.size(), 3u);
  EXPECT_EQ(arr.items[0].text, "\"\\/\b\f\n\r\t");
  EXPECT_EQ(arr.items[1].text, "中\xF0\x9F\x98\x80");
  EXPECT_EQ(arr.items[2].kind, JsonValue::Kind::Number);
  EXPECT_EQ(arr.items[2].text, "-0.5e-2");
}

TEST(Json, WritesEveryControlCharacterAsAnEscapeAndRoundTrips) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  all += "\x7F\"\\中";
  std::string quoted = JsonQuote(all);
  // The cast matters where char is signed: the bytes of 中 would be negative there and count as
  // below 0x20.
  for (char c : quoted) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
  }
  EXPECT_NE(quoted.find("\\u0000"), std::string::npos);
  EXPECT_NE(quoted.find("\\u0001"), std::string::npos);
  EXPECT_EQ(ParseJson(quoted).text, all);
}

TEST(Json, WritesBytesThatAreNotUtf8AsEscapes) {
  // The literal is in two pieces because b is a hex digit and would be read as part of \xFF. Each
  // byte that is not valid UTF-8 gets an escape of its own, which keeps the output valid JSON.
  EXPECT_EQ(JsonQuote("a\xFF"
                      "b"),
            "\"a\\u00ffb\"");
  EXPECT_EQ(JsonQuote("\xE4\xB8"), "\"\\u00e4\\u00b8\"");  // a cut-off character
}

TEST(ParseInt32, AcceptsWholeNumbersOnly) {
  EXPECT_EQ(ParseInt32("-12", "n"), -12);
  // The whole word must be a number: 12x is not read as 12, a leading space is refused, and
  // 99999999999 does not fit 32 bits.
  for (const char* bad : {"", "1.5", "x", "12x", "99999999999", " 1"}) {
    EXPECT_THROW(ParseInt32(bad, "n"), UsageError) << bad;
  }
}

}  // namespace
}  // namespace orvhost
