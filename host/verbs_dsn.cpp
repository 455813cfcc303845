// The `dsn` verb: the connection property string in use, passwords masked.
#include "host/dsn.h"
#include "host/session.h"

namespace orvhost {

namespace {

const char kDsnHelp[] =
    "Usage: orvpains dsn [--dsn TEXT] [--lang CODE]\n"
    "\n"
    "Prints the connection property string the host would pass, passwords masked. With\n"
    "--format json: a JSON text; with --format csv: one CSV field. A --dsn text without\n"
    "any Key=Value entry is a usage error.\n";

int RunDsn(Session& s) {
  s.ExpectPositionals(0, "");
  // Masked once, ahead of the choice of format, so that none of the three outputs is made from the
  // unmasked string.
  const std::string masked = MaskDsn(s.Dsn());
  if (s.format() == OutputFormat::Json) {
    std::string json;
    AppendJson(json, orv::Variant(masked));
    s.out() << json << '\n';
  } else if (s.format() == OutputFormat::Csv) {
    // Ends in CR LF, the record end of RFC 4180, unlike the other two formats.
    s.out() << CsvField(masked) << "\r\n";
  } else {
    s.out() << masked << '\n';
  }
  return kExitOk;
}

}  // namespace

// Declares no options of its own; --dsn, --lang and --format belong to every verb.
Verb DsnVerb() {
  return {"dsn",    nullptr, "show the connection property string in use (passwords masked)",
          kDsnHelp, {},      &RunDsn};
}

}  // namespace orvhost
