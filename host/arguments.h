// Command-line parsing of the host: options and positional words of one verb, and the
// arguments of a late-bound call built from texts, "name:=value" words or a JSON array.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace orvhost {

// A mistake in the command line; the host prints it with a hint and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string name;  // without the leading "--"
  bool takes_value = false;
  char short_name = 0;      // "-V" for 'V'; 0 when the option has no short form
  bool repeatable = false;  // may be given more than once; every value is kept in order
  // What the value is, for the help and the shell completion: "FILE" (a file name), "DIR",
  // "URL", "N" (a whole number), "TEXT", "SCHEME" (a scheme name), or the only values
  // taken, joined by "|" ("table|csv|json"). Empty for a flag.
  std::string value = {};
};

struct ParsedWords {
  std::map<std::string, std::string> options;  // name -> value ("" for a flag; the first)
  std::map<std::string, std::vector<std::string>> values;  // name -> every value, in order
  std::vector<std::string> positionals;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> get(const std::string& name) const;
  // Every value of a repeatable option (none when it was not given).
  std::vector<std::string> all(const std::string& name) const;
};

// Splits the words into options and positionals. Options are "--name value",
// "--name=value" or, for flags, "--name"; "-h" stands for "--help", and "-X" for the
// option whose short_name is 'X'. A word "--" ends the options: everything after it is
// positional, even when it begins with "-". A word that begins with "--" or with "-" and a
// letter and is not a known option, an option given twice (unless repeatable), and an
// option without its value raise UsageError. Other words ("-5", "-.5", "-") are positional.
ParsedWords ParseWords(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs);

// Builds the arguments of a late-bound call.
//  - `dsn`, when given, is the first positional argument, unless the words name an
//    argument "sDsn" themselves.
//  - `words`: each "name:=value" (name a letter or "_" followed by letters, digits or "_")
//    is a named argument with a text value; any other word is a positional text. A
//    positional word after a named one raises UsageError, as does a name given twice (in
//    any case mix).
//  - `json`, when given, is a JSON array whose elements are the positional arguments:
//    strings as texts ("\u0000" escapes give the character 0), integers that fit 32 bits
//    as Long, other numbers as Double, true/false as Boolean, null as Null. Nested arrays
//    or objects, and a JSON array together with positional words, raise UsageError.
orv::CallArgs BuildCallArgs(const std::vector<std::string>& words,
                            const std::optional<std::string>& json,
                            const std::optional<std::string>& dsn);

// Reads a whole decimal number that fits 32 bits ("12", "-3"); UsageError naming `what`
// otherwise.
int32_t ParseInt32(std::string_view text, std::string_view what);

// The value of the option `name` as a whole number from `low` to `high`, or nullopt when
// the option was not given. Anything else raises UsageError naming "--<name>", the range
// and the text given ("--period must be a whole number from 1 to 99, not \"0\"").
std::optional<int32_t> GetBoundedInt(const ParsedWords& words, const std::string& name, int32_t low,
                                     int32_t high);

}  // namespace orvhost
