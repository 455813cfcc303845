// The `demo-db` verb: builds the embedded demo database.
#include <filesystem>

#include "db/demo_data.h"
#include "host/dsn.h"
#include "host/session.h"

namespace orvhost {

namespace {

const char kDemoHelp[] =
    "Usage: orvpains demo-db [--employees N] [--seed N] [--path FILE]\n"
    "\n"
    "Builds the embedded demo database (SQLite) at FILE, by default the one the host uses\n"
    "when no connection property string is given, replacing an existing one.\n";

int RunDemoDb(Session& s) {
  const ParsedWords& words = s.words();
  s.ExpectPositionals(0, "");
  orv::demo::DemoOptions options;
  if (auto n = GetBoundedInt(words, "employees", 1, 10000000)) options.employees = *n;
  if (auto n = words.get("seed")) {
    options.seed = static_cast<uint32_t>(ParseInt32(*n, "--seed"));
  }
  std::string path = words.get("path").value_or(orv::demo::DefaultDemoDatabasePath());
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  orv::demo::CreateDemoDatabase(path, options);
  s.out() << "demo database written to " << path << " (" << options.employees << " employees)\n";
  s.out() << "use it with: --dsn '"
          << MaskDsn(orv::demo::SqliteDsn(path, words.get("lang").value_or("CHS"))) << "'\n";
  return kExitOk;
}

}  // namespace

Verb DemoDbVerb() {
  return {"demo-db",
          nullptr,
          "build the embedded demo database",
          kDemoHelp,
          {{"employees", true}, {"seed", true}, {"path", true}},
          &RunDemoDb};
}

}  // namespace orvhost
