// The `dsn` verb: the connection property string in use, passwords masked.
#include "host/dsn.h"
#include "host/session.h"

namespace orvhost {

namespace {

const char kDsnHelp[] =
    "Usage: orvpains dsn [--dsn TEXT] [--lang CODE]\n"
    "\n"
    "Prints the connection property string the host would pass, passwords masked.\n";

int RunDsn(Session& s) {
  s.ExpectPositionals(0, "");
  s.out() << MaskDsn(s.Dsn()) << '\n';
  return kExitOk;
}

}  // namespace

Verb DsnVerb() {
  return {"dsn",    nullptr, "show the connection property string in use (passwords masked)",
          kDsnHelp, {},      &RunDsn};
}

}  // namespace orvhost
