/*
 * Builds the server's settings from the defaults, then an optional JSON file, then the
 * command-line flags, so that a flag overrides the file. Both sources end in Apply, which converts
 * and range-checks one value by its setting's name. Rules that involve several settings, such as a
 * certificate unless plain HTTP is chosen, are checked in LoadServerConfig once everything is in.
 * Errors from the file reader, the JSON parser and the data source parser are turned into
 * UsageError, so a caller has one type to handle for bad settings.
 */
#include "host/server_config.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "host/bounded_file.h"
#include "host/json.h"
#include "platform/runtime/error.h"

namespace orvhost::server {

namespace {

void ParseListen(const std::string& text, ServerConfig& c) {
  // The last colon separates the port, since an IPv6 address holds colons itself: "[::1]:8443"
  // gives the host "::1" and the port 8443.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw UsageError("--listen takes ADDRESS:PORT, such as 127.0.0.1:8443");
  }
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  int port = -1;
  std::string_view p = std::string_view(text).substr(colon + 1);
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
  // from_chars stops at the first character that is no digit, so `end` must be the end of the
  // text, or "80x" would pass as 80. Port 0 is accepted.
  if (p.empty() || ec != std::errc() || end != p.data() + p.size() || port < 0 || port > 65535) {
    throw UsageError("the port of --listen must be a number from 0 to 65535");
  }
  // Set only after both parts have passed, so a refused text leaves the earlier address and port
  // together.
  c.host = host;
  c.port = port;
}

// Both limits are included: with 1 to 256, "256" passes and "257" is refused. Text after the
// number, as in "4x", fails the `end` check, and a number too large for int is reported through
// `ec`.
int PositiveNumber(const std::string& text, const char* what, int min, int max) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max));
  }
  return v;
}

void AddAllowed(const std::string& text, ServerConfig& c) {
  try {
    // Adds to the list, so each further source widens what is allowed; LoadServerConfig does the
    // clearing when flags are to replace the file's sources.
    c.allowed.push_back(ParseDataSourceRule(text));
  } catch (const orv::ComError& e) {
    throw UsageError(e.info().description);
  }
}

// One setting by its name, as the file and the flags both give it.
void Apply(const std::string& name, const std::string& value, ServerConfig& c) {
  // A name that matches no branch is ignored without an error, so callers pass known names only. A
  // new setting needs a branch here, an entry in ServeOptions and, to be accepted from the file,
  // its name in ApplyConfigText.
  if (name == "listen") {
    ParseListen(value, c);
  } else if (name == "cert") {
    c.cert_file = value;
  } else if (name == "key") {
    c.key_file = value;
  } else if (name == "tokens") {
    c.tokens_file = value;
  } else if (name == "allow") {
    AddAllowed(value, c);
  } else if (name == "workers") {
    c.workers = PositiveNumber(value, "workers", 1, 256);
  } else if (name == "max-concurrent-calls") {
    c.max_concurrent_calls = PositiveNumber(value, "max-concurrent-calls", 1, 65536);
  } else if (name == "max-body-bytes") {
    // The upper limit, 2^30, still fits an int, so the value can be parsed as one before it is
    // widened.
    c.max_body_bytes = static_cast<size_t>(PositiveNumber(value, "max-body-bytes", 64, 1 << 30));
  } else if (name == "call-timeout-seconds") {
    c.call_timeout_seconds = PositiveNumber(value, "call-timeout-seconds", 1, 86400);
  } else if (name == "header-timeout-seconds") {
    c.header_timeout_seconds = PositiveNumber(value, "header-timeout-seconds", 1, 3600);
  } else if (name == "body-timeout-seconds") {
    c.body_timeout_seconds = PositiveNumber(value, "body-timeout-seconds", 1, 3600);
  } else if (name == "idle-timeout-seconds") {
    c.idle_timeout_seconds = PositiveNumber(value, "idle-timeout-seconds", 1, 3600);
  } else if (name == "max-connections") {
    c.max_connections = PositiveNumber(value, "max-connections", 1, 1000000);
  } else if (name == "max-connections-per-client") {
    c.max_connections_per_client = PositiveNumber(value, "max-connections-per-client", 1, 1000000);
  } else if (name == "access-log") {
    c.access_log = value;
  } else if (name == "static-dir") {
    c.static_dir = value;
  }
}

void ApplyFile(const std::string& file, ServerConfig& c) {
  std::string text;
  try {
    text = ReadBoundedFile(file, kConfigFileLimit, "the configuration file");
  } catch (const FileError& e) {
    throw UsageError(e.what());
  }
  ApplyConfigText(text, file, c);
}

}  // namespace

