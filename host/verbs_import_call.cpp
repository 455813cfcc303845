// The verbs that call the component's methods: `import` (the amounts of one period) and
// `call` (any public method, late-bound by name).
#include "host/session.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace {

const char kImportHelp[] =
    "Usage: orvpains import --type 1|2|3 --year YEAR --period PERIOD [options]\n"
    "\n"
    "Calls ORVPAIns.clsPaInfo.GetImpPaInsDataRS and prints the recordset \"RS\".\n"
    "  --type 1   one summary row per employee (sums of the period's account records)\n"
    "  --type 2   one row per employee and insurance type\n"
    "  --type 3   one row per employee, insurance type and insurance item\n"
    "When the component reports \"ErrMsg\" instead, the message goes to stderr and the\n"
    "exit code is 1.\n"
    "\n"
    "\n"
    "--server URL sends the call to orvpains serve at URL (https://HOST:PORT) instead of\n"
    "running it here, with the bearer token read from the first line of --token-file F;\n"
    "--ca-cert FILE names the certificate(s) to trust for the server (default: the\n"
    "system's). The rows are shown exactly as a local call's. The property string must\n"
    "then be given (--dsn or ORVPAINS_DSN) and name a database the server allows.\n"
    "\n"
    "Example: orvpains import --type 1 --year 2026 --period 11\n";

const char kCallHelp[] =
    "Usage: orvpains call PROGID METHOD [ARG...] [--args-json JSON] [--no-dsn|--with-dsn]\n"
    "                     [--server URL --token-file F [--ca-cert FILE]]\n"
    "\n"
    "Creates PROGID and calls METHOD late-bound. Each ARG is a text argument, in order;\n"
    "name:=value passes a named argument (after the positional ones). --args-json passes\n"
    "the positional arguments as a JSON array of strings, numbers, true/false and null\n"
    "(\"\\u0000\" and \"\\u0001\" escapes write the characters 0 and 1). Words after \"--\"\n"
    "are arguments even when they begin with \"-\".\n"
    "\n"
    "The connection property string is passed as the first argument of every method of\n"
    "the component (program ids ORVPAIns.*) unless --no-dsn is given; --with-dsn passes it\n"
    "to the methods of other classes too.\n"
    "\n"
    "--server URL sends the call to orvpains serve at URL (https://HOST:PORT) instead of\n"
    "running it here, with the bearer token read from the first line of --token-file F;\n"
    "--ca-cert FILE names the certificate(s) to trust for the server (default: the\n"
    "system's). The result is shown exactly as a local call's. The property string must\n"
    "then be given (--dsn or ORVPAINS_DSN) and name a database the server allows.\n"
    "\n"
    "Examples:\n"
    "  orvpains call ORVPAIns.clsPaInfo GetInsItemList 养老保险\n"
    "  orvpains call ORVPAIns.clsPaInfo GetInsImpFilterList lngImpDataType:=2\n"
    "  orvpains call ORVPAIns.clsPaUpdate SaveInsImpFilterData \\\n"
    "      --args-json '[\"mine\", \"importType\\u00002\\u0001year\\u00002026\"]'\n";

// Compares the prefix without regard to case and wants at least one character after it:
// "orvpains.clsPaInfo" is a component id, "ORVPAIns." alone is not. RunCall uses the answer to
// decide whether the property string goes first.
bool IsComponentProgId(std::string_view prog_id) {
  constexpr std::string_view kPrefix = "ORVPAIns.";
  return prog_id.size() > kPrefix.size() &&
         orv::EqualsNoCase(prog_id.substr(0, kPrefix.size()), kPrefix);
}

