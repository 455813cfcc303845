/*
 * Answers the requests of a web console with JSON, or CSV for one export. ConsoleApi::Answer is
 * the way in: it lets a sign-in through, otherwise needs a token entry, checks the program id that
 * the request uses, picks the data source and hands over to a helper. Helpers reach the component
 * through Invoke or run SQL through a data source of their own. They report trouble by throwing,
 * and Answer turns that into a status and an error body with the connection's secrets removed.
 * Sign-in tokens and sessions are shared between requests under one mutex.
 */
#include "host/server/console_api.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "Globals/LoadLangString.h"
#include "PAEnums/PayClassList.h"
#include "PAEnums/PayDataSql.h"
#include "PAEnums/PayEmpSql.h"
#include "PAEnums/PayrollLookups.h"
#include "PAEnums/TaxEmpSql.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "host/dsn.h"
#include "host/json.h"
#include "host/output.h"
#include "host/registration.h"
#include "host/server/protocol.h"
#include "platform/data/ado.h"
#include "platform/data/batch_outline.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost::server {

namespace {

constexpr const char* kJsonType = "application/json";
constexpr const char* kInfo = "ORVPAIns.clsPaInfo";
constexpr const char* kUpdate = "ORVPAIns.clsPaUpdate";
constexpr const char* kConsoleSource = "orvpains console";
// The component's own text for a period without amounts; shown in the caller's language.
constexpr const char* kNothingToImport = "没有可以导入的社保数据。";
// Upper bound of the "limit" argument of Statement. It bounds the rows written to the answer, not
// the rows the statement itself reads.
constexpr size_t kMaxStatementRows = 10000;

// A refusal or failure, answered with its status and the error body of remote calls.
struct Failure {
  int status;
  int32_t number;
  std::string description;
  // Import replaces this with the component method's name when the text comes from the component.
  std::string source = kConsoleSource;
};

// Statuses 401 and 403 carry the access-denied number, other statuses the invalid-request one.
// Failure does not derive from std::exception, so a handler for that type lets a refusal pass up
// to Answer.
[[noreturn]] void Refuse(int status, const std::string& description) {
  throw Failure{status, status == 401 || status == 403 ? kAccessDenied : kInvalidRequest,
                description};
}

// Gives two characters per byte, so 24 bytes make a text of 48. Throws rather than return a text
// that the random source did not fill.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    throw std::runtime_error("the random source failed");
  }
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : buf) {
    // The high half goes first: the byte 0xA7 becomes "a7".
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b) {
  // An empty secret matches nothing, so a request without a token cannot match by being empty too.
  // Only a difference in length ends the comparison early.
  if (a.size() != b.size() || b.empty()) return false;
  unsigned char diff = 0;
  // Collects differing bits over the whole length; leaving at the first difference would make the
  // time depend on its place.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A program id without a registration entry is parsed as an empty text, so
// ParseTransactionAttribute decides what applies then.
orv::TransactionAttribute AttributeFor(std::string_view prog_id) {
  auto reg = orv::RegistrationStore::Default().FindByProgId(prog_id);
  return orv::ParseTransactionAttribute(reg ? reg->transaction : std::string());
}

// Creates the object by program id and calls the method inside an object context with the
// class's transaction attribute, as `serve` runs a call.
orv::Variant Invoke(std::string_view prog_id, std::string_view method, orv::CallArgs args) {
  // The scope is declared after the object and therefore ends before the object reference is
  // released.
  orv::ClearErr();
  orv::ObjectRef object = orv::CreateObject(prog_id);
  orv::ObjectContextScope scope(AttributeFor(prog_id));
  return object->invoke(method, orv::InvokeKind::Method, args);
}

// Used by RunFixed and Statement, so that both connect with the same settings. The text is parsed
// before the parser is handed to the data source.
std::shared_ptr<ORVPAIns::CDataSource> MakeDataSource(const std::string& dsn) {
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(dsn);
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  ds->SetDirtyRead(true);
  return ds;
}

// Runs one of the console's own fixed statements (no value of the request in its text).
std::shared_ptr<orv::ado::Recordset> RunFixed(const std::string& dsn, const char* sql) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto ds = MakeDataSource(dsn);
  auto cn = ds->Connection();
  auto rs = cn->Execute(sql);
  // Callers read the row set after this close, so they depend on it keeping its rows without the
  // connection.
  cn->Close();
  return rs;
}

