/*
 * Runs one command line: finds the verb, parses its options, makes the late-bound call or local
 * action behind it and turns the outcome into output and an exit code. The free function Run
 * creates a Session, has it collect the secrets of the command line first, and then calls
 * Session::Run, which hands over to one method per verb through Dispatch. The verbs share the
 * parsed words, the output format and a connection string that Dsn resolves on first use. Verbs
 * that call a component class go through Invoke, which sees to registration before it creates the
 * object. Failures travel as exceptions to the free Run, where their texts are scrubbed before
 * they are printed.
 */
#include "host/host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "db/demo_data.h"
#include "host/arguments.h"
#include "host/dsn.h"
#include "host/output.h"
#include "host/registration.h"
#include "host/text_width.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost {

namespace {

// These numbers are also promised to the user in kMainHelp; change both together. A bad command
// line gives 2, and other exceptions that reach the free Run give 1.
constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kInfoProgId = "ORVPAIns.clsPaInfo";
constexpr const char* kUpdateProgId = "ORVPAIns.clsPaUpdate";

// The verbs and common options listed here repeat Verbs() and GlobalOptions() by hand, so an
// addition there needs a line here too.
const char kMainHelp[] =
    "Usage: orvpains [--dsn TEXT] [--lang CODE] [--format table|csv|json] VERB ...\n"
    "\n"
    "Runs calls on the social-insurance import component as the server host does and\n"
    "shows the results.\n"
    "\n"
    "Verbs:\n"
    "  import      the social-insurance amounts of one year and period, in one of 3 shapes\n"
    "  lists       the look-up lists: types, items NAME, years, periods, pay-items\n"
    "  schemes     import filter schemes: list, show, save, delete\n"
    "  call        any public method of a class, by program id and method name\n"
    "  demo-db     build the embedded demo database\n"
    "  register    write the registration entries of the component and suite libraries\n"
    "  unregister  remove those entries\n"
    "  dsn         show the connection property string in use (passwords masked)\n"
    "  help VERB   the help of one verb (also: orvpains VERB --help)\n"
    "\n"
    "Options of every verb:\n"
    "  --dsn TEXT      the connection property string (Key=Value; entries). Without it the\n"
    "                  environment variable ORVPAINS_DSN is used, and without that the\n"
    "                  embedded demo database (made on first use).\n"
    "  --lang CODE     the Language entry of the property string (CHS, CHT, EN).\n"
    "  --format F      table (default), csv (RFC 4180) or json.\n"
    "\n"
    "Exit codes: 0 success, 1 the call failed (the error is on stderr), 2 usage error.\n"
    "The registration store is ORVPAINS_REGISTRY (default ~/.config/orvpains/registry).\n";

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
    "Example: orvpains import --type 1 --year 2026 --period 11\n";

const char kListsHelp[] =
    "Usage: orvpains lists types|items NAME|years|periods|pay-items [options]\n"
    "\n"
    "  types       GetInsTypeList: every insurance type\n"
    "  items NAME  GetInsItemList: the items of the insurance type named NAME\n"
    "  years       GetYearList: the years of the insurance periods\n"
    "  periods     GetPeriodList: the period numbers\n"
    "  pay-items   GetPaDescDataList: the payroll items that can receive amounts\n";

const char kSchemesHelp[] =
    "Usage: orvpains schemes list [--import-type N]\n"
    "       orvpains schemes show NAME [--raw | --out FILE]\n"
    "       orvpains schemes save NAME --file FILE\n"
    "       orvpains schemes delete NAME\n"
    "\n"
    "Import filter schemes, kept by the ledger-setup service.\n"
    "  list    GetInsImpFilterList: the scheme names, one per line; --import-type N keeps\n"
    "          those saved for import type N\n"
    "  show    GetInsImpFilterDetailSet: the scheme's entries as Key/Value rows; --raw\n"
    "          prints the stored text with its separators made visible, --out FILE\n"
    "          writes the stored text to FILE byte for byte\n"
    "  save    SaveInsImpFilterData: saves the bytes of FILE as the scheme's data\n"
    "          (records joined by the character 1, key and value by the character 0)\n"
    "  delete  DelInsImpFilterData\n"
    "  --scheme-type T   the scheme family (default: the component's \"PaDataInsImportLdg\")\n"
    "Exit code 1 when the service answers False to save or delete.\n";

const char kCallHelp[] =
    "Usage: orvpains call PROGID METHOD [ARG...] [--args-json JSON] [--no-dsn|--with-dsn]\n"
    "\n"
    "Creates PROGID and calls METHOD late-bound. Each ARG is a text argument, in order;\n"
    "name:=value passes a named argument (after the positional ones). --args-json passes\n"
    "the positional arguments as a JSON array of strings, numbers, true/false and null\n"
    "(\"\\u0000\" and \"\\u0001\" escapes write the characters 0 and 1). Words after \"--\"\n"
    "are arguments even when they begin with \"--\".\n"
    "\n"
    "The connection property string is passed as the first argument of every method of\n"
    "the component (program ids ORVPAIns.*) unless --no-dsn is given; --with-dsn passes it\n"
    "to the methods of other classes too.\n"
    "\n"
    "Examples:\n"
    "  orvpains call ORVPAIns.clsPaInfo GetInsItemList 养老保险\n"
    "  orvpains call ORVPAIns.clsPaInfo GetInsImpFilterList lngImpDataType:=2\n"
    "  orvpains call ORVPAIns.clsPaUpdate SaveInsImpFilterData \\\n"
    "      --args-json '[\"mine\", \"importType\\u00002\\u0001year\\u00002026\"]'\n";

const char kDemoHelp[] =
    "Usage: orvpains demo-db [--employees N] [--seed N] [--path FILE]\n"
    "\n"
    "Builds the embedded demo database (SQLite) at FILE, by default the one the host uses\n"
    "when no connection property string is given, replacing an existing one.\n";

// Shared by the verbs register and unregister, so it has to describe both.
const char kRegisterHelp[] =
    "Usage: orvpains register | unregister\n"
    "\n"
    "Loads libOrvpaIns.so and liborvsuite.so from the lib directory beside the host's bin\n"
    "directory and calls their DllRegisterServer (or DllUnregisterServer), which write\n"
    "(or remove) their entries in the registration store. The host registers them by\n"
    "itself when the store lacks them.\n";

const char kDsnHelp[] =
    "Usage: orvpains dsn [--dsn TEXT] [--lang CODE]\n"
    "\n"
    "Prints the connection property string the host would pass, passwords masked.\n";

// `options` holds only what the verb adds; Session::Run puts GlobalOptions() in front of it before
// parsing. The two pointers refer to string constants, so copying a Verb copies no text.
struct Verb {
  const char* name;
  const char* help;
  std::vector<OptionSpec> options;
};

// The table is built on first use and not changed afterwards, so the pointers that FindVerb
// returns, and that Session keeps in verb_, stay valid until the program ends. A verb added here
// also needs a branch in Session::Dispatch, because a name without one is handled as "help".
const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"import", kImportHelp, {{"type", true}, {"year", true}, {"period", true}}},
      {"lists", kListsHelp, {}},
      {"schemes",
       kSchemesHelp,
       {{"import-type", true},
        {"scheme-type", true},
        {"file", true},
        {"out", true},
        {"raw", false}}},
      {"call", kCallHelp, {{"args-json", true}, {"no-dsn", false}, {"with-dsn", false}}},
      {"demo-db", kDemoHelp, {{"employees", true}, {"seed", true}, {"path", true}}},
      {"register", kRegisterHelp, {}},
      {"unregister", kRegisterHelp, {}},
      {"dsn", kDsnHelp, {}},
      {"help", kMainHelp, {}},
  };
  return verbs;
}