int RunImport(Session& s) {
  const ParsedWords& words = s.words();
  s.ExpectPositionals(0, "");
  auto type = words.get("type");
  auto year = words.get("year");
  auto period = words.get("period");
  // All three must be present, and the unchecked dereferences of the year and period below depend
  // on this test.
  if (!type || !year || !period) throw UsageError("import needs --type, --year and --period");
  if (*type != "1" && *type != "2" && *type != "3") {
    throw UsageError("--type must be 1, 2 or 3, not \"" + *type + "\"");
  }
  int32_t year_number = *GetBoundedInt(words, "year", 1, 9999);
  int32_t period_number = *GetBoundedInt(words, "period", 1, 99);
  // The order is fixed by the method: property string, type, year, period. Year and period are
  // checked as numbers but sent as text, written anew from the parsed value.
  orv::CallArgs args{orv::Variant(s.Dsn()), orv::Variant(*type),
                     orv::Variant(std::to_string(year_number)),
                     orv::Variant(std::to_string(period_number))};
  orv::Variant result = s.Invoke(kInfoProgId, "GetImpPaInsDataRS", args);
  // to_object is called only on a result that holds an object; any other result becomes nullptr
  // here and ends in the message below, which names the type that came back.
  auto dict = orv::As<orv::Dictionary>(result.is_object() ? result.to_object() : nullptr);
  if (!dict) {
    s.err() << "orvpains: GetImpPaInsDataRS returned " << orv::TypeName(result)
            << " instead of a Dictionary\n";
    return kExitCallFailed;
  }
  // Looked at before "RS", so a result holding both is reported as a failure and its rows are not
  // shown.
  if (dict->Lookup("ErrMsg")) {
    // The component's CR LF line ends become plain line feeds for stderr. The text goes through
    // Scrub before it is written.
    std::string message = orv::Replace(dict->Value("ErrMsg").to_string(), "\r\n", "\n");
    s.err() << "orvpains: " << s.Scrub(message) << '\n';
    return kExitCallFailed;
  }
  orv::Variant rs = dict->GetValue("RS");
  // Covers a missing "RS" as well as one that holds something other than a recordset; both end
  // with the call-failed exit code.
  if (!orv::As<orv::ado::Recordset>(rs.is_object() ? rs.to_object() : nullptr)) {
    s.err() << "orvpains: the result holds neither \"RS\" nor \"ErrMsg\"\n";
    return kExitCallFailed;
  }
  s.Show(rs);
  return kExitOk;
}

int RunCall(Session& s) {
  const ParsedWords& words = s.words();
  if (words.positionals.size() < 2) throw UsageError("call needs PROGID and METHOD");
  if (words.has("no-dsn") && words.has("with-dsn")) {
    throw UsageError("give --no-dsn or --with-dsn, not both");
  }
  const std::string& prog_id = words.positionals[0];
  const std::string& method = words.positionals[1];
  // The first two words are the program id and the method; what follows, possibly nothing, becomes
  // the arguments in the order given.
  std::vector<std::string> texts(words.positionals.begin() + 2, words.positionals.end());
  // Stays empty when the call is to go without a property string, which BuildCallArgs must be able
  // to tell from an empty string.
  std::optional<std::string> dsn;
  // --no-dsn wins for any class. Without it, ORVPAIns.clsPaInfo gets the string by itself, while a
  // class with another prefix gets it only with --with-dsn. The string is not even asked for when
  // it will not be passed.
  if (!words.has("no-dsn") && (IsComponentProgId(prog_id) || words.has("with-dsn"))) {
    dsn = s.Dsn();
  }
  orv::CallArgs args = BuildCallArgs(texts, words.get("args-json"), dsn);
  orv::Variant result = s.Invoke(prog_id, method, args);
  // Whatever the method returns counts as success, False included; a verb that reads False as a
  // failure, such as schemes save, has to test for it itself.
  s.Show(result);
  return kExitOk;
}

}  // namespace

// RunImport itself insists on the three options and checks their ranges, so a change to the
// allowed values has to be made there and in the help text.
Verb ImportVerb() {
  return {"import",
          nullptr,
          "the social-insurance amounts of one year and period, in one of 3 shapes",
          kImportHelp,
          WithRemoteOptions({{"type", true, 0, false, "1|2|3"},
                             {"year", true, 0, false, "N"},
                             {"period", true, 0, false, "N"}}),
          &RunImport};
}

// --no-dsn and --with-dsn are both accepted here as plain flags; RunCall refuses them when given
// together.
Verb CallVerb() {
  return {"call",
          nullptr,
          "any public method of a class, by program id and method name",
          kCallHelp,
          WithRemoteOptions(
              {{"args-json", true, 0, false, "TEXT"}, {"no-dsn", false}, {"with-dsn", false}}),
          &RunCall};
}

}  // namespace orvhost
