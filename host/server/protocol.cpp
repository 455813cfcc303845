/*
 * Translates between JSON text and the runtime's Variant values for both ends of a remote call.
 * CallRequestBody writes a request and ReadCallRequest parses it; the result goes out through
 * AppendWireValue or StreamWireValue, or a failure through ErrorBody, and ReadAnswer turns either
 * one back into a value or a raised error. WriteWire and ValueFromAnswer do the recursive work in
 * the two directions, so a change to the form of one needs the matching change in the other. A
 * malformed request throws RequestError with status 400, while a malformed answer is raised as a
 * runtime error under the client's source name.
 */
#include "host/server/protocol.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "host/output.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

using orv::Variant;
using orv::VarType;

[[noreturn]] void Bad(std::string description) { throw RequestError{400, std::move(description)}; }

// Converts scalars only; an array or object is refused, with `where` naming the culprit in the
// message. ValueFromAnswer passes an empty `where` because it calls this for scalar kinds alone.
Variant FromWire(const JsonValue& v, const std::string& where) {
  switch (v.kind) {
    case JsonValue::Kind::Null:
      return Variant::Null();
    case JsonValue::Kind::Bool:
      return Variant(v.boolean);
    case JsonValue::Kind::String:
      return Variant(v.text);
    case JsonValue::Kind::Number:
      return JsonNumberValue(v.text);
    default:
      Bad(where +
          " is an array or object; only strings, numbers, true, false and null can be "
          "passed");
  }
}

// Adds one to the counter for each text that WriteJsonString reports as not written faithfully; a
// null counter means the caller does not want the count.
void Quote(std::string& out, std::string_view text, size_t* not_utf8) {
  if (!WriteJsonString(out, text) && not_utf8) ++*not_utf8;
}

}  // namespace

CallRequest ReadCallRequest(std::string_view body) {
  JsonValue doc;
  try {
    doc = ParseJson(body);
  } catch (const JsonError& e) {
    Bad(std::string("the request body is not valid JSON: ") + e.what());
  }
  if (doc.kind != JsonValue::Kind::Object) Bad("the request body must be a JSON object");
  CallRequest req;
  // These point into `doc` and are converted only after the loop, so the order of members in the
  // body does not matter: positional values always enter req.args before named ones.
  const JsonValue* args = nullptr;
  const JsonValue* named = nullptr;
  bool seen_progid = false, seen_method = false;
  for (const auto& [key, value] : doc.members) {
    if (key == "progid" || key == "method") {
      bool& seen = key == "progid" ? seen_progid : seen_method;
      if (seen) Bad("\"" + key + "\" is given twice");
      seen = true;
      if (value.kind != JsonValue::Kind::String || value.text.empty()) {
        Bad("\"" + key + "\" must be a non-empty string");
      }
      (key == "progid" ? req.prog_id : req.method) = value.text;
    } else if (key == "args") {
      if (args) Bad("\"args\" is given twice");
      if (value.kind != JsonValue::Kind::Array) Bad("\"args\" must be an array");
      args = &value;
    } else if (key == "named") {
      if (named) Bad("\"named\" is given twice");
      if (value.kind != JsonValue::Kind::Object) Bad("\"named\" must be an object");
      named = &value;
    } else {
      Bad("unknown member \"" + key + "\" (progid, method, args, named)");
    }
  }
  if (!seen_progid) Bad("the request names no \"progid\"");
  if (!seen_method) Bad("the request names no \"method\"");
  if (args) {
    for (size_t i = 0; i < args->items.size(); ++i) {
      req.args.values.push_back(FromWire(args->items[i], "argument " + std::to_string(i + 1)));
    }
  }
  if (named) {
    for (const auto& [name, value] : named->members) {
      // Names are compared without regard to case, so {"Year":1,"year":2} is refused at the second
      // member although the JSON keys differ.
      for (const auto& n : req.args.names) {
        if (orv::EqualsNoCase(n, name)) Bad("the named argument \"" + name + "\" is given twice");
      }
      req.args.named(name, FromWire(value, "the named argument \"" + name + "\""));
    }
  }
  return req;
}