// Used twice: to step over option values while the verb is still being looked for, and as the
// first part of the specs for the full parse.
const std::vector<OptionSpec>& GlobalOptions() {
  static const std::vector<OptionSpec> specs = {
      {"dsn", true}, {"lang", true}, {"format", true}, {"help", false}};
  return specs;
}

// The match is exact, including case; nullptr means that there is no such verb, and callers turn
// that into a usage error.
const Verb* FindVerb(std::string_view name) {
  for (const auto& v : Verbs()) {
    if (name == v.name) return &v;
  }
  return nullptr;
}

// The allowed characters exclude ";", "=", blanks and braces, so the code can stand unquoted in
// the Language entry of a property string. Length is limited to 1 to 16 characters.
bool IsLanguageCode(std::string_view s) {
  if (s.empty() || s.size() > 16) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The transaction attribute the class declared when it registered; a class that is not in
// the store (a linked-in one) runs without a transaction.
orv::TransactionAttribute AttributeFor(std::string_view prog_id) {
  auto reg = orv::RegistrationStore::Default().FindByProgId(prog_id);
  return orv::ParseTransactionAttribute(reg ? reg->transaction : std::string());
}

// The prefix is compared without regard to case, and something must follow it:
// "orvpains.clsPaInfo" passes, "ORVPAIns." alone does not.
bool IsComponentProgId(std::string_view prog_id) {
  constexpr std::string_view kPrefix = "ORVPAIns.";
  return prog_id.size() > kPrefix.size() &&
         orv::EqualsNoCase(prog_id.substr(0, kPrefix.size()), kPrefix);
}

// Wraps rows made by the host itself, so that they are printed by the same recordset writer, in
// the same formats, as rows from the component.
std::shared_ptr<orv::ado::Recordset> MakeRecordset(std::vector<orv::ado::ColumnInfo> columns,
                                                   std::vector<std::vector<orv::Variant>> rows) {
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load(std::move(columns), std::move(rows));
  return rs;
}

// Serves a single command line: its cached values are not reset, so a second command needs a new
// Session. CollectSecrets has to run before Run, since a usage error can echo a word from the
// first parse on. The two streams are held by reference and must outlive the object.
class Session {
 public:
  Session(std::ostream& out, std::ostream& err, HostOptions options)
      : out_(out), err_(err), options_(std::move(options)) {}

  int Run(const std::vector<std::string>& args);

  // Collects the secrets of every word of the command line (and of the value of an
  // "--option=value" word) and of ORVPAINS_DSN, so that even a usage error that echoes a
  // word never shows a password.
  void CollectSecrets(const std::vector<std::string>& args);
  // `text` without a secret: every word holding one is replaced by its masked form
  // wherever it is echoed whole (so that a password of any length goes), then every
  // secret of three characters or more is replaced wherever it stands.
  std::string Scrub(std::string text) const;
  // Null until the verb has been recognised; the free Run uses it to choose which help to point
  // to.
  const Verb* verb() const { return verb_; }

 private:
  int Dispatch(const Verb& verb);
  int Import();
  int Lists();
  int Schemes();
  int Call();
  int DemoDb();
  int Register(bool on);
  int ShowDsn();

  // The connection property string of this run (resolved once).
  const std::string& Dsn();
  // Creates the object and calls the method inside an object context.
  orv::Variant Invoke(std::string_view prog_id, std::string_view method, orv::CallArgs& args);
  std::string LibraryDir() const {
    return options_.library_dir.empty() ? DefaultLibraryDir() : options_.library_dir;
  }
  void ExpectPositionals(size_t count, const char* what) const;

  std::ostream& out_;
  std::ostream& err_;
  HostOptions options_;
  // Set by Run before Dispatch; the verb methods and Dsn read their options and positionals from
  // it.
  ParsedWords words_;
  OutputFormat format_ = OutputFormat::Table;
  // Empty until Dsn has resolved the string; afterwards it holds the text passed to the component.
  std::optional<std::string> dsn_;
  // Filled in two stages: from the command line and environment at the start, and from the
  // resolved connection string in Dsn.
  std::vector<std::string> secrets_;
  std::vector<std::string> secret_words_;  // command-line words holding a secret
  bool registration_checked_ = false;
  const Verb* verb_ = nullptr;
};

void Session::CollectSecrets(const std::vector<std::string>& args) {
  // A word is kept whole only when a secret was found in it, because Scrub needs the complete word
  // to put its masked form in its place.
  auto collect = [this](const std::string& word) {
    std::vector<std::string> found = DsnSecrets(word);
    if (found.empty()) return;
    secret_words_.push_back(word);
    for (auto& secret : found) secrets_.push_back(std::move(secret));
  };
  for (const auto& a : args) {
    collect(a);
    if (a.starts_with("--")) {
      // In "--dsn=TEXT" the string proper begins after the first "=", and an error may echo either
      // the whole word or only that part. Both are therefore collected, each with its own masked
      // form.
      if (size_t eq = a.find('='); eq != std::string::npos) collect(a.substr(eq + 1));
    }
  }
  // Longest first, so that a word holding a shorter one is masked whole.
  std::sort(secret_words_.begin(), secret_words_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The environment string is not a word of the command line, so only its secrets are kept,
  // without an entry in secret_words_.
  if (const char* env = std::getenv("ORVPAINS_DSN")) {
    for (auto& secret : DsnSecrets(env)) secrets_.push_back(std::move(secret));
  }
}

std::string Session::Scrub(std::string text) const {
  // Whole words must go first: once a single secret inside a word had been replaced, the word
  // would no longer match and its masked form could not be put in.
  for (const auto& word : secret_words_) text = orv::Replace(text, word, MaskDsn(word));
  return ScrubSecrets(std::move(text), secrets_);
}

// Demands exactly `count` positionals and names the first one too many. `what` is used only when
// one is missing, so callers for which that cannot happen pass an empty text.
void Session::ExpectPositionals(size_t count, const char* what) const {
  if (words_.positionals.size() < count) throw UsageError(std::string("missing ") + what);
  if (words_.positionals.size() > count) {
    throw UsageError("unexpected argument \"" + words_.positionals[count] + "\"");
  }
}

int Session::Run(const std::vector<std::string>& args) {
  // The verb is the first word that is neither an option nor an option's value.
  size_t verb_at = args.size();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    // What follows "--" is not searched for a verb, so "orvpains -- lists" ends with "no verb
    // given".
    if (w == "--") break;
    if (w.compare(0, 1, "-") == 0 && w.size() > 1) {
      bool takes_value = false;
      for (const auto& s : GlobalOptions()) {
        // Only a global option written as a separate word takes the next word with it: in "--lang
        // EN lists years" EN is skipped and the verb is "lists". "--lang=EN" does not match and
        // skips nothing. Options of a verb are unknown at this point, so in "--type 1 import" the
        // "1" would be taken for the verb.
        if (w == "--" + s.name) takes_value = s.takes_value;
      }
      if (takes_value) ++i;
      continue;
    }
    verb_at = i;
    break;
  }
  // The remaining words keep their order, so options before and after the verb are parsed
  // together.
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != verb_at) rest.push_back(args[i]);
  }
  if (verb_at == args.size()) {
    // Even without a verb the words are parsed, so that --help works and an unknown option is
    // reported before the absent verb.
    words_ = ParseWords(rest, GlobalOptions());
    if (words_.has("help")) {
      out_ << kMainHelp;
      return kExitOk;
    }
    throw UsageError("no verb given");
  }
  // Stored in the member before the options are parsed, so that an error in them can already point
  // to the help of this verb.
  verb_ = FindVerb(args[verb_at]);
  if (!verb_) throw UsageError("unknown verb \"" + args[verb_at] + "\"");
  std::vector<OptionSpec> specs = GlobalOptions();
  specs.insert(specs.end(), verb_->options.begin(), verb_->options.end());
  words_ = ParseWords(rest, specs);
  // Answered before any option value is checked or any required option asked for, so "import
  // --help" works without --type.
  if (words_.has("help")) {
    out_ << verb_->help;
    return kExitOk;
  }
  // ParseOutputFormat receives format_ as its target; without the option format_ stays at Table.
  if (auto f = words_.get("format"); f && !ParseOutputFormat(*f, format_)) {
    throw UsageError("--format must be table, csv or json");
  }
  // Checked here once for all verbs, because Dsn and DemoDb put the code into a property string
  // without looking at it again.
  if (auto lang = words_.get("lang"); lang && !IsLanguageCode(*lang)) {
    throw UsageError("--lang takes a language code such as CHS, CHT or EN");
  }
  return Dispatch(*verb_);
}