// Writes {"columns":[{name,type}...],"rows":[...]} with at most `limit` rows: 250 rows and a limit
// of 100 give the first 100. The default limit lets the full row count through.
std::string WireTable(const orv::ado::Recordset& rs, size_t limit = SIZE_MAX) {
  std::string s = "{\"columns\":[";
  const auto& cols = rs.Columns();
  for (size_t c = 0; c < cols.size(); ++c) {
    if (c) s += ',';
    s += "{\"name\":";
    WriteJsonString(s, cols[c].name);
    s += ",\"type\":" + std::to_string(cols[c].type) + "}";
  }
  s += "],\"rows\":[";
  AppendWireRows(s, rs, 0, std::min(limit, rs.RowTotal()));
  s += "]}";
  return s;
}

// Import and List test the result for null before they use it, because the component may hand back
// something other than a row set.
std::shared_ptr<orv::ado::Recordset> AsRecordset(const orv::Variant& v) {
  return orv::As<orv::ado::Recordset>(v.is_object() ? v.to_object() : nullptr);
}

// "CHS", "CHT" or "EN" (any case); anything else is CHS, the component's own language.
std::string Language(const std::string& text) {
  // Returns the fixed spelling, not the caller's: "cht" gives "CHT". The result goes into the
  // connection text, so no text of the request gets there this way.
  for (const char* code : {"CHS", "CHT", "EN"}) {
    if (orv::EqualsNoCase(text, code)) return code;
  }
  return "CHS";
}

