/*
 * Carries one command line from its words to an exit code. The free Run builds a Session, has it
 * collect the secrets of the words first, then lets Session::Run find the verb, parse the options
 * and start the verb; whatever is raised ends up there as a scrubbed message and an exit code. A
 * verb typically asks Dsn for the connection property string, passes it to a component method
 * through Invoke, here or on a server, and hands the result to Show. These steps share the parsed
 * words, which must be set before Dsn, Invoke or Show is used, and the list of secrets, which
 * grows when Dsn resolves the string.
 */
#include "host/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "db/demo_data.h"
#include "host/dsn.h"
#include "host/password.h"
#include "host/registration.h"
#include "host/server/network.h"
#include "platform/data/ado.h"
#include "platform/data/connect_string.h"
#include "platform/data/statement_trace.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost {

namespace {

// "12.3 ms" below a second, "1.23 s" above.
std::string FormatSeconds(double seconds) {
  char buf[32];
  // The unit is chosen before rounding, so 0.99996 s still takes this branch and prints as "1000.0
  // ms", while exactly 1.0 prints as "1.00 s".
  if (seconds < 1.0) {
    std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1000.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  }
  return buf;
}

// The language codes of the component's messages (compared without regard to case).
bool IsLanguageCode(std::string_view s) {
  // Only the check ignores case: Dsn later passes the code on in the spelling the user typed.
  return orv::EqualsNoCase(s, "CHS") || orv::EqualsNoCase(s, "CHT") || orv::EqualsNoCase(s, "EN");
}

// The transaction attribute the class declared when it registered; a class that is not in
// the store (a linked-in one) runs without a transaction. `read` holds the store file's
// entries when the registration check has just read them: a class found there is not
// looked up again.
orv::TransactionAttribute AttributeFor(std::string_view prog_id, const StoreEntries& read) {
  // Entries that were not read validly are ignored, and a class missing from valid ones is still
  // looked up in the store below.
  if (read.valid) {
    for (const auto& e : read.entries)
      if (orv::EqualsNoCase(e.prog_id, prog_id))
        return orv::ParseTransactionAttribute(e.transaction);
  }
  // A class that is not found gives an empty attribute text, which goes through the same parser as
  // a registered one.
  auto reg = orv::RegistrationStore::Default().FindByProgId(prog_id);
  return orv::ParseTransactionAttribute(reg ? reg->transaction : std::string());
}

}  // namespace

const std::vector<OptionSpec>& GlobalOptions() {
  // Built on the first call and then shared by reference; Session::Run copies the list before it
  // appends a verb's own options.
  static const std::vector<OptionSpec> specs = {{"dsn", true, 0, false, "TEXT"},
                                                {"lang", true, 0, false, "CHS|CHT|EN"},
                                                {"format", true, 0, false, "table|csv|json"},
                                                {"help", false, 'h'},
                                                {"version", false, 'V'},
                                                {"quiet", false, 'q'},
                                                {"verbose", false},
                                                {"password-file", true, 0, false, "FILE"},
                                                {"expanded", false, 'x'}};
  return specs;
}

const std::vector<OptionSpec>& RemoteOptions() {
  static const std::vector<OptionSpec> specs = {{"server", true, 0, false, "URL"},
                                                {"token-file", true, 0, false, "FILE"},
                                                {"ca-cert", true, 0, false, "FILE"}};
  return specs;
}

// `specs` is taken by value, so the caller's list stays as it was. Both iterators come from the
// one static list behind RemoteOptions, as insert needs a single range.
std::vector<OptionSpec> WithRemoteOptions(std::vector<OptionSpec> specs) {
  specs.insert(specs.end(), RemoteOptions().begin(), RemoteOptions().end());
  return specs;
}

