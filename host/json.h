// A small JSON reader and writer for the host: argument arrays on the command line and the
// JSON output format. Texts are UTF-8; "\u0000" and other escapes decode to their bytes,
// so texts holding the characters 0 and 1 survive a round trip.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvhost {

// One parsed JSON value. Numbers keep their source text so that the caller decides how to
// read them (an integer stays an integer, 7.25 stays 7.25).
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;              // the string's bytes, or the number's source text
  std::vector<JsonValue> items;  // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in source order
};

// Parses one JSON document (surrounding white space allowed). Throws JsonError with the
// byte offset of the fault for malformed input: bad escapes, lone surrogates written as
// "\uD800", control characters inside strings, trailing text, nesting deeper than 64.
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

// Writes `text` as a quoted JSON string. Quotes, backslashes, all characters below 0x20
// and DEL are escaped (NUL as "\u0000"); bytes that are not valid UTF-8 are written as
// "\u00XX" of the byte value, so the output is always valid JSON.
void WriteJsonString(std::string& out, std::string_view text);
std::string JsonQuote(std::string_view text);

}  // namespace orvhost