// Reads a whole number within low and high, or refuses with 400. An empty text is refused too, so
// callers with an optional argument put in its default first. Ten characters are enough for
// 2147483647, and the cap keeps strtoll far from overflow; " 5" and "+5" are refused for their
// characters.
int32_t IntParam(const std::string& text, const char* name, int32_t low, int32_t high) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("-0123456789") != std::string::npos) {
    Refuse(400, std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
  }
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  // The range is tested on the wide value, so the cast below cannot change the number.
  if (v < low || v > high) {
    Refuse(400, std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
  }
  return static_cast<int32_t>(v);
}

// A text of the request that reaches the component: no character 0 or 1 (the scheme
// store's separators), at most 4000 bytes.
std::string PlainText(const std::string& text, const char* what) {
  // The length 2 is needed: without it the literal would end at its leading zero character and the
  // set searched for would be empty.
  if (text.size() > 4000 || text.find_first_of(std::string("\0\1", 2)) != std::string::npos) {
    Refuse(400, std::string(what) + " holds the character 0 or 1, or is longer than 4000 bytes");
  }
  return text;
}

// Decodes "%XX" and "+" of a query's name or value; a malformed escape stays as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  // "%41" becomes 4 * 16 + 1 = 65, "A", and skips two more characters. "%4" at the end and "%zz"
  // fail the test and are copied one character at a time.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The request's arguments, read once: the query (GET) or the JSON body (POST). A name
// given twice in a query takes its first value.
class Args {
 public:
  explicit Args(const ConsoleRequest& req) {
    if (req.method == "POST") {
      // Parsing with exceptions off gives a discarded value for malformed text. That is no object,
      // so bad JSON and a bare list or number get the same refusal.
      body_ = nlohmann::json::parse(req.body, nullptr, false);
      if (!body_.is_object()) Refuse(400, "the request body is not a JSON object");
      return;
    }
    for (const std::string& pair : orv::Split(req.query, "&")) {
      // An empty query and a doubled "&" give empty pieces, which name nothing.
      if (pair.empty()) continue;
      // The raw text is split at "&" and "=" before decoding, so "%26" in a value stays part of
      // it. A piece without "=" is a name with an empty value.
      const size_t eq = pair.find('=');
      std::string name = Unescape(std::string_view(pair).substr(0, eq));
      std::string value =
          eq == std::string::npos ? "" : Unescape(std::string_view(pair).substr(eq + 1));
      query_.emplace(std::move(name), std::move(value));
    }
  }
  // Gives an argument as text, whichever way it came. A missing name and a JSON null both give "",
  // so callers cannot tell absent from empty. Booleans become "1" and "0", so {"run":true} counts
  // like run=1; fractions, lists and objects are refused.
  std::string text(const char* name) const {
    if (body_.is_object()) {
      auto it = body_.find(name);
      if (it == body_.end() || it->is_null()) return "";
      if (it->is_string()) return it->get<std::string>();
      if (it->is_number_integer()) return std::to_string(it->get<long long>());
      if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
      Refuse(400, std::string(name) + " must be a text or a number");
    }
    auto it = query_.find(name);
    return it == query_.end() ? "" : it->second;
  }
  // Returns a reference into the body, valid while this object lives, or to a shared null when the
  // name is missing or the request had a query.
  const nlohmann::json& json(const char* name) const {
    static const nlohmann::json kNull;
    if (!body_.is_object()) return kNull;
    auto it = body_.find(name);
    return it == body_.end() ? kNull : *it;
  }

 private:
  std::map<std::string, std::string> query_;
  // Stays null for a query request; is_object() is what tells text() and json() which of the two
  // stores was filled.
  nlohmann::json body_;
};

std::string JsonText(std::string_view text) {
  std::string s;
  WriteJsonString(s, text);
  return s;
}

// Reverses the text SaveOrDelete builds: character 1 stands between records and character 0
// between key and value, so a,0,1,1,b,0,2 read as characters gives (a,"1") and (b,"2") when the
// digits in the value places are text. A record without character 0 becomes a key with an empty
// value. Keys are trimmed, values are not.
std::vector<std::pair<std::string, std::string>> BlobEntries(const std::string& blob) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (blob.empty()) return entries;
  for (const auto& record : orv::Split(blob, std::string(1, '\x01'))) {
    std::vector<std::string> parts = orv::Split(record, std::string(1, '\0'));
    if (parts.size() < 2) {
      entries.emplace_back(record, "");
    } else {
      entries.emplace_back(orv::TrimSpaces(parts[0]), parts[1]);
    }
  }
  return entries;
}

// Refuses a built text that is not exactly one SELECT statement.
void CheckSingleSelect(const std::string& sql) {
  const orv::ado::BatchOutline outline = orv::ado::OutlineBatch(sql);
  // Zero statements are refused as well as two or more, and so is a single one that does not start
  // with SELECT.
  if (outline.statement_count != 1 || !outline.starts_with_select) {
    Refuse(422, "only a single SELECT statement is run; the built text holds " +
                    std::to_string(outline.statement_count) + " statement(s)");
  }
}

ConsoleAnswer Ok(std::string body) { return {200, kJsonType, std::move(body), {}}; }

// Takes the info by value and scrubs its own copy before the body is built. The list of secrets is
// still empty when the request failed before a source was chosen.
ConsoleAnswer Fail(int status, orv::ErrorInfo info, const std::vector<std::string>& secrets) {
  info.source = ScrubSecrets(info.source, secrets);
  info.description = ScrubSecrets(info.description, secrets);
  return {status, kJsonType, ErrorBody(info), {}};
}