// Has to run before Run, because parsing itself can raise an error that quotes a word. It works on
// the raw words and needs no knowledge of the options.
void Session::CollectSecrets(const std::vector<std::string>& args) {
  auto collect = [this](const std::string& word) {
    std::vector<std::string> found = DsnSecrets(word);
    if (found.empty()) return;
    // The word is kept whole besides its secrets, since Scrub replaces the whole word by its
    // masked form and so also covers a password too short to be searched for alone.
    secret_words_.push_back(word);
    for (auto& secret : found) secrets_.push_back(std::move(secret));
  };
  for (const auto& a : args) {
    collect(a);
    // A message may quote the value without its option, so for "--dsn=TEXT" both the full word and
    // TEXT are collected.
    if (a.starts_with("--")) {
      if (size_t eq = a.find('='); eq != std::string::npos) collect(a.substr(eq + 1));
    }
  }
  // Longest first, so that a word holding a shorter one is masked whole.
  std::sort(secret_words_.begin(), secret_words_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The environment string is not a word of the command line, so only its secrets are kept,
  // without a whole-word mask.
  if (const char* env = std::getenv("ORVPAINS_DSN")) {
    for (auto& secret : DsnSecrets(env)) secrets_.push_back(std::move(secret));
  }
}

std::string Session::Scrub(std::string text) const {
  // Whole words go first: replacing single secrets earlier would change the text so that a word no
  // longer matched, and a two-character password in it would stay visible.
  for (const auto& word : secret_words_) text = orv::Replace(text, word, MaskDsn(word));
  return ScrubSecrets(std::move(text), secrets_);
}

// Run has already taken the verb out of the words, so `count` covers only what follows it. With a
// count of 1 and the words "a b", positionals[1] is "b", the one reported.
void Session::ExpectPositionals(size_t count, const char* what) const {
  if (words_.positionals.size() < count) throw UsageError(std::string("missing ") + what);
  if (words_.positionals.size() > count) {
    throw UsageError("unexpected argument \"" + words_.positionals[count] + "\"");
  }
}

std::string Session::LibraryDir() const {
  return options_.library_dir.empty() ? DefaultLibraryDir() : options_.library_dir;
}

// The verb decides which options are legal, so it is searched for before anything is parsed, with
// the global options as the only guide.
int Session::Run(const std::vector<std::string>& args) {
  // The verb is the first word that is neither an option nor an option's value.
  size_t verb_at = args.size();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    // Words after "--" are not searched, so a verb has to stand before it.
    if (w == "--") break;
    // A lone "-" is not an option here and would be taken as the verb.
    if (w.compare(0, 1, "-") == 0 && w.size() > 1) {
      bool takes_value = false;
      // For "--dsn TEXT import" the value is skipped and index 2 becomes the verb. "--dsn=TEXT"
      // does not equal "--dsn", so no further word is skipped. Only global options are known at
      // this point: a verb's own option with a separate value, such as --server URL, belongs after
      // the verb.
      for (const auto& s : GlobalOptions()) {
        if (w == "--" + s.name) takes_value = s.takes_value;
      }
      if (takes_value) ++i;
      continue;
    }
    verb_at = i;
    break;
  }
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != verb_at) rest.push_back(args[i]);
  }
  // Without a verb only --help and --version lead to success, and --help wins when both are given.
  if (verb_at == args.size()) {
    words_ = ParseWords(rest, GlobalOptions());
    if (words_.has("help")) {
      out_ << MainHelp();
      return kExitOk;
    }
    if (words_.has("version")) {
      out_ << VersionText(LibraryDir());
      return kExitOk;
    }
    throw UsageError("no verb given");
  }
  // Stored before the options are parsed, so that the handler in the free Run can point to this
  // verb's help when parsing fails.
  verb_ = FindVerb(args[verb_at]);
  if (!verb_) throw UsageError("unknown verb \"" + args[verb_at] + "\"");
  std::vector<OptionSpec> specs = GlobalOptions();
  specs.insert(specs.end(), verb_->options.begin(), verb_->options.end());
  words_ = ParseWords(rest, specs);
  // Help and version are answered before the options are checked against each other, so they work
  // even beside a wrong --format or a --server without its token file.
  if (words_.has("help")) {
    // A verb whose help text is empty shows the main help instead.
    out_ << (*verb_->help ? std::string(verb_->help) : MainHelp());
    return kExitOk;
  }
  if (words_.has("version")) {
    out_ << VersionText(LibraryDir());
    return kExitOk;
  }
  quiet_ = words_.has("quiet");
  verbose_ = words_.has("verbose");
  if (quiet_ && verbose_) throw UsageError("give --quiet or --verbose, not both");
  // ParseOutputFormat stores the format as it checks it; without the option format_ keeps its
  // default, the table.
  if (auto f = words_.get("format"); f && !ParseOutputFormat(*f, format_)) {
    throw UsageError("--format must be table, csv or json");
  }
  if (auto lang = words_.get("lang"); lang && !IsLanguageCode(*lang)) {
    throw UsageError("--lang takes CHS, CHT or EN, not \"" + *lang + "\"");
  }
  // The remote options are checked as a set here, before the verb runs, so InvokeRemote can count
  // on a token file being named.
  if (words_.has("server") && !words_.has("token-file")) {
    throw UsageError("--server needs --token-file FILE (the bearer token on its first line)");
  }
  for (const char* o : {"token-file", "ca-cert"}) {
    if (words_.has(o) && !words_.has("server")) {
      throw UsageError("--" + std::string(o) + " applies with --server only");
    }
  }
  return verb_->run(*this);
}