int Session::Dispatch(const Verb& verb) {
  std::string_view name = verb.name;
  if (name == "import") return Import();
  if (name == "lists") return Lists();
  if (name == "schemes") return Schemes();
  if (name == "call") return Call();
  if (name == "demo-db") return DemoDb();
  if (name == "register") return Register(true);
  if (name == "unregister") return Register(false);
  if (name == "dsn") return ShowDsn();
  // help
  if (words_.positionals.empty()) {
    out_ << kMainHelp;
    return kExitOk;
  }
  const Verb* topic = FindVerb(words_.positionals[0]);
  if (!topic) throw UsageError("unknown verb \"" + words_.positionals[0] + "\"");
  out_ << topic->help;
  return kExitOk;
}

// Takes the first source that applies: --dsn, then a non-empty ORVPAINS_DSN, then the demo
// database, which is created when its file is absent. The reference returned points into dsn_ and
// stays good for the life of the session.
const std::string& Session::Dsn() {
  if (dsn_) return *dsn_;
  std::optional<std::string> lang = words_.get("lang");
  std::string dsn;
  if (auto given = words_.get("dsn")) {
    dsn = *given;
  } else if (const char* env = std::getenv("ORVPAINS_DSN"); env && *env) {
    dsn = env;
  } else {
    std::string path = orv::demo::DefaultDemoDatabasePath();
    // With an error code passed in, exists and create_directories report trouble through `ec`
    // instead of throwing a filesystem_error.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      err_ << "orvpains: making the demo database at " << path << " (first use)\n";
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      orv::demo::CreateDemoDatabase(path);
    }
    dsn = orv::demo::SqliteDsn(path, lang ? *lang : "CHS");
    // The demo string already carries the language, so the option is cleared to keep WithLanguage
    // from setting it a second time. For a string from --dsn or the environment it replaces the
    // Language entry; without --lang that string is used unchanged.
    lang.reset();
  }
  if (lang) dsn = WithLanguage(dsn, *lang);
  // Done before the string is handed to any call, so that an error text from the component that
  // quotes it can be scrubbed.
  for (auto& secret : DsnSecrets(dsn)) secrets_.push_back(std::move(secret));
  dsn_ = std::move(dsn);
  return *dsn_;
}

