// The shared core of the command-line host: one Session per command line, the verb table
// every verb family adds its entries to, and the helpers the verbs share (the connection
// property string, creating an object and calling it inside an object context, scrubbing
// secrets from what is echoed).
//
// A new verb is one file host/verbs_<family>.cpp that defines a function returning its
// Verb, and one entry in the table of host/verb_table.cpp.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/demo_data.h"
#include "host/arguments.h"
#include "host/host.h"
#include "host/output.h"
#include "host/registration.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/variant.h"

namespace orv::ado {
class Recordset;
}

namespace orvhost {

constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kInfoProgId = "ORVPAIns.clsPaInfo";
constexpr const char* kUpdateProgId = "ORVPAIns.clsPaUpdate";

class Session;

// One verb of the command line.
struct Verb {
  const char* name;                 // the word that selects it ("import")
  const char* synopsis;             // how the main help lists it ("help VERB"); nullptr: the name
  const char* summary;              // the main help's one-line description
  const char* help;                 // the text of `orvpains VERB --help`
  std::vector<OptionSpec> options;  // the verb's own options, besides the global ones
  // Runs the verb once the words are parsed; returns the exit code. May raise UsageError
  // (exit 2), ComError or any std::exception (exit 1, message on stderr).
  int (*run)(Session& session);
  // The words the first positional argument takes ("list", "show", ...), for the shell
  // completion; empty when it is free (or the verb takes none).
  std::vector<std::string> actions = {};
};

// The options every verb takes (--dsn, --format, ...), before the verb's own.
const std::vector<OptionSpec>& GlobalOptions();

// The options of a verb that calls the component and may send the call to a server
// instead: --server URL, --token-file FILE, --ca-cert FILE.
const std::vector<OptionSpec>& RemoteOptions();

// `specs` followed by RemoteOptions().
std::vector<OptionSpec> WithRemoteOptions(std::vector<OptionSpec> specs);

// Every verb, in the order the main help lists them. Built once; never empty.
const std::vector<Verb>& Verbs();

// The verb named `name` (exact spelling), or nullptr.
const Verb* FindVerb(std::string_view name);

// The text of `orvpains --help`: usage, the verbs of the table, the global options.
std::string MainHelp();

// The text of `orvpains --version`: the host's version, then the component library's
// version and path as found in `library_dir` ("unknown" when it cannot be told).
std::string VersionText(const std::string& library_dir);

class Session;

// Builds the demo database at `path` for the session: a progress line on stderr when it
// is a terminal (and not --quiet), and on SIGINT, SIGTERM or SIGHUP the build stops, its
// files are removed and the process ends by that signal. Raises what the build raises.
void BuildDemoDatabase(Session& s, const std::string& path, const orv::demo::DemoOptions& options);

// The progress line of a demo build: the table and its rows, then the rows `done` of about
// `total` (0: not known) and, after the first two seconds, the time left at the pace so
// far. For the table "indexes", `table_rows` counts the indexes built.
std::string DemoProgressLine(std::string_view table, int64_t table_rows, int64_t done,
                             int64_t total, double elapsed);

class Session {
 public:
  Session(std::ostream& out, std::ostream& err, HostOptions options)
      : out_(out), err_(err), options_(std::move(options)) {}

  // Parses the command line, picks the verb and runs it; returns the exit code. Raises
  // what the verb raises (Run() of host.h turns that into messages and exit codes).
  int Run(const std::vector<std::string>& args);

  // Collects the secrets of every word of the command line (and of the value of an
  // "--option=value" word) and of ORVPAINS_DSN, so that even a usage error that echoes a
  // word never shows a password.
  void CollectSecrets(const std::vector<std::string>& args);
  // `text` without a secret: every word holding one is replaced by its masked form
  // wherever it is echoed whole (so that a password of any length goes), then every
  // secret of three characters or more is replaced wherever it stands.
  std::string Scrub(std::string text) const;
  // The verb being run; nullptr before it is known.
  const Verb* verb() const { return verb_; }

  // --- for the verbs ---
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  // Where notes go (registration done, demo database made, file written): stderr, or
  // nowhere under --quiet. Errors always go to err().
  std::ostream& note();
  bool verbose() const { return verbose_; }
  // Whether long work may show a progress line (not under --quiet).
  bool show_progress() const { return !quiet_; }
  const ParsedWords& words() const { return words_; }
  OutputFormat format() const { return format_; }
  const HostOptions& options() const { return options_; }

  // The connection property string of this run, resolved once: --dsn, else ORVPAINS_DSN,
  // else the embedded demo database (made on first use, with a note on stderr; not with
  // --server, whose machine has no demo database of this host: a usage error then). A
  // string without any "Key=Value" entry is a usage error. The --lang code is set as its
  // Language entry. Its secrets join those scrubbed.
  const std::string& Dsn();
  // Whether the calls of this run go to a server (--server given).
  bool remote() const { return words_.has("server"); }
  // Creates the object by program id and calls the method inside an object context with
  // the class's registered transaction attribute. Registers the served libraries first
  // when the store lacks them. Raises the call's ComError. With --server the call is sent
  // to that server instead and its answer read back into the same values.
  orv::Variant Invoke(std::string_view prog_id, std::string_view method, orv::CallArgs& args);
  // The directory holding the served libraries (HostOptions::library_dir, or the "lib"
  // directory beside the executable's "bin").
  std::string LibraryDir() const;
  // Raises UsageError unless exactly `count` positional words were given ("missing
  // <what>" when fewer, "unexpected argument" naming the first extra word when more).
  void ExpectPositionals(size_t count, const char* what) const;
  // Writes a call result (or a recordset) to out() in the chosen format, as WriteValue
  // (WriteRecordset) does; in JSON, a text that is not valid UTF-8 cannot come out as it
  // is, so then a warning on err() says how many texts were written altered and how.
  void Show(const orv::Variant& value);
  void ShowRecordset(const orv::ado::Recordset& rs);
  // The warning of Show for `count` texts written altered; nothing when `count` is 0.
  void WarnNotUtf8(size_t count);

 private:
  orv::Variant InvokeRemote(std::string_view prog_id, std::string_view method,
                            const orv::CallArgs& args);

  std::ostream& out_;
  std::ostream& err_;
  HostOptions options_;
  ParsedWords words_;
  OutputFormat format_ = OutputFormat::Table;
  std::optional<std::string> dsn_;
  std::vector<std::string> secrets_;
  std::vector<std::string> secret_words_;  // command-line words holding a secret
  bool registration_checked_ = false;
  StoreEntries store_entries_;  // the store file as the registration check read it
  bool quiet_ = false;
  bool verbose_ = false;
  std::ostream nowhere_{nullptr};  // where notes go under --quiet
  const Verb* verb_ = nullptr;
};

}  // namespace orvhost