const std::string& Session::Dsn() {
  // dsn_ is set only as the last step below, so a call that raised leaves nothing behind and the
  // next one starts afresh.
  if (dsn_) return *dsn_;
  std::optional<std::string> lang = words_.get("lang");
  std::string dsn;
  // An "=" alone is not enough: at least one entry must have a key that is not blank after
  // trimming.
  auto check_entries = [](const std::string& text, const char* where) {
    bool entry = text.find('=') != std::string::npos;
    if (entry) {
      entry = false;
      for (const auto& e : ParseDsnEntries(text)) entry = entry || !orv::TrimSpaces(e.key).empty();
    }
    if (!entry) {
      throw UsageError(std::string(where) +
                       " holds no Key=Value entry; it is a connection property string such as "
                       "'ConnectString={Driver=SQLite3;Database=FILE};DBMS Name=SQLite;"
                       "Language=CHS;' (orvpains dsn shows the one in use)");
    }
  };
  if (auto given = words_.get("dsn")) {
    dsn = *given;
    check_entries(dsn, "--dsn");
  } else if (const char* env = std::getenv("ORVPAINS_DSN"); env && *env) {
    // An empty ORVPAINS_DSN never gets here; it counts as not set, whereas an empty --dsn is
    // refused.
    dsn = env;
    check_entries(dsn, "ORVPAINS_DSN");
  } else if (remote()) {
    throw UsageError(
        "--server needs the connection property string (--dsn or ORVPAINS_DSN) of a database "
        "the server allows; the demo database of this machine is not the server's");
  } else {
    std::string path = orv::demo::DefaultDemoDatabasePath();
    std::error_code ec;
    // With an error code the check does not throw: a path that cannot be examined counts as absent
    // and leads to a build.
    if (!std::filesystem::exists(path, ec)) {
      note() << "orvpains: making the demo database at " << path << " (first use)\n";
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      // A bare file name has an empty parent, for which there is no directory to make.
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      BuildDemoDatabase(*this, path, orv::demo::DemoOptions{});
    }
    dsn = orv::demo::SqliteDsn(path, lang ? *lang : "CHS");
    // The demo string already carries the language, so it is cleared to keep the step below from
    // setting it again.
    lang.reset();
  }
  // A SQLite database the caller names must exist here (a server checks its own).
  if (!words_.has("server") && (words_.get("dsn") || std::getenv("ORVPAINS_DSN"))) {
    if (auto missing = MissingSqliteDatabase(dsn)) {
      throw std::runtime_error(orv::ado::connstr::MissingDatabaseText(*missing));
    }
  }
  if (lang) dsn = WithLanguage(dsn, *lang);
  PasswordChoice chosen = SupplyPassword(dsn, words_.get("password-file"), note());
  // The chosen password joins the secrets before the verbose line or any later message can be
  // written.
  if (!chosen.password.empty()) secrets_.push_back(chosen.password);
  dsn = std::move(chosen.dsn);
  for (auto& secret : DsnSecrets(dsn)) secrets_.push_back(std::move(secret));
  if (verbose_) err_ << "orvpains: connection property string: " << MaskDsn(dsn) << '\n';
  dsn_ = std::move(dsn);
  return *dsn_;
}