orv::Variant Session::Invoke(std::string_view prog_id, std::string_view method,
                             orv::CallArgs& args) {
  if (!registration_checked_) {
    // Set before the attempt, so that a failing registration is not tried again in the same
    // session.
    registration_checked_ = true;
    EnsureRegistered(LibraryDir(), err_);
  }
  // Registration has to come first, since AttributeFor reads the class's entry from the store. The
  // scope is declared after the object and is therefore destroyed before it: the context covers
  // the call and ends while the object still exists.
  orv::ObjectRef object = orv::CreateObject(prog_id);
  orv::ObjectContextScope scope(AttributeFor(prog_id));
  return object->invoke(method, orv::InvokeKind::Method, args);
}

int Session::Import() {
  ExpectPositionals(0, "");
  auto type = words_.get("type");
  auto year = words_.get("year");
  auto period = words_.get("period");
  // Only the presence of year and period is checked; their texts go to the component as given.
  if (!type || !year || !period) throw UsageError("import needs --type, --year and --period");
  if (*type != "1" && *type != "2" && *type != "3") {
    throw UsageError("--type must be 1, 2 or 3");
  }
  // Dsn is called after the option checks, so a mistyped import does not build the demo database.
  orv::CallArgs args{orv::Variant(Dsn()), orv::Variant(*type), orv::Variant(*year),
                     orv::Variant(*period)};
  orv::Variant result = Invoke(kInfoProgId, "GetImpPaInsDataRS", args);
  // A result that is not an object becomes a null pointer here, and the next test reports its type
  // instead of using it.
  auto dict = orv::As<orv::Dictionary>(result.is_object() ? result.to_object() : nullptr);
  if (!dict) {
    err_ << "orvpains: GetImpPaInsDataRS returned " << orv::TypeName(result)
         << " instead of a Dictionary\n";
    return kExitCallFailed;
  }
  // "ErrMsg" is looked at before "RS", so a reported error wins even when a recordset is present
  // too.
  if (dict->Lookup("ErrMsg")) {
    std::string message = orv::Replace(dict->Value("ErrMsg").to_string(), "\r\n", "\n");
    err_ << "orvpains: " << Scrub(message) << '\n';
    return kExitCallFailed;
  }
  orv::Variant rs = dict->GetValue("RS");
  if (!orv::As<orv::ado::Recordset>(rs.is_object() ? rs.to_object() : nullptr)) {
    err_ << "orvpains: the result holds neither \"RS\" nor \"ErrMsg\"\n";
    return kExitCallFailed;
  }
  WriteValue(out_, rs, format_);
  return kExitOk;
}