// Changes only the settings the text names; the others keep what `out` held. Sources under "allow"
// are added to those already there. `file` serves the messages alone, nothing is opened here.
void ApplyConfigText(std::string_view text, const std::string& file, ServerConfig& out) {
  // The settings go to a copy, so that a refused file changes nothing.
  ServerConfig c = out;
  JsonValue doc;
  try {
    doc = ParseJson(text);
  } catch (const JsonError& e) {
    throw UsageError("the configuration file " + file + " is not valid JSON: " + e.what());
  }
  if (doc.kind != JsonValue::Kind::Object) {
    throw UsageError("the configuration file " + file + " must hold one JSON object");
  }
  for (const JsonMember& member : doc.members) {
    // Named, not bound: a lambda below uses the name.
    const std::string& key = member.first;
    const JsonValue& value = member.second;
    // Underscores count as hyphens, so "max_body_bytes" and "max-body-bytes" are the same setting.
    // Messages show `key`, the spelling used in the file.
    std::string name = key;
    for (char& ch : name) {
      if (ch == '_') ch = '-';
    }
    // A number is passed on as its text, so 8 and "8" take the same path through Apply and meet
    // the same range check.
    auto text_of = [&](const JsonValue& v) -> std::string {
      if (v.kind != JsonValue::Kind::String && v.kind != JsonValue::Kind::Number) {
        throw UsageError("the configuration file " + file + ": \"" + key +
                         "\" must be a string or number");
      }
      // A file name or address cut short at a character 0 would name another one.
      if (v.text.find('\0') != std::string::npos) {
        throw UsageError("the configuration file " + file + ": \"" + key +
                         "\" holds the character 0 (\\u0000)");
      }
      return v.text;
    };
    if (name == "allow") {
      // A single string is refused even for one source. An empty array is accepted here and adds
      // nothing; LoadServerConfig refuses if no source is left in the end.
      if (value.kind != JsonValue::Kind::Array) {
        throw UsageError("the configuration file " + file + ": \"allow\" must be an array");
      }
      for (const auto& item : value.items) Apply(name, text_of(item), c);
    } else if (name == "insecure-loopback") {
      if (value.kind != JsonValue::Kind::Bool) {
        throw UsageError("the configuration file " + file + ": \"" + key +
                         "\" must be true or false");
      }
      // The file may say false, whereas the flag can only switch this on.
      c.insecure_loopback = value.boolean;
    } else if (name == "listen" || name == "cert" || name == "key" || name == "tokens" ||
               name == "workers" || name == "max-concurrent-calls" || name == "max-body-bytes" ||
               name == "call-timeout-seconds" || name == "access-log" ||
               name == "header-timeout-seconds" || name == "body-timeout-seconds" ||
               name == "idle-timeout-seconds" || name == "max-connections" ||
               name == "max-connections-per-client" || name == "static-dir") {
      Apply(name, text_of(value), c);
    } else {
      // "config" ends up here too, so a configuration file cannot name another one. Raising on an
      // unknown name keeps a misspelt limit from being dropped silently.
      throw UsageError("the configuration file " + file + " has an unknown setting \"" + key +
                       "\"");
    }
  }
  // Reached only when every member was accepted.
  out = std::move(c);
}

const std::vector<OptionSpec>& ServeOptions() {
  // Built once and kept for the life of the process, so the returned reference stays valid.
  // LoadServerConfig walks this same list to apply the flags.
  static const std::vector<OptionSpec> specs = {
      {"config", true},
      {"listen", true},
      {"cert", true},
      {"key", true},
      {"tokens", true},
      {"allow", true, 0, true},
      {"workers", true},
      {"max-concurrent-calls", true},
      {"max-body-bytes", true},
      {"call-timeout-seconds", true},
      {"access-log", true},
      {"insecure-loopback", false},
      {"header-timeout-seconds", true},
      {"body-timeout-seconds", true},
      {"idle-timeout-seconds", true},
      {"max-connections", true},
      {"max-connections-per-client", true},
      {"static-dir", true},
  };
  return specs;
}

ServerConfig LoadServerConfig(const ParsedWords& words) {
  ServerConfig c;
  // The file goes first, whatever the place of --config among the flags, so that the values
  // applied below override it.
  if (auto file = words.get("config")) ApplyFile(*file, c);
  // Allowed sources given as flags replace those of the file.
  if (words.has("allow")) c.allowed.clear();
  // Must follow the clearing of `allowed` above, or the flags' own sources would be lost. "config"
  // has been applied already, and "insecure-loopback" carries no value and is handled after the
  // loop.
  for (const auto& spec : ServeOptions()) {
    if (spec.name == "config" || spec.name == "insecure-loopback") continue;
    for (const auto& value : words.all(spec.name)) Apply(spec.name, value, c);
  }
  if (words.has("insecure-loopback")) c.insecure_loopback = true;
  // Checked after both sources, since the address and the switch may come from different ones. The
  // text is compared exactly, so "localhost" and "::1" are refused as well.
  if (c.insecure_loopback && c.host != "127.0.0.1") {
    throw UsageError("--insecure-loopback (plain HTTP) is allowed on 127.0.0.1 only");
  }
  if (!c.insecure_loopback && (c.cert_file.empty() || c.key_file.empty())) {
    throw UsageError("serve needs a certificate and key (--cert FILE --key FILE)");
  }
  if (c.tokens_file.empty()) throw UsageError("serve needs a token file (--tokens FILE)");
  if (c.allowed.empty()) {
    throw UsageError("serve needs at least one allowed data source (--allow CONNECTSTRING)");
  }
  // Apply accepts no value below 1, so 0 means that neither file nor flag set a limit. It is
  // worked out last because it needs the final number of workers: 8 workers give 32 calls.
  if (c.max_concurrent_calls == 0) c.max_concurrent_calls = 4 * c.workers;
  return c;
}

}  // namespace orvhost::server