orv::Variant Session::Invoke(std::string_view prog_id, std::string_view method,
                             orv::CallArgs& args) {
  if (remote()) return InvokeRemote(prog_id, method, args);
  if (!registration_checked_) {
    // Set before the attempt, so registration is tried once per session even when it raises. The
    // entries it reads are kept for AttributeFor.
    registration_checked_ = true;
    EnsureRegistered(LibraryDir(), note(), err_, &store_entries_);
  }
  if (!verbose_) {
    // The object is created before the context scope and so outlives it. When invoke raises,
    // Complete is skipped and the scope ends uncompleted.
    orv::ObjectRef object = orv::CreateObject(prog_id);
    orv::ObjectContextScope scope(AttributeFor(prog_id, store_entries_));
    orv::Variant result = object->invoke(method, orv::InvokeKind::Method, args);
    scope.Complete();  // a failed commit fails the call
    return result;
  }
  // Verbose: every statement sent, and the time of each and of the whole call.
  err_ << "orvpains: calling " << prog_id << "." << method << '\n';
  // The observer captures this session, so it must not stay installed after the call.
  orv::ado::SetStatementObserver([this](std::string_view sql, double seconds, bool ok) {
    // SQL text can hold secrets, so it is scrubbed like any message; CR LF pairs become plain line
    // ends first.
    err_ << "orvpains: statement (" << (ok ? "" : "failed after ") << FormatSeconds(seconds)
         << "): " << Scrub(orv::Replace(std::string(sql), "\r\n", "\n")) << '\n';
  });
  // Declared before the object and the scope, so it is destroyed after them: the observer is still
  // installed while the scope ends, and it is removed even when the call raises.
  struct Reset {
    ~Reset() { orv::ado::SetStatementObserver(nullptr); }
  } reset;
  // The measured time covers creating the object, the call and the commit in Complete.
  auto start = std::chrono::steady_clock::now();
  orv::ObjectRef object = orv::CreateObject(prog_id);
  orv::ObjectContextScope scope(AttributeFor(prog_id, store_entries_));
  orv::Variant result = object->invoke(method, orv::InvokeKind::Method, args);
  scope.Complete();
  err_ << "orvpains: " << method << " took "
       << FormatSeconds(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())
       << '\n';
  return result;
}

orv::Variant Session::InvokeRemote(std::string_view prog_id, std::string_view method,
                                   const orv::CallArgs& args) {
  // Invoke comes here only when --server was given, so its value can be read without a check.
  server::RemoteOptions remote{*words_.get("server"), words_.get("token-file").value_or(""),
                               words_.get("ca-cert").value_or("")};
  if (verbose_)
    err_ << "orvpains: calling " << prog_id << "." << method << " on " << remote.url << '\n';
  auto start = std::chrono::steady_clock::now();
  // Filled by the remote call with the number of texts altered on the way; the warning below goes
  // to err_, so --quiet does not hide it.
  size_t altered = 0;
  orv::Variant result =
      server::Network(LibraryDir())
          .remote_call(remote, std::string(prog_id), std::string(method), args, &altered);
  if (verbose_) {
    err_ << "orvpains: " << method << " took "
         << FormatSeconds(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())
         << " (on the server, with the way there and back)\n";
  }
  if (altered) {
    err_ << "orvpains: warning: the server sent " << altered << (altered == 1 ? " text" : " texts")
         << " altered, since they were not valid UTF-8\n";
  }
  return result;
}

