// The host's readers of callers' JSON, each given the same text: the JSON reader itself,
// the argument array of "--args-json", the request body of a remote call, the answer body
// the client reads and the server's configuration file. Each either refuses the text with
// its own error (and hands out nothing) or reads it; what it read, written back in the
// form the host writes, reads back the same.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "host/arguments.h"
#include "host/json.h"
#include "host/server/protocol.h"
#include "host/server_config.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"

namespace {

using orv::Variant;
using orv::VarType;
using orvhost::JsonValue;

// A parsed document written back: strings through the host's writer, numbers as read.
void WriteBack(std::string& out, const JsonValue& v) {
  // Recursion follows the nesting of the document, and array items and object members go out in
  // their stored order, because SameJson later compares them position by position.
  switch (v.kind) {
    case JsonValue::Kind::Null:
      out += "null";
      return;
    case JsonValue::Kind::Bool:
      out += v.boolean ? "true" : "false";
      return;
    case JsonValue::Kind::Number:
      out += v.text;
      return;
    case JsonValue::Kind::String:
      // A false return aborts the target: a string that the reader handed out must be one that the
      // writer accepts.
      FUZZ_CHECK(orvhost::WriteJsonString(out, v.text));
      return;
    case JsonValue::Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        WriteBack(out, v.items[i]);
      }
      out += ']';
      return;
    case JsonValue::Kind::Object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        FUZZ_CHECK(orvhost::WriteJsonString(out, v.members[i].first));
        out += ':';
        WriteBack(out, v.members[i].second);
      }
      out += '}';
      return;
  }
}

// Every field is compared whatever the kind, and numbers by their text, so 1 and 1.0 count as
// different here. Members must also stand in the same order. The sizes are compared first, so that
// the indexes of a are valid in b.
bool SameJson(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text) return false;
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!SameJson(a.items[i], b.items[i])) return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].first != b.members[i].first) return false;
    if (!SameJson(a.members[i].second, b.members[i].second)) return false;
  }
  return true;
}

// The types that SameValue compares as doubles. Bool is not among them, so true never equals 1.
bool IsNumber(VarType t) {
  return t == VarType::I2 || t == VarType::I4 || t == VarType::R4 || t == VarType::R8 ||
         t == VarType::Currency || t == VarType::UI1;
}

// Values read from JSON and from their written form: the same type and value, except that
// a whole double may come back as the same Long (the wire form writes both as digits).
bool SameValue(const Variant& a, const Variant& b) {
  // A double 3.0 may be written as 3 and come back as the I4 3: that pair passes because both give
  // 3.0 through to_r8. Any other mix of two number types, such as I2 with I4, counts as a
  // difference even when the values agree.
  if (IsNumber(a.type()) && IsNumber(b.type())) {
    if (a.type() != b.type() && !((a.type() == VarType::R8 && b.type() == VarType::I4) ||
                                  (a.type() == VarType::I4 && b.type() == VarType::R8)))
      return false;
    return a.to_r8() == b.to_r8();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::Null:
    case VarType::Empty:
      return true;
    case VarType::Bool:
      return a.to_bool() == b.to_bool();
    case VarType::String:
      return a.to_string() == b.to_string();
    case VarType::Object:
      break;
    default:
      return false;  // the readers make no other type
  }
  // Objects are compared by content, not identity. The class of x picks the branch and y must cast
  // to the same class; two empty references are equal, and one empty reference differs from any
  // object.
  orv::ObjectRef x = a.to_object(), y = b.to_object();
  if (!x || !y) return !x && !y;
  if (auto rx = orv::As<orv::ado::Recordset>(x)) {
    auto ry = orv::As<orv::ado::Recordset>(y);
    if (!ry || rx->Columns().size() != ry->Columns().size() || rx->RowTotal() != ry->RowTotal())
      return false;
    for (size_t c = 0; c < rx->Columns().size(); ++c) {
      if (rx->Columns()[c].name != ry->Columns()[c].name) return false;
      if (rx->Columns()[c].type != ry->Columns()[c].type) return false;
    }
    // Cells are read only after the column and row counts have matched, so the indexes taken from
    // rx are in range for ry as well.
    for (size_t r = 0; r < rx->RowTotal(); ++r)
      for (size_t c = 0; c < rx->Columns().size(); ++c)
        if (!SameValue(rx->Cell(r, c), ry->Cell(r, c))) return false;
    return true;
  }
  if (auto dx = orv::As<orv::Dictionary>(x)) {
    auto dy = orv::As<orv::Dictionary>(y);
    if (!dy || dx->Count() != dy->Count()) return false;
    // Positions count from 1. Keys are compared by position, so the same entries in another order
    // are a difference; once the keys agree, each value is looked up by its key.
    for (int32_t i = 1; i <= dx->Count(); ++i) {
      if (dx->KeyAt(i) != dy->KeyAt(i)) return false;
      if (!SameValue(dx->Value(dx->KeyAt(i)), dy->Value(dy->KeyAt(i)))) return false;
    }
    return true;
  }
  if (auto lx = orv::As<orv::DictionaryList>(x)) {
    auto ly = orv::As<orv::DictionaryList>(y);
    if (!ly || lx->Count() != ly->Count()) return false;
    // Each item is wrapped in a Variant so that the object branches of SameValue compare it in
    // turn.
    for (int32_t i = 1; i <= lx->Count(); ++i)
      if (!SameValue(Variant(lx->Item(i)), Variant(ly->Item(i)))) return false;
    return true;
  }
  if (auto cx = orv::As<orv::Collection>(x)) {
    auto cy = orv::As<orv::Collection>(y);
    if (!cy || cx->Count() != cy->Count()) return false;
    for (int32_t i = 1; i <= cx->Count(); ++i)
      if (!SameValue(cx->Item(i), cy->Item(i))) return false;
    return true;
  }
  // An object of any other class counts as different, even from itself, so a reader that starts to
  // hand out a new class fails the round trip until a branch is added here.
  return false;
}

