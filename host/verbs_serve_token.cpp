// The `serve` verb (the component over HTTPS for remote payroll clients) and the `token`
// verb (the bearer tokens the server accepts).
#include <algorithm>

#include "host/server/network.h"
#include "host/server_config.h"
#include "host/session.h"
#include "platform/data/ado.h"

namespace orvhost {

namespace {

const char kServeHelp[] =
    "Usage: orvpains serve [--config FILE] [--listen ADDRESS:PORT] [--cert FILE --key FILE]\n"
    "                      [--tokens FILE] [--allow CONNECTSTRING]... [--workers N]\n"
    "                      [--max-concurrent-calls N] [--max-body-bytes N]\n"
    "                      [--call-timeout-seconds N] [--access-log FILE]\n"
    "                      [--header-timeout-seconds N] [--body-timeout-seconds N]\n"
    "                      [--idle-timeout-seconds N] [--max-connections N]\n"
    "                      [--max-connections-per-client N] [--static-dir DIR]\n"
    "                      [--insecure-loopback]\n"
    "\n"
    "Serves the component to remote payroll clients over HTTPS (POST /v1/call, GET\n"
    "/v1/health; see host/PROTOCOL.md). Settings come from the JSON file of --config; each\n"
    "flag wins over the file (--allow, repeatable, replaces the file's list).\n"
    "  --listen A:P      address and port (default 127.0.0.1:8443; port 0: any free one)\n"
    "  --cert, --key     the server's certificate and private key (PEM)\n"
    "  --tokens FILE     the token file (see orvpains token)\n"
    "  --allow CS        a data source callers may use: Driver=SQLite3;Database=PATH, or\n"
    "                    Server=HOST;Port=N;Database=NAME for SQL Server. A call whose\n"
    "                    ConnectString names anything else is refused before it runs.\n"
    "  --workers N       threads that run calls (default 8)\n"
    "  --max-concurrent-calls N  calls running or waiting before 503 (default 4 per worker)\n"
    "  --max-body-bytes N        largest request body before 413 (default 1048576)\n"
    "  --call-timeout-seconds N  answer 504 when a call takes longer (default 120)\n"
    "  --access-log FILE         one JSON line per call (default: standard error)\n"
    "  --header-timeout-seconds N  time to send a request's header (default 10)\n"
    "  --body-timeout-seconds N    time to send its body (default 30)\n"
    "  --idle-timeout-seconds N    a kept-alive connection's wait for the next (default 30)\n"
    "  --max-connections N         connections at once (default 4096)\n"
    "  --max-connections-per-client N  from one address (default 64)\n"
    "  --static-dir DIR          files served at / ahead of the console's pages\n"
    "  --insecure-loopback       plain HTTP on 127.0.0.1, for tests only\n"
    "The console in the browser is at / (see orvpains console): a user signs in with a\n"
    "token of the token file and works on the SQLite files that --allow names.\n"
    "SIGTERM or SIGINT stops it: new calls get 503, calls in flight finish and their\n"
    "answers go out whole (for up to the call time-out). SIGHUP reads the token file again.\n";

const char kTokenHelp[] =
    "Usage: orvpains token add NAME --tokens FILE --progid PROGID [--progid PROGID]...\n"
    "       orvpains token list --tokens FILE\n"
    "       orvpains token remove NAME --tokens FILE\n"
    "\n"
    "The bearer tokens of orvpains serve. The file keeps a salted hash of each token, never\n"
    "the token: add prints the new token once, as the last line of its output. Each token\n"
    "may call the program ids given when it was added. A running server sees the changes\n"
    "with its next call.\n";

// Takes no positional words; every setting comes out of LoadServerConfig, which gets the parsed
// words. The value returned by serve becomes the exit code of the verb.
int RunServe(Session& s) {
  s.ExpectPositionals(0, "");
  server::ServerConfig config = server::LoadServerConfig(s.words());
  return server::Network(s.LibraryDir()).serve(config, s.LibraryDir(), s.out(), s.err());
}

// Checks run in a fixed order: an action word, then --tokens, then the action itself. A misspelled
// action without --tokens is therefore reported as a missing token file first.
int RunToken(Session& s) {
  const ParsedWords& words = s.words();
  if (words.positionals.empty()) throw UsageError("token needs add, list or remove");
  const std::string& action = words.positionals[0];
  auto file = words.get("tokens");
  if (!file) throw UsageError("token needs the token file (--tokens FILE)");
  if (action == "add") {
    // The action word counts as a positional too, so `token add NAME` has two, with the name at
    // index 1.
    s.ExpectPositionals(2, "the token's name");
    std::vector<std::string> prog_ids = words.all("progid");
    // At least one program id is required before add_token is called, so a token that may call
    // nothing is refused while the file is still untouched.
    if (prog_ids.empty()) throw UsageError("token add needs --progid PROGID (repeatable)");
    const std::string& name = words.positionals[1];
    std::string token = server::Network(s.LibraryDir()).add_token(*file, name, prog_ids);
    std::string ids;
    // The separator goes in front of each id but the first: ids A and B give "A, B", and a single
    // id gives just "A".
    for (const auto& p : prog_ids) ids += (ids.empty() ? "" : ", ") + p;
    // The token stands alone on the last line, as the help text promises, so that a script can
    // pick it up. Anything printed after it would break that.
    s.out() << "added token " << name << " to " << *file << "; it may call " << ids << ".\n"
            << "Keep the token now: it is shown only this once.\n"
            << token << '\n';
    return kExitOk;
  }
  // `add` has returned by now, so this applies to `list` and `remove`. An unknown action given
  // with --progid also ends here, before the message about the action.
  if (words.has("progid")) throw UsageError("--progid applies to token add only");
  if (action == "list") {
    s.ExpectPositionals(1, "");
    std::vector<server::TokenEntry> entries =
        server::Network(s.LibraryDir()).read_token_file(*file);
    std::vector<std::vector<orv::Variant>> rows;
    for (const auto& e : entries) {
      std::string ids;
      // Joined with a bare comma, so ids A and B fill the one ProgIds cell with "A,B".
      for (const auto& p : e.prog_ids) ids += (ids.empty() ? "" : ",") + p;
      rows.push_back({orv::Variant(e.name), orv::Variant(ids)});
    }
    auto rs = std::make_shared<orv::ado::Recordset>();
    rs->Load({{"Name", orv::ado::adVarWChar}, {"ProgIds", orv::ado::adVarWChar}}, std::move(rows));
    WriteRecordset(s.out(), *rs, s.format());
    return kExitOk;
  }
  if (action == "remove") {
    s.ExpectPositionals(2, "the token's name");
    const std::string& name = words.positionals[1];
    // A false result means that no token had this name. It is reported on the error stream with
    // the failed-call exit code and not as a usage error, because the command line itself was well
    // formed.
    if (!server::Network(s.LibraryDir()).remove_token(*file, name)) {
      s.err() << "orvpains: there is no token named " << name << " in " << *file << '\n';
      return kExitCallFailed;
    }
    s.out() << "removed token " << name << " from " << *file << '\n';
    return kExitOk;
  }
  // Reached only when the action is none of the three, because each branch above returns.
  throw UsageError("unknown token action \"" + action + "\" (add, list, remove)");
}

}  // namespace

Verb ServeVerb() {
  // The option list comes from the server code, next to LoadServerConfig, which reads the same
  // words. A new server setting therefore needs no change in this table.
  return {"serve",
          nullptr,
          "serve the component to remote clients over HTTPS",
          kServeHelp,
          server::ServeOptions(),
          &RunServe};
}

Verb TokenVerb() {
  // `progid` has to stay repeatable because RunToken collects its values with all(); `tokens` is
  // read once with get().
  return {"token",
          "token ACTION",
          "the server's bearer tokens: add, list, remove",
          kTokenHelp,
          {{"tokens", true}, {"progid", true, 0, true}},
          &RunToken};
}

}  // namespace orvhost