// nowhere_ has no buffer behind it, so what is written to it is dropped and callers need not test
// for --quiet.
std::ostream& Session::note() { return quiet_ ? nowhere_ : err_; }

std::string VersionText(const std::string& library_dir) {
  std::string text = "orvpains " ORV_VERSION "\n";
  std::error_code ec;
  std::filesystem::path lib = std::filesystem::path(library_dir) / "libOrvpaIns.so";
  // Resolving the symbolic links yields the real file, whose name carries the version: a link to
  // libOrvpaIns.so.N gives N. A real name without that stem leaves "unknown" but still shows the
  // path.
  std::filesystem::path real = std::filesystem::canonical(lib, ec);
  std::string version = "unknown";
  if (!ec) {
    std::string name = real.filename().string();
    constexpr std::string_view kStem = "libOrvpaIns.so.";
    if (name.starts_with(kStem)) version = name.substr(kStem.size());
    text += "libOrvpaIns " + version + " (" + real.string() + ")\n";
  } else {
    text += "libOrvpaIns unknown (" + lib.string() + " not found)\n";
  }
  return text;
}

// Tables go through the pager on a terminal (see Pager); -x lays rows out one column per line.
void Session::Show(const orv::Variant& value) {
  // In CSV a Dictionary that holds one recordset and nothing else (the import's "RS") is
  // that recordset's records, not one cell of JSON.
  if (format_ == OutputFormat::Csv && value.is_object()) {
    // Keys are counted from 1 here, so KeyAt(1) is the only one. A dictionary whose single value
    // is no recordset is written the ordinary way below.
    if (auto dict = orv::As<orv::Dictionary>(value.to_object()); dict && dict->Count() == 1) {
      orv::Variant only = dict->Value(dict->KeyAt(1));
      auto rs = orv::As<orv::ado::Recordset>(only.is_object() ? only.to_object() : nullptr);
      if (rs) {
        ShowRecordset(*rs);
        return;
      }
    }
  }
  size_t not_utf8 = 0;
  Pager pager(out_, format_ == OutputFormat::Table);
  WriteValue(pager.stream(), value, format_, &not_utf8, {words_.has("expanded")});
  // The output is finished before the warning, so that the warning follows the data instead of
  // landing in the middle of it.
  pager.Finish();
  WarnNotUtf8(not_utf8);
}

void Session::ShowRecordset(const orv::ado::Recordset& rs) {
  size_t not_utf8 = 0;
  Pager pager(out_, format_ == OutputFormat::Table);
  WriteRecordset(pager.stream(), rs, format_, &not_utf8, {words_.has("expanded")});
  pager.Finish();
  WarnNotUtf8(not_utf8);
}

void Session::WarnNotUtf8(size_t count) {
  if (count == 0) return;
  err_ << "orvpains: warning: " << count << (count == 1 ? " text was" : " texts were")
       << " not valid UTF-8 and came out altered: each such text is written in ASCII\n"
          "escapes, every byte of it outside a valid character as \\u00XX of its value (read\n"
          "back as the Latin-1 character of that value)\n";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const HostOptions& options) {
  Session session(out, err, options);
  // Comes before the try block's work, since each handler below relies on Scrub knowing the
  // secrets.
  session.CollectSecrets(args);
  try {
    return session.Run(args);
  } catch (const UsageError& e) {
    err << "orvpains: " << session.Scrub(e.what()) << '\n';
    // The help verb, like a line without a known verb, is pointed to the main help.
    if (session.verb() && std::string_view(session.verb()->name) != "help") {
      err << "Try 'orvpains " << session.verb()->name << " --help'.\n";
    } else {
      err << "Try 'orvpains --help'.\n";
    }
    return kExitUsage;
  } catch (const orv::ComError& e) {
    // A copy is scrubbed field by field before formatting; the rest of the error information stays
    // unchanged.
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