bool SameArgs(const orv::CallArgs& a, const orv::CallArgs& b) {
  if (a.values.size() != b.values.size() || a.names != b.names) return false;
  for (size_t i = 0; i < a.values.size(); ++i)
    if (!SameValue(a.values[i], b.values[i])) return false;
  return true;
}

// Only the scalars a caller may pass.
void CheckScalars(const orv::CallArgs& args) {
  for (const auto& v : args.values) {
    const VarType t = v.type();
    FUZZ_CHECK(t == VarType::Null || t == VarType::Bool || t == VarType::I4 || t == VarType::R8 ||
               t == VarType::String);
    // JSON has no form for infinity or NaN, so such a double could not survive being written and
    // read again.
    if (t == VarType::R8) FUZZ_CHECK(std::isfinite(v.to_r8()));
  }
}

// Sets parsed and doc only on success. The later checks use parsed as their reference: another
// reader may refuse a text that ParseJson accepts, but must not accept one that ParseJson refused.
void CheckParse(std::string_view input, bool& parsed, JsonValue& doc) {
  try {
    doc = orvhost::ParseJson(input);
    parsed = true;
  } catch (const orvhost::JsonError& e) {
    // An offset equal to the size is allowed, since the error may lie at the end of the text, as
    // when "[" is never closed.
    FUZZ_CHECK(e.offset() <= input.size());
    FUZZ_CHECK(std::strlen(e.what()) > 0);
    return;
  }
  // Only valid UTF-8 is read, and a document written back reads back the same.
  FUZZ_CHECK(orvhost::IsValidUtf8(input));
  std::string again;
  WriteBack(again, doc);
  // This second parse stands outside the try block, so an error in it escapes the target instead
  // of passing as a refusal.
  FUZZ_CHECK(SameJson(orvhost::ParseJson(again), doc));
}

void CheckArgsJson(std::string_view input, bool parsed, const JsonValue& doc) {
  orv::CallArgs args;
  try {
    // Only the JSON argument carries anything, so whatever ends up in args comes from the input.
    args = orvhost::BuildCallArgs({}, std::string(input), std::nullopt);
  } catch (const orvhost::UsageError& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0);
    return;
  }
  FUZZ_CHECK(parsed && doc.kind == JsonValue::Kind::Array);
  // One value per array item and no names: [1,"a",null] must give exactly three values.
  FUZZ_CHECK(args.names.empty() && args.values.size() == doc.items.size());
  CheckScalars(args);
  std::string again = "[";
  for (size_t i = 0; i < args.values.size(); ++i) {
    if (i) again += ',';
    orvhost::server::AppendWireValue(again, args.values[i]);
  }
  again += ']';
  FUZZ_CHECK(SameArgs(orvhost::BuildCallArgs({}, again, std::nullopt), args));
}