// Finds the newest period that has account records: the order is descending, so row 0 is the
// answer, or nulls when there is no row. Both cells go into the JSON unquoted, so the columns must
// hold numbers.
std::string Latest(const std::string& dsn) {
  auto rs =
      RunFixed(dsn,
               "select p.FYear, p.FPeriod from hr_ins_period p where exists (select 1 from "
               "HR_INS_AccountMonthRec am where am.PeriodGUID = p.GUID) order by p.FYear desc, "
               "p.FPeriod desc");
  if (!rs || rs->RowTotal() == 0) return "{\"year\":null,\"period\":null}";
  return "{\"year\":" + rs->Cell(0, 0).to_string() + ",\"period\":" + rs->Cell(0, 1).to_string() +
         "}";
}

ConsoleAnswer Import(const Args& args, const std::string& dsn, bool csv) {
  const std::string type = args.text("type");
  if (type != "1" && type != "2" && type != "3") Refuse(400, "type must be 1, 2 or 3");
  const int32_t year = IntParam(args.text("year"), "year", 1, 9999);
  const int32_t period = IntParam(args.text("period"), "period", 1, 99);
  const std::string lang = Language(args.text("lang"));
  // The checked numbers are turned back into text, which also drops leading zeros: "05" reaches
  // the component as "5".
  orv::CallArgs call{orv::Variant(dsn), orv::Variant(type), orv::Variant(std::to_string(year)),
                     orv::Variant(std::to_string(period))};
  orv::Variant result = Invoke(kInfo, "GetImpPaInsDataRS", call);
  auto dict = orv::As<orv::Dictionary>(result.is_object() ? result.to_object() : nullptr);
  if (!dict) throw std::runtime_error("GetImpPaInsDataRS returned no Dictionary");
  // An "ErrMsg" entry means the component reported a failure instead of rows, so this test comes
  // before "RS" is read.
  if (dict->Lookup("ErrMsg")) {
    // The component's own report, in the caller's language.
    throw Failure{422, orv::err::kDataAccess, dict->Value("ErrMsg").to_string(),
                  "ORVPAIns.clsPaInfo.GetImpPaInsDataRS"};
  }
  auto rs = AsRecordset(dict->GetValue("RS"));
  if (!rs) throw std::runtime_error("the result holds neither \"RS\" nor \"ErrMsg\"");
  if (csv) {
    std::ostringstream out;
    WriteRecordset(out, *rs, OutputFormat::Csv);
    ConsoleAnswer answer{200, "text/csv; charset=utf-8", out.str(), {}};
    // The file name is built from the checked values only, such as "import-2-2024-5.csv", so no
    // free text of the request enters the header.
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"import-" + type +
                                                           "-" + std::to_string(year) + "-" +
                                                           std::to_string(period) + ".csv\"");
    return answer;
  }
  std::string s = "{\"table\":" + WireTable(*rs);
  // An empty row set is still a success: the table goes out without rows, together with a message
  // in the caller's language.
  if (rs->RowTotal() == 0) {
    s += ",\"message\":" + JsonText(Globals::LoadLangString(kNothingToImport, lang));
  }
  // Employee names where the database has them; the amounts show without them.
  s += ",\"names\":{";
  // Names are keyed by item id. If the query itself throws a std::exception, the object stays
  // empty and the amounts are still answered.
  try {
    auto names = RunFixed(dsn, "select FItemID, FName from t_PA_Item where FItemClassID = 1");
    for (size_t r = 0; names && r < names->RowTotal(); ++r) {
      if (r) s += ',';
      s += JsonText(names->Cell(r, 0).to_string()) + ":" + JsonText(names->Cell(r, 1).to_string());
    }
  } catch (const std::exception&) {
  }
  s += "}}";
  return {200, kJsonType, std::move(s), {}};
}