namespace {

// Writes a value; with `flush`, hands over the buffer whenever it outgrows `threshold`.
bool WriteWire(std::string& out, const Variant& v, size_t* not_utf8, const WireFlush* flush,
               size_t threshold) {
  // Returns false only when the callback does; each caller then stops at once and passes false up,
  // leaving the JSON text unfinished. Nothing here empties the buffer, so that is the callback's
  // part.
  auto maybe_flush = [&] { return !flush || out.size() < threshold || (*flush)(out); };
  if (v.type() == VarType::R8 || v.type() == VarType::R4) {
    // The shortest text that reads back as the same double (the host's display form keeps
    // 15 digits only, which would change the number on its way).
    const double d = v.to_r8();
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough.
    char buf[32];
    // The sum 0.1 + 0.2 goes out as 0.30000000000000004; with 15 digits it would arrive as 0.3.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    if (std::isfinite(d) && r.ec == std::errc()) {
      out.append(buf, r.ptr);
    } else {
      // JSON has no infinity or NaN, and to_chars would write "inf" or "nan", which a parser
      // refuses.
      out += "null";
    }
    return true;
  }
  if (!v.is_object()) {
    // Scalars have the same form as in the host's JSON output.
    AppendJson(out, v, not_utf8);
    return true;
  }
  orv::ObjectRef o = v.to_object();
  if (!o) {
    out += "null";
    return true;
  }
  if (auto rs = orv::As<orv::ado::Recordset>(o)) {
    out += "{\"columns\":[";
    const auto& cols = rs->Columns();
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) out += ',';
      out += "{\"name\":";
      Quote(out, cols[c].name, not_utf8);
      out += ",\"type\":" + std::to_string(cols[c].type) + "}";
    }
    out += "],\"rows\":[";
    const size_t total = rs->RowTotal();
    for (size_t r = 0; r < total; ++r) {
      if (r) out += ',';
      // Writes the single row r. AppendWireRows puts commas only between rows of one call, so the
      // comma before this row has to come from the loop here. Flushing between rows means the
      // buffer can pass the threshold by up to a row.
      AppendWireRows(out, *rs, r, r + 1, not_utf8);
      if (!maybe_flush()) return false;
    }
    out += "]}";
  } else if (auto d = orv::As<orv::Dictionary>(o)) {
    out += '{';
    for (int32_t i = 1; i <= d->Count(); ++i) {
      if (i > 1) out += ',';
      std::string key = d->KeyAt(i);
      Quote(out, key, not_utf8);
      out += ':';
      // There is no flush check after an entry: only recordsets and lists nested in the value
      // flush, so a dictionary of scalars is buffered whole.
      if (!WriteWire(out, d->Value(key), not_utf8, flush, threshold)) return false;
    }
    out += '}';
  } else if (auto list = orv::As<orv::DictionaryList>(o)) {
    out += '[';
    for (int32_t i = 1; i <= list->Count(); ++i) {
      if (i > 1) out += ',';
      if (!WriteWire(out, Variant(list->Item(i)), not_utf8, flush, threshold)) return false;
      if (!maybe_flush()) return false;
    }
    out += ']';
  } else if (auto coll = orv::As<orv::Collection>(o)) {
    out += '[';
    for (int32_t i = 1; i <= coll->Count(); ++i) {
      if (i > 1) out += ',';
      if (!WriteWire(out, coll->Item(i), not_utf8, flush, threshold)) return false;
      if (!maybe_flush()) return false;
    }
    out += ']';
  } else {
    // An object of another type travels as a string holding its type name in angle brackets, and
    // the reader gets plain text back.
    Quote(out, "<" + o->type_name() + ">", not_utf8);
  }
  return true;
}

}  // namespace

// Writes rows from `first` up to but not including `last`, cut off at the row total: with 7 rows,
// 5 to 10 writes rows 5 and 6, and a `first` of 7 or more writes nothing. The enclosing brackets,
// and the comma between two batches, are left to the caller.
void AppendWireRows(std::string& out, const orv::ado::Recordset& rs, size_t first, size_t last,
                    size_t* not_utf8) {
  // Values are made one cell at a time from the recordset's columns, so a large result is
  // never copied whole.
  const size_t total = rs.RowTotal();
  const size_t columns = rs.Columns().size();
  for (size_t r = first; r < last && r < total; ++r) {
    if (r > first) out += ',';
    out += '[';
    for (size_t c = 0; c < columns; ++c) {
      if (c) out += ',';
      WriteWire(out, rs.Cell(r, c), not_utf8, nullptr, 0);
    }
    out += ']';
  }
}

void AppendWireValue(std::string& out, const Variant& v, size_t* not_utf8) {
  WriteWire(out, v, not_utf8, nullptr, 0);
}