void CheckCallRequest(std::string_view input, bool parsed) {
  orvhost::server::CallRequest req;
  try {
    req = orvhost::server::ReadCallRequest(input);
  } catch (const orvhost::server::RequestError& e) {
    // Any status other than 400 aborts, as does a refusal without a description.
    FUZZ_CHECK(e.status == 400 && !e.description.empty());
    return;
  }
  FUZZ_CHECK(parsed);
  FUZZ_CHECK(!req.prog_id.empty() && !req.method.empty());
  CheckScalars(req.args);
  // The two requests are compared after reading, not as text, so the spacing and escapes of the
  // input do not matter.
  const std::string again = orvhost::server::CallRequestBody(req.prog_id, req.method, req.args);
  const orvhost::server::CallRequest back = orvhost::server::ReadCallRequest(again);
  FUZZ_CHECK(back.prog_id == req.prog_id && back.method == req.method);
  FUZZ_CHECK(SameArgs(back.args, req.args));
}

void CheckAnswer(std::string_view input, bool parsed) {
  // A marker that shows whether ReadAnswer wrote the count: it must still stand after a refusal
  // and be gone after a success.
  constexpr size_t kUnset = 123456789;
  size_t not_utf8 = kUnset;
  Variant result;
  try {
    result = orvhost::server::ReadAnswer(input, 200, &not_utf8);
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(not_utf8 == kUnset);  // a refused answer hands out nothing
    // The error, as the server writes it, reads back as the same error.
    const orv::ErrorInfo& info = e.info();
    // Texts that are not valid UTF-8 cannot pass through JSON unchanged, so the comparison is
    // skipped for them.
    if (orvhost::IsValidUtf8(info.source) && orvhost::IsValidUtf8(info.description)) {
      try {
        // The status passed is 200 although the body holds an error, so ReadAnswer has to
        // recognise the error from the body alone. The check after it aborts rather than throws,
        // so the catch below cannot swallow it.
        orvhost::server::ReadAnswer(orvhost::server::ErrorBody(info), 200);
        FUZZ_CHECK(!"an error answer reads as a result");
      } catch (const orv::ComError& back) {
        FUZZ_CHECK(back.number() == info.number);
        FUZZ_CHECK(back.source() == info.source);
        FUZZ_CHECK(back.description() == info.description);
      }
    }
    return;
  }
  FUZZ_CHECK(parsed && not_utf8 != kUnset);
  // The answer is put together by hand around the written value: true with a count of 0 becomes
  // {"result":true,"not_utf8":0}.
  std::string again = "{\"result\":";
  size_t altered = 0;
  orvhost::server::AppendWireValue(again, result, &altered);
  FUZZ_CHECK(altered == 0);  // all that JSON holds is valid UTF-8
  again += ",\"not_utf8\":" + std::to_string(not_utf8) + "}";
  size_t back_not_utf8 = kUnset;
  const Variant back = orvhost::server::ReadAnswer(again, 200, &back_not_utf8);
  FUZZ_CHECK(back_not_utf8 == not_utf8);
  FUZZ_CHECK(SameValue(back, result));
}