std::string List(const Args& args, const std::string& dsn) {
  const std::string which = args.text("list");
  std::shared_ptr<orv::ado::Recordset> rs;
  // Calls a list method with the connection text, adding the name for "items" alone, and leaves
  // the row set in `rs`.
  auto call = [&](const char* method) {
    orv::CallArgs a{orv::Variant(dsn)};
    if (which == "items") a.values.emplace_back(PlainText(args.text("name"), "name"));
    rs = AsRecordset(Invoke(kInfo, method, a));
  };
  if (which == "types") {
    call("GetInsTypeList");
  } else if (which == "items") {
    call("GetInsItemList");
  } else if (which == "years") {
    call("GetYearList");
  } else if (which == "periods") {
    call("GetPeriodList");
  } else if (which == "pay-items") {
    call("GetPaDescDataList");
  } else if (which == "classes") {
    rs = RunFixed(dsn, "select FClsID, FClsName from T_PA_pama order by FClsID");
  } else if (which == "filters") {
    rs = RunFixed(dsn, "select FFilterID, FName from t_PAFilter order by FName");
  } else {
    Refuse(400, "list must be types, items, years, periods, pay-items, classes or filters");
  }
  // Reached with null when the component returned something else than a row set; Answer makes a
  // 500 of it.
  if (!rs) throw std::runtime_error("the list returned no row set");
  return "{\"table\":" + WireTable(*rs) + "}";
}

std::string SaveOrDelete(const Args& args, const std::string& dsn, bool save) {
  const std::string name = PlainText(args.text("name"), "name");
  // The scheme list comes back from the component as one text that Answer splits at "||", so a
  // name holding that would appear as two.
  if (orv::TrimSpaces(name).empty() || name.find("||") != std::string::npos) {
    Refuse(400, "a scheme name must not be empty or hold \"||\"");
  }
  // Stays an empty value for a deletion, yet is passed as the third argument in both cases.
  orv::Variant data;
  if (save) {
    const nlohmann::json& entries = args.json("entries");
    if (!entries.is_array()) Refuse(400, "entries must be a list of [key, value] pairs");
    std::string blob;
    for (const auto& e : entries) {
      if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) {
        Refuse(400, "entries must be a list of [key, value] pairs of texts");
      }
      // Refusing characters 0 and 1 here keeps the stored text readable: either one inside a key
      // or value would move the borders BlobEntries splits at.
      const std::string key = PlainText(e[0].get<std::string>(), "a key");
      const std::string value = PlainText(e[1].get<std::string>(), "a value");
      if (orv::TrimSpaces(key).empty()) Refuse(400, "a key must not be empty");
      // Keys cannot be empty, so the text is non-empty after the first entry and the separator
      // falls between records only. No entries at all give an empty text.
      if (!blob.empty()) blob += '\x01';
      blob += key;
      blob += '\0';
      blob += value;
    }
    data = orv::Variant(blob);
  }
  orv::CallArgs call{orv::Variant(dsn), orv::Variant(name), data};
  const bool ok =
      Invoke(kUpdate, save ? "SaveInsImpFilterData" : "DelInsImpFilterData", call).to_bool();
  return std::string("{\"") + (save ? "saved" : "deleted") + "\":" + (ok ? "true" : "false") + "}";
}