// On true, whatever was added since the last flush is still in `out` and the caller has to send
// it. On false the callback gave up and the text is incomplete.
bool StreamWireValue(std::string& out, const Variant& v, const WireFlush& flush, size_t threshold,
                     size_t* not_utf8) {
  return WriteWire(out, v, not_utf8, &flush, threshold);
}

// Only number, source and description are sent; the other fields of `info` are dropped. The number
// is written as signed decimal, the form ReadAnswer expects.
std::string ErrorBody(const orv::ErrorInfo& info) {
  std::string out = "{\"error\":{\"number\":" + std::to_string(info.number) + ",\"source\":";
  WriteJsonString(out, info.source);
  out += ",\"description\":";
  WriteJsonString(out, info.description);
  out += "}}";
  return out;
}

namespace {

// Raised under the client's own source name, which sets a malformed answer apart from an error the
// server reported, whose source ReadAnswer keeps.
[[noreturn]] void NotAnAnswer(int status, const std::string& why) {
  orv::Raise(kInvalidRequest, kClientSource,
             "the server's answer (HTTP " + std::to_string(status) + ") " + why);
}

// Exactly two members are required, so an object with "columns", "rows" and a third key stays a
// dictionary.
bool IsRecordsetShape(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Object || v.members.size() != 2) return false;
  const JsonValue* cols = v.member("columns");
  const JsonValue* rows = v.member("rows");
  return cols && rows && cols->kind == JsonValue::Kind::Array &&
         rows->kind == JsonValue::Kind::Array;
}

// The wire carries no type names, so the kind of object is chosen by shape: [{"a":1},{"a":2}]
// becomes a DictionaryList, while [{"a":1},5] and [] become a Collection. An array holding a
// recordset is a Collection too.
Variant ValueFromAnswer(const JsonValue& v, int status) {
  switch (v.kind) {
    case JsonValue::Kind::Null:
    case JsonValue::Kind::Bool:
    case JsonValue::Kind::String:
    case JsonValue::Kind::Number:
      return FromWire(v, "");
    case JsonValue::Kind::Array: {
      bool all_objects = !v.items.empty();
      for (const auto& item : v.items) {
        all_objects =
            all_objects && item.kind == JsonValue::Kind::Object && !IsRecordsetShape(item);
      }
      if (all_objects) {
        auto list = std::make_shared<orv::DictionaryList>();
        // to_object fits here because the loop above has established that each item is a plain
        // object, which comes back as a Dictionary.
        for (const auto& item : v.items) list->Add(ValueFromAnswer(item, status).to_object());
        return Variant(orv::ObjectRef(list));
      }
      auto coll = std::make_shared<orv::Collection>();
      for (const auto& item : v.items) coll->Add(ValueFromAnswer(item, status));
      return Variant(orv::ObjectRef(coll));
    }
    case JsonValue::Kind::Object:
      break;
  }
  if (IsRecordsetShape(v)) {
    std::vector<orv::ado::ColumnInfo> columns;
    for (const auto& c : v.member("columns")->items) {
      const JsonValue* name = c.member("name");
      const JsonValue* type = c.member("type");
      if (!name || name->kind != JsonValue::Kind::String)
        NotAnAnswer(status, "has a column without a name");
      // A column without a numeric type keeps adVarWChar.
      orv::ado::ColumnInfo info{name->text, orv::ado::adVarWChar};
      if (type && type->kind == JsonValue::Kind::Number) {
        // The leading whole number of the text; a code beyond int is no answer of ours.
        const std::string& t = type->text;
        int32_t code = 0;
        // Parsing stops at the first character that is not part of a whole number, so 202.0 gives
        // 202, whereas 3000000000 does not fit and is refused.
        auto r = std::from_chars(t.data(), t.data() + t.size(), code);
        if (r.ec == std::errc::result_out_of_range)
          NotAnAnswer(status, "has a column type out of range: " + t);
        info.type = r.ec == std::errc() ? code : 0;
      }
      columns.push_back(std::move(info));
    }
    std::vector<std::vector<Variant>> rows;
    for (const auto& r : v.member("rows")->items) {
      if (r.kind != JsonValue::Kind::Array) NotAnAnswer(status, "has a row that is not an array");
      // Cells belong to columns by position alone, so a shorter or longer row could not be
      // assigned and the whole answer is refused.
      if (r.items.size() != columns.size())
        NotAnAnswer(status, "has a row of " + std::to_string(r.items.size()) + " values for " +
                                std::to_string(columns.size()) + " columns");
      std::vector<Variant> row;
      for (const auto& cell : r.items) row.push_back(ValueFromAnswer(cell, status));
      rows.push_back(std::move(row));
    }
    auto rs = std::make_shared<orv::ado::Recordset>();
    rs->Load(std::move(columns), std::move(rows));
    return Variant(orv::ObjectRef(rs));
  }
  auto d = std::make_shared<orv::Dictionary>();
  for (const auto& [key, value] : v.members) d->SetValue(key, ValueFromAnswer(value, status));
  return Variant(orv::ObjectRef(d));
}

}  // namespace

