// The verb table of the host. A verb family lives in its own file host/verbs_<family>.cpp
// and adds its verbs here: one declaration and one entry each.
#include <array>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>

#include "host/session.h"

namespace orvhost {

// verbs_import_call.cpp
Verb ImportVerb();
Verb CallVerb();
// verbs_lists_schemes.cpp
Verb ListsVerb();
Verb SchemesVerb();
// verbs_demo_db.cpp
Verb DemoDbVerb();
// verbs_register.cpp
Verb RegisterVerb();
Verb UnregisterVerb();
// verbs_dsn.cpp
Verb DsnVerb();
// verbs_sql.cpp
Verb SqlVerb();
// verbs_serve_token.cpp
Verb ServeVerb();
Verb TokenVerb();
// verbs_console.cpp
Verb ConsoleVerb();

namespace {

// Declared ahead because HelpVerb takes its address.
int RunHelp(Session& s);

Verb HelpVerb() {
  // The help text of "help" is the main help; it is filled in by MainHelp().
  return {"help", "help VERB", "the help of one verb (also: orvpains VERB --help)",
          "",     {},          &RunHelp};
}

int RunHelp(Session& s) {
  const auto& words = s.words();
  if (words.positionals.empty()) {
    s.out() << MainHelp();
    return kExitOk;
  }
  const Verb* topic = FindVerb(words.positionals[0]);
  if (!topic) throw UsageError("unknown verb \"" + words.positionals[0] + "\"");
  // The table entry of "help" has an empty help text, so its name is tested and the main help
  // printed in its place.
  s.out() << (std::string_view(topic->name) == "help" ? MainHelp() : std::string(topic->help));
  return kExitOk;
}

const char kMainHelpHead[] =
    "Usage: orvpains [--dsn TEXT] [--lang CODE] [--format table|csv|json] VERB ...\n"
    "\n"
    "Runs calls on the social-insurance import component as the server host does and\n"
    "shows the results.\n"
    "\n"
    "Verbs:\n";

const char kMainHelpTail[] =
    "\n"
    "Options of every verb:\n"
    "  --dsn TEXT      the connection property string (Key=Value; entries). Without it the\n"
    "                  environment variable ORVPAINS_DSN is used, and without that the\n"
    "                  embedded demo database (made on first use).\n"
    "  --lang CODE     the Language entry of the property string (CHS, CHT, EN).\n"
    "  --format F      table (default), csv (RFC 4180) or json.\n"
    "  --password-file FILE\n"
    "                  the database password, on the first line of FILE (mode 0600), for\n"
    "                  a connection string that names a user but no password. Without it\n"
    "                  ~/.config/orvpains/password is read when it exists, and on a\n"
    "                  terminal the host asks.\n"
    "  -x, --expanded  tables with one line per column of each row (for wide rows).\n"
    "                  On a terminal, a table longer or wider than the window is shown\n"
    "                  through the pager of PAGER (default \"less -S\"; empty: none).\n"
    "  -q, --quiet     no notes on stderr (errors are still shown).\n"
    "  --verbose       show on stderr each statement sent and the time taken.\n"
    "  -V, --version   the versions of the host and the component.\n"
    "  -h, --help      this help, or the help of the verb given.\n"
    "\n"
    "Exit codes: 0 success, 1 the call failed (the error is on stderr) or standard output\n"
    "could not be written, 2 usage error.\n"
    "The registration store is ORVPAINS_REGISTRY (default ~/.config/orvpains/registry).\n";

// Builds the text at the first call and keeps it. The loop calls Verbs(), so this must not run
// while that table is being built: re-entering the initialization of a function-local static is
// undefined behaviour. A verb's factory function therefore cannot call MainHelp().
const std::string& MainHelpText() {
  static const std::string text = [] {
    std::ostringstream s;
    s << kMainHelpHead;
    for (const auto& v : Verbs()) {
      std::string shown = v.synopsis ? v.synopsis : v.name;
      s << "  " << shown;
      // Pads the name to 12 columns so that the summaries line up: "help VERB" has 9 characters
      // and gets 3 spaces. A name of 12 or more gets one space, which also keeps the unsigned
      // subtraction from wrapping.
      s << std::string(shown.size() < 12 ? 12 - shown.size() : 1, ' ') << v.summary << '\n';
    }
    s << kMainHelpTail;
    return s.str();
  }();
  return text;
}

}  // namespace

namespace {

// Every verb by its name, in the order the main help lists them. A run builds only the
// verb it names (its option table and texts), not those of every verb.
struct VerbMaker {
  std::string_view name;
  Verb (*make)();
};
constexpr VerbMaker kVerbMakers[] = {
    {"import", &ImportVerb},
    {"lists", &ListsVerb},
    {"schemes", &SchemesVerb},
    {"call", &CallVerb},
    {"demo-db", &DemoDbVerb},
    {"register", &RegisterVerb},
    {"unregister", &UnregisterVerb},
    {"dsn", &DsnVerb},
    {"sql", &SqlVerb},
    {"serve", &ServeVerb},
    {"token", &TokenVerb},
    {"console", &ConsoleVerb},
    {"help", &HelpVerb},
};
constexpr size_t kVerbCount = std::size(kVerbMakers);

}  // namespace

const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = [] {
    std::vector<Verb> all;
    all.reserve(kVerbCount);
    for (const auto& m : kVerbMakers) all.push_back(m.make());
    return all;
  }();
  return verbs;
}

const Verb* FindVerb(std::string_view name) {
  // Built on first use, one slot per verb, never freed (as Verbs() is not).
  static std::mutex mu;
  static std::array<const Verb*, kVerbCount> built{};
  for (size_t i = 0; i < kVerbCount; ++i) {
    if (name != kVerbMakers[i].name) continue;
    std::lock_guard lock(mu);
    if (!built[i]) built[i] = new Verb(kVerbMakers[i].make());
    return built[i];
  }
  return nullptr;
}

std::string MainHelp() { return MainHelpText(); }

}  // namespace orvhost
