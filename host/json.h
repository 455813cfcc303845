// The host's JSON, on nlohmann-json: argument arrays on the command line, the bodies of
// remote calls and the JSON output format. Texts are UTF-8; "\u0000" and other escapes
// decode to their bytes, so texts holding the characters 0 and 1 survive a round trip.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/variant.h"

namespace orvhost {

struct JsonMember;

// One parsed JSON value. Numbers keep their source text so that the caller decides how to
// read them (an integer stays an integer, 7.25 stays 7.25).
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;                 // the string's bytes, or the number's source text
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in source order

  // The member named `name` (exact spelling), or nullptr; the first one when it repeats.
  const JsonValue* member(std::string_view name) const;
};

// One member of an object: `first` its name, `second` its value, as in a pair (a struct of
// its own so that JsonValue may hold a list of them before it is complete).
struct JsonMember {
  JsonMember(std::string name, JsonValue value)
      : first(std::move(name)), second(std::move(value)) {}
  std::string first;
  JsonValue second;
};

// Parses one JSON document (surrounding white space allowed). Throws JsonError with the
// byte offset of the fault for malformed input: bad escapes, lone surrogates written as
// "\uD800", control characters inside strings, bytes that are not valid UTF-8, trailing
// text, the character 0 anywhere but as the escape "\u0000", nesting deeper than 64.
class JsonError : public std::exception {
 public:
  JsonError(std::string message, size_t offset);
  const char* what() const noexcept override { return message_.c_str(); }
  size_t offset() const { return offset_; }

 private:
  std::string message_;
  size_t offset_;
};
JsonValue ParseJson(std::string_view text);

// The value of a number's source text (JsonValue::text of a Number): a 32-bit integer when
// the text is a whole number that fits one, else a double read with "." as the decimal
// separator whatever locale the process runs under (beyond the range of a double it is an
// infinity, below it zero, as strtod gives it). Every reader of JSON arguments (--args-json,
// request bodies) converts numbers through this one routine.
orv::Variant JsonNumberValue(const std::string& text);

// Whether every byte of `text` belongs to a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

// Appends `text` as a quoted JSON string. Quotes, backslashes, all characters below 0x20
// and DEL are escaped (NUL as "\u0000"); other characters stay as they are.
// A text that is not valid UTF-8 is written all in ASCII: every valid character as its
// "\uXXXX" escape (a surrogate pair beyond U+FFFF) and every byte that belongs to no valid
// sequence as "\u00XX" of the byte's value, as if it were a Latin-1 character. The output
// is therefore always valid JSON and the same bytes always give the same output; such a
// text reads back altered, so the function returns false for it (true otherwise), and
// the callers warn.
bool WriteJsonString(std::string& out, std::string_view text);
std::string JsonQuote(std::string_view text);

}  // namespace orvhost
