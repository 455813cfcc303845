// The `register` and `unregister` verbs: the registration entries of the served libraries.
#include <filesystem>

#include "host/registration.h"
#include "host/session.h"
#include "platform/runtime/registration_store.h"

namespace orvhost {

namespace {

const char kRegisterHelp[] =
    "Usage: orvpains register | unregister\n"
    "\n"
    "Loads libOrvpaIns.so and liborvsuite.so from the lib directory beside the host's bin\n"
    "directory and calls their DllRegisterServer (or DllUnregisterServer), which write\n"
    "(or remove) their entries in the registration store. The host registers them by\n"
    "itself when the store lacks them.\n";

int RunRegistration(Session& s, bool on) {
  s.ExpectPositionals(0, "");
  std::string dir = s.LibraryDir();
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

int RunRegister(Session& s) { return RunRegistration(s, true); }
int RunUnregister(Session& s) { return RunRegistration(s, false); }

}  // namespace

Verb RegisterVerb() {
  return {
      "register",    nullptr, "write the registration entries of the component and suite libraries",
      kRegisterHelp, {},      &RunRegister};
}

Verb UnregisterVerb() {
  return {"unregister", nullptr, "remove those entries", kRegisterHelp, {}, &RunUnregister};
}

}  // namespace orvhost