// Builds one of four payroll statements and returns its text; with run=1 it also executes the
// statement and adds the rows. The object context covers both the building and the execution.
std::string Statement(const Args& args, const std::string& dsn) {
  const std::string builder = args.text("builder");
  if (builder != "tax-emp" && builder != "tax-emp-sorted" && builder != "pay-emp" &&
      builder != "pay-data") {
    Refuse(400, "builder must be tax-emp, tax-emp-sorted, pay-emp or pay-data");
  }
  // An absent argument takes its default before the check: class 1, filter 0 and, below, limit
  // 100.
  const int32_t cls =
      IntParam(args.text("class").empty() ? "1" : args.text("class"), "class", 0, INT32_MAX);
  const int32_t filter =
      IntParam(args.text("filter").empty() ? "0" : args.text("filter"), "filter", 0, INT32_MAX);
  const bool run = args.text("run") == "1";
  const int32_t limit = IntParam(args.text("limit").empty() ? "100" : args.text("limit"), "limit",
                                 1, static_cast<int32_t>(kMaxStatementRows));
  // As the payroll server builds them for the employees (item class 1) of the
  // administrator (user 1), without data rights, listing the class's roster.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto ds = MakeDataSource(dsn);
  std::string class_list;
  // Only the two pay builders use a class list, and only when GetPayClassMulti gives nonzero for
  // the class. A nonzero filter then selects that filter's list; otherwise the text stays empty.
  if ((builder == "pay-emp" || builder == "pay-data") &&
      ORVPAIns::PAEnums::GetPayClassMulti(*ds, cls) != 0) {
    class_list = filter != 0 ? ORVPAIns::PAEnums::GetFilterPayClassList(*ds, filter)
                             : ORVPAIns::PAEnums::GetPayClassList(*ds);
  }
  std::string sql;
  if (builder == "tax-emp") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSql(*ds, cls, filter, 1, "", 1, false);
  } else if (builder == "tax-emp-sorted") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSortedSql(*ds, cls, filter, 1, "", 1, false);
  } else if (builder == "pay-emp") {
    sql = ORVPAIns::PAEnums::GetPayEmpSql(*ds, cls, filter, 1, "", 1, false, false, true,
                                          class_list, "", true, nullptr);
  } else {
    sql = ORVPAIns::PAEnums::GetPayDataSql(*ds, cls, filter, 1, "t_PANewData", "", 1, false, false,
                                           true, class_list, "", true);
  }
  std::string s = "{\"sql\":" + JsonText(sql);
  if (run) {
    // Checked before a connection is opened, so a text that is not one SELECT is never executed.
    CheckSingleSelect(sql);
    auto cn = ds->Connection();
    auto rs = cn->Execute(sql);
    cn->Close();
    if (!rs) throw std::runtime_error("the statement returned no row set");
    // The total counts the full row set while the table stops at the limit: 250 rows with limit
    // 100 give total 250 and 100 rows.
    s += ",\"total\":" + std::to_string(rs->RowTotal()) +
         ",\"table\":" + WireTable(*rs, static_cast<size_t>(limit));
  }
  return s + "}";
}

}  // namespace

// A source's position in this list is the id that clients send back, so the order has to stay
// fixed while the object serves requests.
ConsoleApi::ConsoleApi(std::vector<ConsoleSource> sources, bool local)
    : sources_(std::move(sources)), local_(local) {}

// These pairs have to agree with the branches of Answer: a pair listed here without a branch there
// would be answered with 404.
const std::vector<std::pair<std::string, std::string>>& ConsoleApi::Endpoints() {
  static const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"POST", "signin"},      {"GET", "sources"},        {"GET", "latest"},    {"GET", "import"},
      {"GET", "import.csv"},   {"GET", "list"},           {"GET", "schemes"},   {"GET", "scheme"},
      {"POST", "scheme/save"}, {"POST", "scheme/delete"}, {"POST", "statement"}};
  return endpoints;
}

// The random text is made before the lock is taken, so the mutex is held just for the insertion.
// SignIn takes the token out again when it is used.
std::string ConsoleApi::NewSignInToken() {
  std::string t = RandomHex(24);
  std::lock_guard lock(mu_);
  sign_in_.insert(t);
  return t;
}

std::optional<TokenEntry> ConsoleApi::FindSession(std::string_view bearer) {
  std::lock_guard lock(mu_);
  bool found = false;
  // The comparison stands left of "||" so that it runs for each session even after a match; the
  // other order would skip it and let the time show the position.
  for (const auto& s : sessions_) found = SameSecret(bearer, s) || found;
  if (!found) return std::nullopt;
  // A session passes Answer's permission checks through this entry, which lists both program ids
  // they ask about.
  return TokenEntry{"console", "", "", {kInfo, kUpdate}};
}