// The body alone decides the outcome: `status` only appears in messages, and "error" wins when
// "result" is present as well. The caller's count is set on success only, to 0 when the answer
// gives none.
Variant ReadAnswer(std::string_view body, int status, size_t* not_utf8) {
  JsonValue doc;
  try {
    doc = ParseJson(body);
  } catch (const JsonError& e) {
    NotAnAnswer(status, std::string("is not valid JSON: ") + e.what());
  }
  if (doc.kind != JsonValue::Kind::Object) NotAnAnswer(status, "is not a JSON object");
  if (const JsonValue* error = doc.member("error")) {
    orv::ErrorInfo info;
    const JsonValue* number = error->member("number");
    const JsonValue* source = error->member("source");
    const JsonValue* description = error->member("description");
    if (!number || number->kind != JsonValue::Kind::Number)
      NotAnAnswer(status, "has an error without a number");
    // A whole number within 32 bits (the HRESULT-style numbers are written signed).
    const std::string& t = number->text;
    // -2147467259 is accepted; the same 32 bits written unsigned, 2147500037, are out of range.
    // For 5.0 parsing stops at the point, and the check that all text was used refuses it.
    auto r = std::from_chars(t.data(), t.data() + t.size(), info.number);
    if (r.ec == std::errc::result_out_of_range)
      NotAnAnswer(status, "has an error number out of range: " + t);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
      NotAnAnswer(status, "has an error number that is not a whole number: " + t);
    if (source && source->kind == JsonValue::Kind::String) info.source = source->text;
    if (description && description->kind == JsonValue::Kind::String)
      info.description = description->text;
    // Raises the server's error in this process, so the caller meets it much as if the component
    // had run locally.
    orv::Raise(info);
  }
  const JsonValue* result = doc.member("result");
  if (!result) NotAnAnswer(status, "holds neither \"result\" nor \"error\"");
  // The count of altered texts, when the answer gives one, is a whole number from 0 up.
  size_t altered = 0;
  if (const JsonValue* n = doc.member("not_utf8")) {
    const std::string& t = n->text;
    auto r = std::from_chars(t.data(), t.data() + t.size(), altered);
    // Parsing into an unsigned type refuses a minus sign, so -1 fails here, and the kind check
    // refuses a count sent as a string.
    if (n->kind != JsonValue::Kind::Number || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      NotAnAnswer(status, "has a \"not_utf8\" count that is not a whole number from 0 to " +
                              std::to_string(SIZE_MAX) + ": " +
                              (n->kind == JsonValue::Kind::Number ? t : "not a number"));
    }
  }
  Variant value = ValueFromAnswer(*result, status);
  if (not_utf8) *not_utf8 = altered;
  return value;
}

std::string CallRequestBody(std::string_view prog_id, std::string_view method,
                            const orv::CallArgs& args) {
  std::string out = "{\"progid\":";
  WriteJsonString(out, prog_id);
  out += ",\"method\":";
  WriteJsonString(out, method);
  // args.values holds the positional values first, then one value for each name: 5 values with 2
  // names make 3 positional ones, and names[0] belongs to values[3]. There must be at least as
  // many values as names, or the subtraction wraps around.
  size_t positional = args.values.size() - args.names.size();
  out += ",\"args\":[";
  for (size_t i = 0; i < positional; ++i) {
    if (i) out += ',';
    // Recordsets, dictionaries and lists are written here as objects or arrays, which
    // ReadCallRequest refuses, so a call can pass only scalars.
    AppendWireValue(out, args.values[i]);
  }
  out += "],\"named\":{";
  for (size_t i = 0; i < args.names.size(); ++i) {
    if (i) out += ',';
    WriteJsonString(out, args.names[i]);
    out += ':';
    AppendWireValue(out, args.values[positional + i]);
  }
  out += "}}";
  return out;
}

}  // namespace orvhost::server