void CheckConfig(std::string_view input, bool parsed) {
  using orvhost::server::ServerConfig;
  ServerConfig c;
  // Two settings get values before the call. A refused text must leave both as they are, while the
  // other settings are compared with a fresh ServerConfig.
  c.cert_file = "before.crt";
  c.workers = 7;
  try {
    orvhost::server::ApplyConfigText(input, "fuzz.json", c);
  } catch (const orvhost::UsageError& e) {
    // Refused whole: nothing of the text was applied.
    FUZZ_CHECK(std::strlen(e.what()) > 0);
    const ServerConfig fresh;
    FUZZ_CHECK(c.cert_file == "before.crt" && c.workers == 7);
    FUZZ_CHECK(c.host == fresh.host && c.port == fresh.port && c.key_file.empty() &&
               c.tokens_file.empty() && c.allowed.empty() &&
               c.max_concurrent_calls == fresh.max_concurrent_calls &&
               c.max_body_bytes == fresh.max_body_bytes &&
               c.call_timeout_seconds == fresh.call_timeout_seconds && c.access_log.empty() &&
               c.insecure_loopback == fresh.insecure_loopback);
    return;
  }
  FUZZ_CHECK(parsed);
  // The ranges are checked whether or not the text names the setting, so the defaults and the
  // preset 7 workers must lie within them too.
  FUZZ_CHECK(c.port >= 0 && c.port <= 65535);
  FUZZ_CHECK(c.workers >= 1 && c.workers <= 256);
  FUZZ_CHECK(c.call_timeout_seconds >= 1 && c.call_timeout_seconds <= 86400);
  FUZZ_CHECK(c.max_body_bytes >= 64 && c.max_body_bytes <= (size_t{1} << 30));
  // C interfaces end a string at the character 0, so a path holding one would name a different
  // file from the one configured.
  for (const std::string* s : {&c.host, &c.cert_file, &c.key_file, &c.tokens_file, &c.access_log})
    FUZZ_CHECK(s->find('\0') == std::string::npos);
  // The settings written back as a file read back the same.
  std::string again = "{\"listen\":";
  // The brackets keep the colons of an IPv6 host apart from the one before the port, as in
  // [::1]:8080. Other hosts are written the same way, so the reader must take brackets around them
  // as well.
  orvhost::WriteJsonString(again, "[" + c.host + "]:" + std::to_string(c.port));
  // Empty settings are written too, as "", and the reader must accept them.
  for (auto [name, value] :
       {std::pair{"cert", &c.cert_file}, std::pair{"key", &c.key_file},
        std::pair{"tokens", &c.tokens_file}, std::pair{"access_log", &c.access_log}}) {
    again += ",\"" + std::string(name) + "\":";
    orvhost::WriteJsonString(again, *value);
  }
  again += ",\"workers\":" + std::to_string(c.workers);
  // Zero is left out of the text. The value read back is then that of a fresh ServerConfig, and
  // the comparison below holds only if that is zero as well.
  if (c.max_concurrent_calls)
    again += ",\"max_concurrent_calls\":" + std::to_string(c.max_concurrent_calls);
  again += ",\"max_body_bytes\":" + std::to_string(c.max_body_bytes);
  again += ",\"call_timeout_seconds\":" + std::to_string(c.call_timeout_seconds);
  again += std::string(",\"insecure_loopback\":") + (c.insecure_loopback ? "true" : "false");
  again += "}";
  // Starts without the presets given to c, so a matching certificate or worker count must come
  // from the text. A new setting needs a place in the refusal check, in the written text and in
  // the comparison below.
  ServerConfig back;
  orvhost::server::ApplyConfigText(again, "again.json", back);
  FUZZ_CHECK(back.host == c.host && back.port == c.port && back.cert_file == c.cert_file &&
             back.key_file == c.key_file && back.tokens_file == c.tokens_file &&
             back.workers == c.workers && back.max_concurrent_calls == c.max_concurrent_calls &&
             back.max_body_bytes == c.max_body_bytes &&
             back.call_timeout_seconds == c.call_timeout_seconds &&
             back.access_log == c.access_log && back.insecure_loopback == c.insecure_loopback);
}

ORV_FUZZ_TARGET(host_json) {
  bool parsed = false;
  JsonValue doc;
  // Must run first, since it fills parsed and doc for the checks that follow; those do not depend
  // on one another.
  CheckParse(input, parsed, doc);
  CheckArgsJson(input, parsed, doc);
  CheckCallRequest(input, parsed);
  CheckAnswer(input, parsed);
  CheckConfig(input, parsed);
  // Any bytes quoted by the host's writer are valid JSON; valid UTF-8 reads back whole.
  const std::string quoted = orvhost::JsonQuote(input);
  const JsonValue text = orvhost::ParseJson(quoted);
  FUZZ_CHECK(text.kind == JsonValue::Kind::String);
  FUZZ_CHECK(orvhost::IsValidUtf8(quoted));
  // Input that is not valid UTF-8 is left out: the quoted text is valid, so it cannot hold the
  // same bytes.
  if (orvhost::IsValidUtf8(input)) FUZZ_CHECK(text.text == input);
}

}  // namespace
