// The wire form of remote calls (described in host/PROTOCOL.md): the request body read
// into call arguments, results and errors written as JSON, and the client's reading of an
// answer back into values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"

namespace orv::ado {
class Recordset;
}

namespace orvhost::server {

// A call as the body of POST /v1/call names it.
struct CallRequest {
  std::string prog_id;
  std::string method;
  orv::CallArgs args;  // positional ("args") then named ("named"), in body order
};

// A fault of the request itself (not of the call); the server answers it with `status`.
struct RequestError {
  int status;
  std::string description;
};

// Reads the body {"progid": text, "method": text, "args": [...], "named": {...}}; "args"
// and "named" may be left out. Values: strings as texts, integers that fit 32 bits as
// Long, other numbers as Double, true/false as Boolean, null as Null. Throws RequestError
// (400) for malformed JSON, a missing or empty "progid" or "method", members of the wrong
// kind, arrays or objects as argument values, a name given twice (any case mix) and
// unknown members.
CallRequest ReadCallRequest(std::string_view body);

// Writes one value of an answer: texts as strings, numbers as numbers (doubles in the
// shortest form that reads back as the same double; NaN and infinities as null), Booleans, Null and
// Empty as null, dates as ISO texts, byte arrays as "0x" and hex digits; a recordset as {"columns":
// [{"name", "type"}], "rows": [[...]]} (the type is the ADO data type number), a Dictionary as an
// object in key order, DictionaryLists and Collections as arrays, Nothing as null, other objects as
// the text "<TypeName>". `not_utf8` counts texts that are not valid UTF-8 (written as escapes, see
// WriteJsonString).
void AppendWireValue(std::string& out, const orv::Variant& value, size_t* not_utf8 = nullptr);

// As AppendWireValue, handing `out` to `flush` (which empties it) whenever it holds more
// than `threshold` bytes, between rows of recordsets and between elements. Returns false
// as soon as `flush` does (the peer went away); `out` keeps what is not yet flushed.
using WireFlush = std::function<bool(std::string& out)>;
bool StreamWireValue(std::string& out, const orv::Variant& value, const WireFlush& flush,
                     size_t threshold, size_t* not_utf8 = nullptr);

// Writes rows [first, last) of a recordset, each as a JSON array, joined by ",".
void AppendWireRows(std::string& out, const orv::ado::Recordset& rs, size_t first, size_t last,
                    size_t* not_utf8 = nullptr);

// The body of a failure: {"error": {"number": N, "source": S, "description": D}}.
std::string ErrorBody(const orv::ErrorInfo& info);

// The HRESULT-style numbers of the server's own refusals.
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);    // 401, 403
inline constexpr int32_t kInvalidRequest = static_cast<int32_t>(0x80070057u);  // 400, 413
inline constexpr int32_t kServerBusy = static_cast<int32_t>(0x8001010Au);      // 503
inline constexpr int32_t kCallTimedOut = static_cast<int32_t>(0x8001011Fu);    // 504
inline constexpr const char* kServerSource = "orvpains serve";

// The client's reading of an answer body. On {"result": ...} returns the value: objects
// with exactly the members "columns" and "rows" become recordsets, other objects
// Dictionaries, arrays DictionaryLists when every element is an object and Collections
// otherwise; whole numbers that fit 32 bits Long, other numbers Double. On
// {"error": {...}} raises that error as ComError. Raises ComError (kInvalidRequest,
// source kClientSource) when the body is not an answer at all, naming the HTTP status: so
// also for an error number that is not a whole number within 32 bits, and a "not_utf8"
// count that is not a whole number from 0 to SIZE_MAX (neither is ever wrapped or cut).
// `not_utf8` receives the answer's count of texts sent altered (0 when it has none).
orv::Variant ReadAnswer(std::string_view body, int status, size_t* not_utf8 = nullptr);
inline constexpr const char* kClientSource = "orvpains call --server";

// The request body of a call (the inverse of ReadCallRequest).
std::string CallRequestBody(std::string_view prog_id, std::string_view method,
                            const orv::CallArgs& args);

}  // namespace orvhost::server