// Trades a sign-in token for a new session. Search, removal and insertion happen under one lock,
// so of two requests with the same token only one gets a session.
ConsoleAnswer ConsoleApi::SignIn(const ConsoleRequest& req) {
  Args args(req);
  const std::string token = args.text("token");
  std::string session;
  {
    std::lock_guard lock(mu_);
    for (auto it = sign_in_.begin(); it != sign_in_.end(); ++it) {
      if (SameSecret(token, *it)) {
        // Good once: a link seen by someone else later signs nobody in.
        sign_in_.erase(it);
        session = RandomHex(32);
        sessions_.insert(session);
        // Erasing made the iterator invalid, so the loop must not go on.
        break;
      }
    }
  }
  if (session.empty()) {
    Refuse(401,
           "the sign-in link is not valid or was used already; start orvpains console "
           "again for a new one");
  }
  return Ok("{\"session\":" + JsonText(session) + "}");
}

ConsoleAnswer ConsoleApi::Answer(const ConsoleRequest& req, const TokenEntry* token) {
  const std::string& name = req.name;
  // Lives outside the try block so that the handlers below can still scrub what `source` recorded.
  std::vector<std::string> secrets;
  ConsoleAnswer answer;
  try {
    // Comes before the token check, because a caller who signs in has no session yet.
    if (name == "signin" && req.method == "POST") return SignIn(req);
    if (!token) {
      throw Failure{401, kAccessDenied,
                    "a valid bearer token is required (Authorization: Bearer ...)"};
    }
    Args args(req);
    auto need = [&](const char* prog_id) {
      if (!MayCall(*token, prog_id)) {
        Refuse(403, "the token " + token->name + " may not call " + prog_id);
      }
    };
    auto source = [&]() -> std::string {
      // With three sources the ids run from 0 to 2. With none the upper bound would be -1, which
      // is why the empty list is refused before this is called.
      const int32_t id = IntParam(args.text("source").empty() ? "0" : args.text("source"), "source",
                                  0, static_cast<int32_t>(sources_.size()) - 1);
      std::string dsn = WithLanguage(sources_[id].dsn, Language(args.text("lang")));
      // Recorded before the connection text is used, so that an error from opening or querying the
      // source is already covered.
      secrets = DsnSecrets(dsn);
      return dsn;
    };
    const bool get = req.method == "GET";
    // Answered before the test for an empty list, so a console without sources gets an empty array
    // instead of a 404.
    if (get && name == "sources") {
      need(kInfo);
      std::string s = "{\"sources\":[";
      for (size_t i = 0; i < sources_.size(); ++i) {
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"name\":" + JsonText(sources_[i].name) + "}";
      }
      s += std::string("],\"local\":") + (local_ ? "true" : "false") + "}";
      return Ok(s);
    }
    if (sources_.empty()) Refuse(404, "the server allows no data source the console can open");
    if (get && name == "latest") {
      need(kInfo);
      return Ok(Latest(source()));
    }
    if (get && (name == "import" || name == "import.csv")) {
      need(kInfo);
      return Import(args, source(), name == "import.csv");
    }
    if (get && name == "list") {
      need(kInfo);
      return Ok(List(args, source()));
    }
    if (get && name == "schemes") {
      need(kInfo);
      const std::string dsn = source();
      orv::CallArgs call{orv::Variant(dsn)};
      // Passed by name, so the optional parameters of the method that come before it need not be
      // filled.
      call.named(
          "lngImpDataType",
          orv::Variant(IntParam(args.text("importType").empty() ? "0" : args.text("importType"),
                                "importType", 0, 3)));
      std::string names = Invoke(kInfo, "GetInsImpFilterList", call).to_string();
      std::string s = "{\"names\":[";
      if (!names.empty()) {
        auto pieces = orv::Split(names, "||", -1, orv::CompareMode::Text);
        for (size_t i = 0; i < pieces.size(); ++i) s += (i ? "," : "") + JsonText(pieces[i]);
      }
      return Ok(s + "]}");
    }
    if (get && name == "scheme") {
      need(kInfo);
      const std::string dsn = source();
      orv::CallArgs call{orv::Variant(dsn), orv::Variant(PlainText(args.text("name"), "name"))};
      std::string blob = Invoke(kInfo, "GetInsImpFilterDetailSet", call).to_string();
      std::string s = "{\"entries\":[";
      auto entries = BlobEntries(blob);
      for (size_t i = 0; i < entries.size(); ++i) {
        s +=
            (i ? ",[" : "[") + JsonText(entries[i].first) + "," + JsonText(entries[i].second) + "]";
      }
      return Ok(s + "]}");
    }
    // Writing needs the update class, so a token allowed only the info class can read schemes but
    // not change them.
    if (!get && (name == "scheme/save" || name == "scheme/delete")) {
      need(kUpdate);
      return Ok(SaveOrDelete(args, source(), name == "scheme/save"));
    }
    if (!get && name == "statement") {
      need(kInfo);
      return Ok(Statement(args, source()));
    }
    Refuse(404, "no such console request: " + req.method + " " + name);
  } catch (const Failure& f) {
    answer = Fail(f.status, {f.number, f.source, f.description, {}, 0}, secrets);
    // HTTP requires a 401 answer to name the authentication scheme it expects.
    if (f.status == 401) answer.headers.emplace_back("WWW-Authenticate", "Bearer");
  } catch (const orv::ComError& e) {
    // An error of the component keeps its own number and source and is answered with 422, apart
    // from the 500 for other exceptions.
    answer = Fail(422, e.info(), secrets);
  } catch (const std::exception& e) {
    answer = Fail(500, {orv::err::kDataAccess, kConsoleSource, e.what(), {}, 0}, secrets);
  }
  return answer;
}