int Session::Lists() {
  if (words_.positionals.empty()) throw UsageError("lists needs a list name");
  const std::string& which = words_.positionals[0];
  // The empty text only holds the place of the connection string. Dsn fills it in further down,
  // once the list name has been accepted, so an unknown list does not build the demo database.
  orv::CallArgs args{orv::Variant(std::string())};
  std::string method;
  if (which == "items") {
    // The count includes the list name itself: "items" needs one word more, the other lists none.
    ExpectPositionals(2, "the insurance type name");
    method = "GetInsItemList";
    args.values.emplace_back(words_.positionals[1]);
  } else {
    ExpectPositionals(1, "");
    if (which == "types")
      method = "GetInsTypeList";
    else if (which == "years")
      method = "GetYearList";
    else if (which == "periods")
      method = "GetPeriodList";
    else if (which == "pay-items")
      method = "GetPaDescDataList";
    else
      throw UsageError("unknown list \"" + which + "\" (types, items, years, periods, pay-items)");
  }
  args.values[0] = orv::Variant(Dsn());
  orv::Variant result = Invoke(kInfoProgId, method, args);
  WriteValue(out_, result, format_);
  return kExitOk;
}

int Session::Schemes() {
  if (words_.positionals.empty()) throw UsageError("schemes needs list, show, save or delete");
  const std::string& action = words_.positionals[0];
  auto scheme_type = words_.get("scheme-type");
  // Refuses the options of the other actions.
  auto only = [&](const std::vector<std::string>& allowed) {
    // These are the scheme options that not every action takes; --scheme-type is absent because
    // all actions accept it. A new option of the verb has to be added here to be refused where it
    // does not belong.
    for (const char* o : {"import-type", "file", "out", "raw"}) {
      bool ok = std::find(allowed.begin(), allowed.end(), o) != allowed.end();
      if (!ok && words_.has(o)) {
        throw UsageError("--" + std::string(o) + " does not apply to schemes " + action);
      }
    }
  };
  if (action == "list") {
    ExpectPositionals(1, "");
    only({"import-type"});
    orv::CallArgs args{orv::Variant(Dsn())};
    // Passed by name and only when given, so that otherwise the component's default family
    // applies.
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    if (auto n = words_.get("import-type")) {
      args.named("lngImpDataType", orv::Variant(ParseInt32(*n, "--import-type")));
    }
    std::string names = Invoke(kInfoProgId, "GetInsImpFilterList", args).to_string();
    // The names arrive as one text joined by "||": "A||B" gives the two names A and B.
    std::vector<std::string> pieces = orv::Split(names, "||", -1, orv::CompareMode::Text);
    // JSON output is a plain array of strings, such as ["A", "B"], whereas the other formats get a
    // recordset with the single column Name.
    if (format_ == OutputFormat::Json) {
      std::string s = "[";
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) s += ", ";
        AppendJson(s, orv::Variant(pieces[i]));
      }
      out_ << s << "]\n";
      return kExitOk;
    }
    std::vector<std::vector<orv::Variant>> rows;
    for (auto& p : pieces) rows.push_back({orv::Variant(p)});
    WriteRecordset(out_, *MakeRecordset({{"Name", orv::ado::adVarWChar}}, std::move(rows)),
                   format_);
    return kExitOk;
  }
  if (action == "show") {
    ExpectPositionals(2, "the scheme name");
    only({"out", "raw"});
    if (words_.has("out") && words_.has("raw")) throw UsageError("give --raw or --out, not both");
    orv::CallArgs args{orv::Variant(Dsn()), orv::Variant(words_.positionals[1])};
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    std::string blob = Invoke(kInfoProgId, "GetInsImpFilterDetailSet", args).to_string();
    if (auto file = words_.get("out")) {
      // Binary mode keeps line ends and the characters 0 and 1 as they are; an existing file is
      // emptied first.
      std::ofstream f(*file, std::ios::binary | std::ios::trunc);
      f.write(blob.data(), static_cast<std::streamsize>(blob.size()));
      // Closing before the test writes out the buffered bytes, so a failure at that last moment,
      // such as a full disk, is noticed too.
      f.close();
      if (!f) {
        orv::Raise(orv::err::kDataAccess, "orvpains", "cannot write " + *file);
      }
      err_ << "orvpains: wrote " << blob.size() << " bytes to " << *file << '\n';
      return kExitOk;
    }
    // The stored text is printed as one value here; only table and csv output without --raw go on
    // to split it into rows.
    if (words_.has("raw") || format_ == OutputFormat::Json) {
      WriteValue(out_, orv::Variant(blob), format_);
      return kExitOk;
    }
    std::vector<std::vector<orv::Variant>> rows;
    for (const auto& record : orv::Split(blob, std::string(1, '\x01'))) {
      // The separator is built from a count and a character because the literal "\0" would convert
      // to an empty string. A record of "year", the character 0 and "2026" gives the key year and
      // the value 2026.
      std::vector<std::string> parts = orv::Split(record, std::string(1, '\0'));
      if (parts.size() < 2) {
        // A record without the character 0 is shown whole as the key, with Null as its value,
        // rather than being dropped.
        rows.push_back({orv::Variant(record), orv::Variant::Null()});
      } else {
        rows.push_back({orv::Variant(orv::TrimSpaces(parts[0])), orv::Variant(parts[1])});
      }
    }
    WriteRecordset(out_,
                   *MakeRecordset({{"Key", orv::ado::adVarWChar}, {"Value", orv::ado::adVarWChar}},
                                  std::move(rows)),
                   format_);
    return kExitOk;
  }
  if (action == "save" || action == "delete") {
    ExpectPositionals(2, "the scheme name");
    bool save = action == "save";
    only(save ? std::vector<std::string>{"file"} : std::vector<std::string>{});
    // For delete this keeps its default value and is still passed as the third argument, so both
    // methods are called with the same positional layout.
    orv::Variant data;
    if (save) {
      auto file = words_.get("file");
      if (!file) throw UsageError("schemes save needs --file FILE");
      std::ifstream f(*file, std::ios::binary);
      // A file that cannot be opened counts as a usage error and gives exit code 2, unlike a
      // failed write in "show", which gives 1.
      if (!f) throw UsageError("cannot read " + *file);
      data = orv::Variant(std::string(std::istreambuf_iterator<char>(f), {}));
    }
    const std::string& name = words_.positionals[1];
    orv::CallArgs args{orv::Variant(Dsn()), orv::Variant(name), data};
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    bool ok = Invoke(kUpdateProgId, save ? "SaveInsImpFilterData" : "DelInsImpFilterData", args)
                  .to_bool();
    // csv and json print the Boolean whether it is true or false, so a script always gets a value.
    // The table format prints a sentence, and only on success; a refusal is told on the error
    // stream in every format.
    if (format_ != OutputFormat::Table) {
      WriteValue(out_, orv::Variant(ok), format_);
    } else if (ok) {
      out_ << (save ? "saved scheme " : "deleted scheme ") << VisibleText(name) << '\n';
    }
    if (!ok) {
      err_ << "orvpains: the ledger-setup service did not " << (save ? "save" : "delete")
           << " the scheme " << VisibleText(name) << '\n';
      return kExitCallFailed;
    }
    return kExitOk;
  }
  throw UsageError("unknown schemes action \"" + action + "\" (list, show, save, delete)");
}

