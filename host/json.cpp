#include "host/json.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "host/text_width.h"

namespace orvhost {

JsonError::JsonError(std::string message, size_t offset)
    : message_(std::move(message) + " at offset " + std::to_string(offset)), offset_(offset) {}

const JsonValue* JsonValue::member(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

constexpr int kMaxDepth = 64;

// Builds a JsonValue tree from the reader's events. Numbers keep the text the reader saw
// (floating ones) or their decimal form (whole ones).
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonValue root;
  bool too_deep = false;
  std::string error;
  size_t error_at = 0;

  bool null() override { return Add(JsonValue{}); }
  bool boolean(bool val) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Bool;
    v.boolean = val;
    return Add(std::move(v));
  }
  bool number_integer(number_integer_t val) override { return Number(std::to_string(val)); }
  bool number_unsigned(number_unsigned_t val) override { return Number(std::to_string(val)); }
  // The reader hands over the number's text with its decimal point written as the process's
  // locale writes it (it reads the value with strtod): the text keeps the "." of the JSON.
  bool number_float(number_float_t, const string_t& s) override {
    std::string text = s;
    for (char& c : text) {
      if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    return Number(std::move(text));
  }
  bool string(string_t& val) override {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.text = std::move(val);
    return Add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(JsonValue::Kind::Object); }
  bool key(string_t& val) override {
    pending_key_ = std::move(val);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonValue::Kind::Array); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error = e.what();
    // The library's messages begin with "[json.exception.parse_error.101] ".
    if (size_t cut = error.find("] "); error.starts_with("[json.") && cut != std::string::npos) {
      error.erase(0, cut + 2);
    }
    error_at = position == 0 ? 0 : position - 1;
    return false;
  }

 private:
  bool Number(std::string text) {
    JsonValue v;
    v.kind = JsonValue::Kind::Number;
    v.text = std::move(text);
    return Add(std::move(v));
  }
  // Places a finished value into its parent (or as the root) and returns where it went.
  JsonValue* Place(JsonValue&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    JsonValue* parent = stack_.back();
    if (parent->kind == JsonValue::Kind::Array) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(pending_key_), std::move(v));
    return &parent->members.back().second;
  }
  bool Add(JsonValue&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(JsonValue::Kind kind) {
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      too_deep = true;
      return false;
    }
    JsonValue v;
    v.kind = kind;
    stack_.push_back(Place(std::move(v)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  // The open arrays and objects, innermost last. A parent's vector only grows at its end
  // while a child is open, and the child is always its last element, so the pointers of
  // the enclosing values stay valid.
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends the library's quoted form of valid UTF-8 `text`, with DEL escaped as well.
void AppendDumped(std::string& out, const std::string& text, bool ascii) {
  std::string dumped = nlohmann::json(text).dump(-1, ' ', ascii);
  for (char c : dumped) {
    if (c == '\x7F') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
}

}  // namespace

JsonValue ParseJson(std::string_view text) {
  // The reader takes a character 0 for the end of the text and would return what stood
  // before it; JSON holds that character only as an escape, so any other is refused.
  if (size_t zero = text.find('\0'); zero != std::string_view::npos)
    throw JsonError("the character 0 outside an escape (\\u0000)", zero);
  TreeBuilder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::json::input_format_t::json, true, false);
  if (builder.too_deep) throw JsonError("JSON nested too deeply", 0);
  if (!ok)
    throw JsonError(builder.error.empty() ? "malformed JSON" : builder.error, builder.error_at);
  return std::move(builder.root);
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool WriteJsonString(std::string& out, std::string_view text) {
  if (IsValidUtf8(text)) {
    AppendDumped(out, std::string(text), false);
    return true;
  }
  // Each byte outside a valid sequence stands for the code point of its value.
  std::string mapped;
  mapped.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t n = c < 0x80 ? 1 : DecodeUtf8(text, i, cp);
    if (n == 0) {
      AppendUtf8(mapped, c);
      ++i;
    } else {
      mapped.append(text.substr(i, n));
      i += n;
    }
  }
  AppendDumped(out, mapped, true);
  return false;
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  WriteJsonString(out, text);
  return out;
}

orv::Variant JsonNumberValue(const std::string& text) {
  if (text.find_first_of(".eE") == std::string::npos) {
    int32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) return orv::Variant(n);
  }
  // strtod of the "C" locale: a process that embeds us may have set its own (with "," as
  // the decimal separator), under which plain strtod would stop at the ".".
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return orv::Variant(strtod_l(text.c_str(), nullptr, c_locale));
}

}  // namespace orvhost
