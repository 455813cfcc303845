/*
 * Turns the words of one verb into options and positionals, and texts into the arguments of a
 * late-bound call. ParseWords walks the words once, left to right, and collects what it finds in a
 * ParsedWords, from which GetBoundedInt later reads a number by option name. BuildCallArgs works
 * apart from that result: it puts a connection string, plain words and a JSON text into call
 * order. Mistakes in the input leave as UsageError, and no state is kept between calls.
 */
#include "host/arguments.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "host/json.h"
#include "platform/runtime/text.h"

namespace orvhost {

std::optional<std::string> ParsedWords::get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ParsedWords::all(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

ParsedWords ParseWords(const std::vector<std::string>& words,
                       const std::vector<OptionSpec>& specs) {
  ParsedWords parsed;
  bool options_done = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (options_done) {
      parsed.positionals.push_back(w);
      continue;
    }
    if (w == "--") {
      options_done = true;
      continue;
    }
    // Sets "help" directly, so "-h" works without an entry in the specs, and giving it twice is no
    // error.
    if (w == "-h") {
      parsed.options["help"] = "";
      continue;
    }
    if (w.size() >= 2 && w[0] == '-' && w[1] != '-') {
      // isalpha is undefined for negative values, which a plain char can hold for bytes above 127.
      unsigned char first = static_cast<unsigned char>(w[1]);
      if (!std::isalpha(first)) {  // "-5", "-.5": a number, not an option
        parsed.positionals.push_back(w);
        continue;
      }
      const OptionSpec* spec = nullptr;
      for (const auto& s : specs) {
        // Only a word of exactly two characters matches, so "-Vx" is not split into option and
        // value: it ends as an unknown option.
        if (w.size() == 2 && s.short_name == w[1]) spec = &s;
      }
      if (!spec) throw UsageError("unknown option " + w);
      if (parsed.has(spec->name)) throw UsageError("option " + w + " given twice");
      if (!spec->takes_value) {
        parsed.options[spec->name] = "";
      } else if (i + 1 < words.size()) {
        parsed.options[spec->name] = words[++i];
      } else {
        throw UsageError("option " + w + " needs a value");
      }
      continue;
    }
    // A lone "-" gets here, since the branch above needs two characters, and counts as positional.
    if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
      parsed.positionals.push_back(w);
      continue;
    }
    std::string name = w.substr(2);
    std::optional<std::string> inline_value;
    // Splits at the first "=", so "--a=b=c" gives the name "a" and the value "b=c". "--a=" gives
    // an empty value that still counts as given, so the next word is not consumed.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = nullptr;
    for (const auto& s : specs) {
      if (s.name == name) spec = &s;
    }
    if (!spec) throw UsageError("unknown option --" + name);
    if (parsed.has(name) && !spec->repeatable) {
      throw UsageError("option --" + name + " given twice");
    }
    // emplace leaves an existing entry alone: for a repeatable option, "--x 1 --x 2" keeps "1" in
    // options and both texts in values.
    auto keep = [&](std::string value) {
      parsed.values[name].push_back(value);
      parsed.options.emplace(name, std::move(value));
    };
    if (!spec->takes_value) {
      if (inline_value) throw UsageError("option --" + name + " takes no value");
      keep("");
      continue;
    }
    if (inline_value) {
      keep(*inline_value);
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, even "--"; ++i keeps the loop from reading
      // it again as a word of its own.
      keep(words[++i]);
    } else {
      throw UsageError("option --" + name + " needs a value");
    }
  }
  return parsed;
}

namespace {

bool IsArgumentName(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

orv::Variant FromJson(const JsonValue& v, size_t position) {
  switch (v.kind) {
    case JsonValue::Kind::Null:
      return orv::Variant::Null();
    case JsonValue::Kind::Bool:
      return orv::Variant(v.boolean);
    case JsonValue::Kind::String:
      return orv::Variant(v.text);
    case JsonValue::Kind::Number:
      return JsonNumberValue(v.text);
    default:
      throw UsageError("--args-json: argument " + std::to_string(position) +
                       " is an array or object; only strings, numbers, true, false and null "
                       "can be passed");
  }
}

}  // namespace

orv::CallArgs BuildCallArgs(const std::vector<std::string>& words,
                            const std::optional<std::string>& json,
                            const std::optional<std::string>& dsn) {
  std::vector<orv::Variant> positional;
  std::vector<std::pair<std::string, orv::Variant>> named;
  for (const auto& w : words) {
    size_t mark = w.find(":=");
    // The first ":=" divides the word, so "a:=b:=c" names a with the value "b:=c", while "1:=x"
    // stays positional because a digit cannot begin a name.
    if (mark != std::string::npos && IsArgumentName(std::string_view(w).substr(0, mark))) {
      std::string name = w.substr(0, mark);
      for (const auto& [n, _] : named) {
        if (orv::EqualsNoCase(n, name)) throw UsageError("argument " + name + " given twice");
      }
      named.emplace_back(name, orv::Variant(w.substr(mark + 2)));
      continue;
    }
    if (!named.empty()) {
      throw UsageError("positional argument \"" + w + "\" after a named argument");
    }
    positional.emplace_back(w);
  }
  if (json) {
    // Only positional words clash with the array; named words may accompany it.
    if (!positional.empty()) {
      throw UsageError("give the arguments either as words or with --args-json, not both");
    }
    JsonValue doc;
    try {
      doc = ParseJson(*json);
    } catch (const JsonError& e) {
      throw UsageError(std::string("--args-json: ") + e.what());
    }
    if (doc.kind != JsonValue::Kind::Array) throw UsageError("--args-json takes a JSON array");
    for (size_t i = 0; i < doc.items.size(); ++i)
      positional.push_back(FromJson(doc.items[i], i + 1));
  }
  orv::CallArgs args;
  bool dsn_named = false;
  for (const auto& [n, _] : named) dsn_named = dsn_named || orv::EqualsNoCase(n, "sDsn");
  // Goes in before the positionals and moves them up by one: a dsn D with the words A and B gives
  // D, A, B.
  if (dsn && !dsn_named) args.values.emplace_back(*dsn);
  for (auto& v : positional) args.values.push_back(std::move(v));
  for (auto& [n, v] : named) args.named(n, std::move(v));
  return args;
}

int32_t ParseInt32(std::string_view text, std::string_view what) {
  int32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes "-3" but no leading blank or "+". The end check rejects "12x", and ec reports
  // 2147483648, one past the largest value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw UsageError(std::string(what) + " must be a whole number, not \"" + std::string(text) +
                     "\"");
  }
  return n;
}

std::optional<int32_t> GetBoundedInt(const ParsedWords& words, const std::string& name, int32_t low,
                                     int32_t high) {
  std::optional<std::string> text = words.get(name);
  if (!text) return std::nullopt;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The range is compared only once the parse has succeeded, and both bounds are themselves
  // allowed.
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || n < low ||
      n > high) {
    throw UsageError("--" + name + " must be a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + *text + "\"");
  }
  return n;
}

}  // namespace orvhost