int Session::Call() {
  if (words_.positionals.size() < 2) throw UsageError("call needs PROGID and METHOD");
  if (words_.has("no-dsn") && words_.has("with-dsn")) {
    throw UsageError("give --no-dsn or --with-dsn, not both");
  }
  const std::string& prog_id = words_.positionals[0];
  const std::string& method = words_.positionals[1];
  std::vector<std::string> texts(words_.positionals.begin() + 2, words_.positionals.end());
  std::optional<std::string> dsn;
  // --no-dsn always wins over the prefix rule. Without either option ORVPAIns.clsPaInfo gets the
  // string and a class with another prefix does not; --with-dsn adds it for the latter.
  if (!words_.has("no-dsn") && (IsComponentProgId(prog_id) || words_.has("with-dsn"))) {
    dsn = Dsn();
  }
  orv::CallArgs args = BuildCallArgs(texts, words_.get("args-json"), dsn);
  orv::Variant result = Invoke(prog_id, method, args);
  WriteValue(out_, result, format_);
  return kExitOk;
}

int Session::DemoDb() {
  ExpectPositionals(0, "");
  orv::demo::DemoOptions options;
  if (auto n = words_.get("employees")) {
    options.employees = ParseInt32(*n, "--employees");
    if (options.employees < 1) throw UsageError("--employees must be at least 1");
  }
  if (auto n = words_.get("seed")) {
    // The seed is read as a signed number and converted modulo 2^32, so -1 is accepted and becomes
    // 4294967295.
    options.seed = static_cast<uint32_t>(ParseInt32(*n, "--seed"));
  }
  std::string path = words_.get("path").value_or(orv::demo::DefaultDemoDatabasePath());
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name such as "demo.db" has an empty parent, and then there is no directory to
  // make.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  orv::demo::CreateDemoDatabase(path, options);
  out_ << "demo database written to " << path << " (" << options.employees << " employees)\n";
  // The string contains semicolons and braces, so it is printed in single quotes for pasting into
  // a shell. CHS is the same default that Dsn uses for the demo database.
  out_ << "use it with: --dsn '"
       << MaskDsn(orv::demo::SqliteDsn(path, words_.get("lang").value_or("CHS"))) << "'\n";
  return kExitOk;
}

