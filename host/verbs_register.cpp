// The `register` and `unregister` verbs: the registration entries of the served libraries.
#include <filesystem>

#include "host/registration.h"
#include "host/session.h"
#include "platform/data/ado.h"
#include "platform/runtime/registration_store.h"

namespace orvhost {

namespace {

// Both verbs show this one text, since RegisterVerb and UnregisterVerb each pass it on, although
// --check is declared for `register` alone. The state names and the exit code given here must stay
// in step with StateName and RunCheck.
const char kRegisterHelp[] =
    "Usage: orvpains register [--check] | unregister\n"
    "\n"
    "Loads libOrvpaIns.so and liborvsuite.so from the lib directory beside the host's bin\n"
    "directory and calls their DllRegisterServer (or DllUnregisterServer), which write\n"
    "(or remove) their entries in the registration store. The host registers them by\n"
    "itself when the store lacks them or names another build's libraries.\n"
    "\n"
    "  --check   registers nothing: shows for each program id the library registered, the\n"
    "            store it was found in, and whether it is this host's own (ok, missing,\n"
    "            file gone, other library). Exit code 1 unless every entry is ok.\n"
    "\n"
    "The store is ORVPAINS_REGISTRY when set; otherwise ~/.config/orvpains/registry, over\n"
    "the system store /var/lib/orvpains/registry of an installed package.\n";

// Works through the libraries in the order ServedLibraries gives them. Each line is printed only
// after its call has returned, so when a later library throws, the output shows which ones were
// done; nothing here takes those back.
int RunRegistration(Session& s, bool on) {
  s.ExpectPositionals(0, "");
  std::string dir = s.LibraryDir();
  // The path is used for the messages alone; the calls below are given just the library path.
  std::string store = orv::RegistrationStore::Default().path();
  for (const auto& lib : ServedLibraries()) {
    std::string path = (std::filesystem::path(dir) / lib.file_name).string();
    if (on) {
      RegisterLibrary(path);
      s.out() << "registered " << path << " in " << store << '\n';
    } else {
      UnregisterLibrary(path);
      s.out() << "unregistered " << path << " from " << store << '\n';
    }
  }
  return kExitOk;
}

const char* StateName(RegistrationCheck::State state) {
  switch (state) {
    case RegistrationCheck::State::Ok:
      return "ok";
    case RegistrationCheck::State::Missing:
      return "missing";
    case RegistrationCheck::State::FileGone:
      return "file gone";
    case RegistrationCheck::State::OtherLibrary:
      return "other library";
  }
  // Reached only for a value outside the four listed states.
  return "";
}

int RunCheck(Session& s) {
  s.ExpectPositionals(0, "");
  std::vector<RegistrationCheck> checks = CheckRegistration(s.LibraryDir());
  std::vector<std::vector<orv::Variant>> rows;
  bool all_ok = true;
  for (const auto& c : checks) {
    // One entry that is not ok turns this false for good, but the loop goes on so that the table
    // still shows the remaining entries.
    all_ok = all_ok && c.state == RegistrationCheck::State::Ok;
    // An empty path or store becomes a Null cell instead of an empty text.
    auto text_or_null = [](const std::string& t) {
      return t.empty() ? orv::Variant::Null() : orv::Variant(t);
    };
    // The cells must keep the order of the columns loaded below: ProgID, State, Registered, Store,
    // ThisHost.
    rows.push_back({orv::Variant(c.prog_id), orv::Variant(std::string(StateName(c.state))),
                    text_or_null(c.registered), text_or_null(c.store), orv::Variant(c.expected)});
  }
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load({{"ProgID", orv::ado::adVarWChar},
            {"State", orv::ado::adVarWChar},
            {"Registered", orv::ado::adVarWChar},
            {"Store", orv::ado::adVarWChar},
            {"ThisHost", orv::ado::adVarWChar}},
           std::move(rows));
  WriteRecordset(s.out(), *rs, s.format());
  // The table is already written at this point, so a failed check still shows its rows, and a
  // script can rely on the exit code alone.
  return all_ok ? kExitOk : kExitCallFailed;
}

int RunRegister(Session& s) {
  if (s.words().has("check")) return RunCheck(s);
  return RunRegistration(s, true);
}
int RunUnregister(Session& s) { return RunRegistration(s, false); }

}  // namespace

Verb RegisterVerb() {
  // `check` is a plain switch: RunRegister only asks whether it is present and then never reaches
  // RegisterLibrary.
  return {"register",
          nullptr,
          "write the registration entries of the component and suite libraries",
          kRegisterHelp,
          {{"check", false}},
          &RunRegister};
}

Verb UnregisterVerb() {
  return {"unregister", nullptr, "remove those entries", kRegisterHelp, {}, &RunUnregister};
}

}  // namespace orvhost