// Keeps the SQLite rules and shows the bare file name, "pay.db" for "/data/pay.db". Equal names
// from two directories remain distinct by id. The language set here is a start value that Answer
// replaces for each request.
std::vector<ConsoleSource> ConsoleSourcesOf(const std::vector<DataSourceRule>& rules) {
  std::vector<ConsoleSource> sources;
  for (const auto& rule : rules) {
    if (rule.kind != DataSourceRule::Kind::Sqlite) continue;
    sources.push_back({std::filesystem::path(rule.path).filename().string(),
                       orv::demo::SqliteDsn(rule.path, "CHS")});
  }
  return sources;
}

// A non-empty environment variable wins without a check that the directory exists. Otherwise
// "/opt/x/lib" leads to "/opt/x/share/orvpains/console"; library_dir must not end in a slash,
// since parent_path would then remove just the slash.
std::string ConsolePagesDir(const std::string& library_dir) {
  if (const char* env = std::getenv("ORVPAINS_CONSOLE_DIR"); env && *env) return env;
  std::filesystem::path lib(library_dir);
#ifdef ORV_LIB_TO_DATA
  // An installed tree whose library directory is not "<prefix>/lib".
  std::filesystem::path installed = (lib / ORV_LIB_TO_DATA / "console").lexically_normal();
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed.string();
#endif
  return (lib.parent_path() / "share" / "orvpains" / "console").string();
}

// A chart file next to the pages goes before the system's copy, whose path is returned without a
// test that it exists.
std::string ConsoleChartFile(const std::string& pages_dir) {
  std::error_code ec;
  std::string own = pages_dir + "/vendor/chart.min.js";
  if (std::filesystem::exists(own, ec)) return own;
  return "/usr/share/javascript/chart.js/chart.min.js";
}

const std::vector<std::string>& ConsolePageRoutes() {
  static const std::vector<std::string> routes = {"/", "/import", "/schemes", "/lists",
                                                  "/statements"};
  return routes;
}

}  // namespace orvhost::server