// Does not go through Invoke, so the automatic registration there cannot undo an unregister within
// the same run.
int Session::Register(bool on) {
  ExpectPositionals(0, "");
  std::string dir = LibraryDir();
  std::string store = orv::RegistrationStore::Default().path();
  // Libraries are handled one after another, each with its own line of output. An exception ends
  // the loop, and what was done for earlier libraries stays done.
  for (const auto& lib : ServedLibraries()) {
    std::string path = (std::filesystem::path(dir) / lib.file_name).string();
    if (on) {
      RegisterLibrary(path);
      out_ << "registered " << path << " in " << store << '\n';
    } else {
      UnregisterLibrary(path);
      out_ << "unregistered " << path << " from " << store << '\n';
    }
  }
  return kExitOk;
}

int Session::ShowDsn() {
  ExpectPositionals(0, "");
  // Resolving the string can have the side effect of building the demo database, as for any call.
  out_ << MaskDsn(Dsn()) << '\n';
  return kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const HostOptions& options) {
  Session session(out, err, options);
  session.CollectSecrets(args);
  try {
    return session.Run(args);
  } catch (const UsageError& e) {
    // UsageError derives from std::exception, so its handler has to stand before the general one;
    // otherwise a usage mistake would end with exit code 1 and no hint.
    err << "orvpains: " << session.Scrub(e.what()) << '\n';
    // The hint names the verb when one was recognised; after an unknown verb, or for "help"
    // itself, it points to the main help.
    if (session.verb() && std::string_view(session.verb()->name) != "help") {
      err << "Try 'orvpains " << session.verb()->name << " --help'.\n";
    } else {
      err << "Try 'orvpains --help'.\n";
    }
    return kExitUsage;
  } catch (const orv::ComError& e) {
    // Works on a copy, because source and description are scrubbed one by one before FormatError
    // joins them into the line shown.
    orv::ErrorInfo info = e.info();
    info.source = session.Scrub(info.source);
    info.description = session.Scrub(info.description);
    err << "orvpains: " << orv::FormatError(info) << '\n';
    return kExitCallFailed;
  } catch (const std::exception& e) {
    err << "orvpains: " << session.Scrub(e.what()) << '\n';
    return kExitCallFailed;
  }
}

}  // namespace orvhost
