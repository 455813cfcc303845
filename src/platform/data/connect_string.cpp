#include "platform/data/connect_string.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado {

namespace connstr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Characters that some reader of connection strings takes for quoting.
bool IsQuoting(char c) { return c == '{' || c == '}' || IsQuote(c); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSpacesOnly(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void Doubt(Parsed& out, size_t at) {
  if (out.doubtful_at == kNowhere || at < out.doubtful_at) out.doubtful_at = at;
}

// One reading; `quotes` says whether " and ' quote values (OLE DB strings).
Parsed Scan(std::string_view text, bool quotes) {
  Parsed out;
  size_t i = 0;
  const size_t n = text.size();
  // A reader of C strings ends the text at a character 0.
  if (size_t zero = text.find('\0'); zero != std::string_view::npos) Doubt(out, zero);
  while (i < n) {
    // Skip separators and blanks between entries.
    while (i < n && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    const size_t begin = i;
    size_t eq = i;
    while (eq < n && text[eq] != '=' && text[eq] != ';') ++eq;
    if (eq >= n || text[eq] != '=') {
      out.ok = false;  // a part without "="
      Doubt(out, begin);
      i = eq;
      continue;
    }
    Entry e;
    e.begin = begin;
    e.key = std::string(Trim(text.substr(begin, eq - begin)));
    if (e.key.empty()) {
      out.ok = false;
      Doubt(out, begin);
    }
    for (char c : e.key) {
      if (IsQuoting(c)) Doubt(out, begin);
    }
    i = eq + 1;
    while (i < n && IsBlank(text[i])) ++i;
    e.value_begin = i;
    if (i < n && (text[i] == '{' || (quotes && IsQuote(text[i])))) {
      const char open = text[i];
      const char close = open == '{' ? '}' : open;
      e.quote = open;
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == close) {
          if (i + 1 < n && text[i + 1] == close) {
            // A doubled closing quote: some readers end the value at the first one.
            Doubt(out, e.value_begin);
            e.value.push_back(close);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        e.value.push_back(text[i++]);
      }
      if (!closed) {
        out.ok = false;
        Doubt(out, e.value_begin);
      }
      // A reader that knows no quoting splits such a value at its ";".
      if (e.value.find(';') != std::string::npos) Doubt(out, e.value_begin);
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] != ';') {
        out.ok = false;  // text after the closing quote
        Doubt(out, i);
        while (i < n && text[i] != ';') ++i;
      }
    } else {
      size_t end = i;
      while (end < n && text[end] != ';') {
        if (IsQuoting(text[end])) Doubt(out, end);
        ++end;
      }
      e.value = std::string(Trim(text.substr(i, end - i)));
      i = end;
    }
    e.end = i;
    out.entries.push_back(std::move(e));
  }
  return out;
}

bool HasKey(const Parsed& p, std::string_view key) {
  for (const auto& e : p.entries)
    if (EqualsNoCase(e.key, key)) return true;
  return false;
}

void AddSecret(std::vector<std::string>& out, std::string_view value) {
  if (value.empty()) return;
  for (const auto& s : out)
    if (s == value) return;
  out.emplace_back(value);
}

void AddSecretForms(std::vector<std::string>& out, std::string_view raw) {
  raw = Trim(raw);
  AddSecret(out, raw);
  std::string_view bare = raw;
  while (!bare.empty() && IsQuoting(bare.front())) bare.remove_prefix(1);
  while (!bare.empty() && IsQuoting(bare.back())) bare.remove_suffix(1);
  AddSecret(out, bare);
  if (!raw.empty() && IsQuoting(raw.front()) && raw.front() != '}') {
    Parsed one = Scan(std::string("k=") + std::string(raw), raw.front() != '{');
    if (!one.entries.empty()) AddSecret(out, one.entries.front().value);
    // As a reader takes it that ends the value at the first closing character.
    const char close = raw.front() == '{' ? '}' : raw.front();
    const size_t end = raw.find(close, 1);
    AddSecret(out, raw.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
}

// What any reader might take for a password in a doubtful string: wherever "=" follows a
// name holding a password word (the name reaching back to the previous ";"), the
// text up to the next ";", with and without the quoting characters at its edges, and the
// value of a brace or quote opened there as this reading would close it.
void ScanForSecrets(std::string_view text, std::vector<std::string>& out) {
  for (size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
    // The name reaches back to the previous ";": that span holds every shorter name a
    // reader may see (one that starts after a "{" or a quote included).
    size_t from = text.find_last_of(';', eq == 0 ? 0 : eq - 1);
    from = (from == std::string_view::npos || eq == 0) ? 0 : from + 1;
    if (!IsPasswordKey(text.substr(from, eq - from))) continue;
    size_t semi = text.find(';', eq + 1);
    if (semi == std::string_view::npos) semi = text.size();
    AddSecretForms(out, text.substr(eq + 1, semi - eq - 1));
    AddSecretForms(out, text.substr(eq + 1));
  }
}

}  // namespace

Parsed Parse(std::string_view text) {
  // Whether the string is an OLE DB one decides whether quotes quote; a Provider entry
  // hidden inside a quoted value does not count, and a quote in an ODBC string is a
  // doubtful point of its own.
  Parsed quoted = Scan(text, true);
  if (HasKey(quoted, "Provider")) {
    quoted.ole_db = true;
    return quoted;
  }
  return Scan(text, false);
}

bool IsPasswordKey(std::string_view key) {
  return InStr(key, "pwd", CompareMode::Text) != 0 ||
         InStr(key, "passwd", CompareMode::Text) != 0 ||
         InStr(key, "password", CompareMode::Text) != 0;
}

std::vector<std::string> Secrets(std::string_view connect_string) {
  std::vector<std::string> out;
  const Parsed parsed = Parse(connect_string);
  for (const auto& e : parsed.entries)
    if (IsPasswordKey(e.key)) AddSecret(out, e.value);
  if (parsed.doubtful_at != kNowhere) ScanForSecrets(connect_string, out);
  return out;
}

std::string Mask(std::string_view connect_string) {
  const Parsed parsed = Parse(connect_string);
  const size_t doubt = parsed.doubtful_at;
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += ";";
    out += part;
  };
  for (const auto& e : parsed.entries) {
    if (doubt != kNowhere && e.end > doubt) {
      // The doubtful point lies in this entry or before it.
      if (doubt >= e.value_begin) {
        add(e.key + "=***");
        if (connect_string.find_first_not_of("; \t\r\n", e.end) != std::string_view::npos) {
          add("***");
        }
      } else {
        add("***");
      }
      return out;
    }
    std::string_view raw = Trim(connect_string.substr(e.value_begin, e.end - e.value_begin));
    add(e.key + "=" + (IsPasswordKey(e.key) ? std::string("***") : std::string(raw)));
  }
  if (doubt != kNowhere) add("***");
  return out;
}

std::string QuoteOdbcValue(std::string_view value) {
  bool needs = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  for (char c : value)
    if (c == ';' || IsQuoting(c)) needs = true;
  if (!needs) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

std::string WithCredentials(std::string_view odbc_string, std::string_view user,
                            std::string_view password) {
  if (user.empty() && password.empty()) return std::string(odbc_string);
  Parsed p = Parse(odbc_string);
  std::string out;
  for (const auto& e : p.entries) {
    if (!user.empty() && (EqualsNoCase(e.key, "UID") || EqualsNoCase(e.key, "User ID"))) continue;
    if (!password.empty() && IsPasswordKey(e.key)) continue;
    out += e.key + "=" + QuoteOdbcValue(e.value) + ";";
  }
  if (!user.empty()) out += "UID=" + QuoteOdbcValue(user) + ";";
  if (!password.empty()) out += "PWD=" + QuoteOdbcValue(password) + ";";
  return out;
}

std::vector<Property> ReadPropertyString(std::string_view text) {
  // The component's rules: the key runs to the first "=" (or the end); the rest is
  // trimmed of spaces; a value in braces ends at the first "}" and the text after it up to
  // the next ";" is dropped; a plain value runs to the next ";". An empty key ends it all.
  std::vector<Property> out;
  std::string_view rest = text;
  for (;;) {
    std::string_view key_piece;
    if (size_t eq = rest.find('='); eq == std::string_view::npos) {
      key_piece = rest;
      rest = {};
    } else {
      key_piece = rest.substr(0, eq);
      rest.remove_prefix(eq + 1);
    }
    rest = TrimSpacesOnly(rest);
    Property p;
    std::string_view value;
    if (!rest.empty() && rest.front() == '{') {
      p.braced = true;
      rest.remove_prefix(1);
      if (size_t close = rest.find('}'); close == std::string_view::npos) {
        value = rest;
        rest = {};
      } else {
        value = rest.substr(0, close);
        rest.remove_prefix(close + 1);
        size_t semi = rest.find(';');
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      }
    } else if (size_t semi = rest.find(';'); semi == std::string_view::npos) {
      value = rest;
      rest = {};
    } else {
      value = rest.substr(0, semi);
      rest.remove_prefix(semi + 1);
    }
    p.key = std::string(TrimSpacesOnly(key_piece));
    if (p.key.empty()) break;
    p.value = std::string(TrimSpacesOnly(value));
    out.push_back(std::move(p));
  }
  return out;
}

bool PropertyValueWritable(std::string_view value) {
  if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
  if (value.find('}') == std::string_view::npos) return true;
  return value.find(';') == std::string_view::npos && !value.starts_with('{');
}

std::string WritePropertyString(const std::vector<Property>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.key.empty() || e.key.find('=') != std::string::npos || e.key.front() == ' ' ||
        e.key.back() == ' ') {
      throw std::invalid_argument("a property key cannot be written back as it is");
    }
    if (!PropertyValueWritable(e.value)) {
      throw std::invalid_argument("a property value cannot be written back as it is");
    }
    const bool has_close = e.value.find('}') != std::string::npos;
    const bool braces = !has_close && (e.braced || e.value.find(';') != std::string::npos ||
                                       e.value.starts_with('{'));
    out += e.key + "=" + (braces ? "{" + e.value + "}" : e.value) + ";";
  }
  return out;
}

}  // namespace connstr

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Refuse(std::string description) {
  Raise(err::kDataAccess, std::string(odbc::kLayerSource), std::move(description));
}

// Lower case with runs of blanks folded to one space: "User  ID" -> "user id".
std::string NormalKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsTrue(std::string_view v) {
  return EqualsNoCase(v, "true") || EqualsNoCase(v, "yes") || EqualsNoCase(v, "sspi") || v == "1";
}

constexpr std::string_view kSupportedKeys =
    "Provider, Data Source, Server, Initial Catalog, Database, User ID, UID, Password, PWD, "
    "Persist Security Info, Application Name, Workstation ID";

std::string TranslateOleDb(const connstr::Parsed& parsed, connstr::Target& target) {
  std::string server, port, database, user, password, app, wsid;
  bool has_user = false;
  for (const auto& e : parsed.entries) {
    const std::string key = NormalKey(e.key);
    if (key == "provider") {
      std::string_view v = e.value;
      bool ok = v.size() >= 8 && EqualsNoCase(v.substr(0, 8), "SQLOLEDB");
      if (ok && v.size() > 8) {
        ok = v[8] == '.' && v.size() > 9;
        for (size_t i = 9; ok && i < v.size(); ++i)
          ok = std::isdigit(static_cast<unsigned char>(v[i])) != 0;
      }
      if (!ok) {
        Refuse(
            "The provider named in the connection string is not supported: only SQLOLEDB "
            "strings can be translated for the FreeTDS ODBC driver.");
      }
    } else if (key == "data source" || key == "server" || key == "address" || key == "addr" ||
               key == "network address") {
      server = e.value;
    } else if (key == "initial catalog" || key == "database") {
      database = e.value;
    } else if (key == "user id" || key == "uid") {
      user = e.value;
      has_user = true;
    } else if (key == "password" || key == "pwd") {
      password = e.value;
    } else if (key == "integrated security" || key == "trusted_connection") {
      if (IsTrue(e.value)) {
        Refuse(
            "Integrated Security (operating-system authentication) cannot be used with the FreeTDS "
            "ODBC "
            "driver: give User ID and Password in the connection string.");
      }
    } else if (key == "persist security info") {
      // Meaningless here: the translated string is never shown or kept.
    } else if (key == "application name") {
      app = e.value;
    } else if (key == "workstation id") {
      wsid = e.value;
    } else {
      Refuse(
          "The connection string has a keyword that cannot be translated for the FreeTDS ODBC "
          "driver (supported: " +
          std::string(kSupportedKeys) + ").");
    }
  }
  if (server.empty()) Refuse("The connection string has no Data Source (server).");
  if (!has_user || user.empty()) {
    Refuse("The connection string has no User ID: the FreeTDS ODBC driver needs a SQL login.");
  }

  // Data Source: [tcp:]host[\instance][,port]; "(local)" and "." mean this machine.
  std::string_view ds = server;
  if (ds.size() > 4 && EqualsNoCase(ds.substr(0, 4), "tcp:")) ds.remove_prefix(4);
  if (ds.find(':') != std::string_view::npos) {
    Refuse("The Data Source of the connection string names a protocol other than TCP.");
  }
  std::string_view host = ds;
  if (size_t comma = ds.find(','); comma != std::string_view::npos) {
    host = ds.substr(0, comma);
    while (!host.empty() && host.back() == ' ') host.remove_suffix(1);
    std::string_view p = ds.substr(comma + 1);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    // At most five digits, so the value cannot overflow whatever the caller wrote.
    int value = 0;
    bool ok = !p.empty() && p.size() <= 5;
    for (size_t k = 0; ok && k < p.size(); ++k) {
      ok = std::isdigit(static_cast<unsigned char>(p[k])) != 0;
      value = value * 10 + (p[k] - '0');
    }
    if (!ok || value < 1 || value > 65535) {
      Refuse("The port of the Data Source is not a number between 1 and 65535.");
    }
    port = std::string(p);
  }
  std::string host_name(host);
  std::string instance;
  if (size_t slash = host_name.find('\\'); slash != std::string::npos) {
    instance = host_name.substr(slash + 1);
    host_name.resize(slash);
  }
  if (host_name.empty()) Refuse("The Data Source of the connection string has no host name.");
  if (host_name == "." || EqualsNoCase(host_name, "(local)")) host_name = "localhost";
  // An explicit port decides where to connect; otherwise a named instance is looked up by
  // the driver, and the default instance listens on 1433.
  if (!port.empty() || instance.empty()) {
    instance.clear();
    if (port.empty()) port = "1433";
  }

  target.kind = connstr::Target::Kind::SqlServer;
  target.driver = "FreeTDS";
  target.host = LCase(instance.empty() ? host_name : host_name + "\\" + instance);
  target.port = port.empty() ? 0 : std::stoi(port);
  target.database = database;

  using connstr::QuoteOdbcValue;
  std::string out = "Driver=FreeTDS;Server=" +
                    QuoteOdbcValue(instance.empty() ? host_name : host_name + "\\" + instance);
  if (!port.empty()) out += ";Port=" + port;
  if (!database.empty()) out += ";Database=" + QuoteOdbcValue(database);
  out += ";UID=" + QuoteOdbcValue(user);
  out += ";PWD=" + QuoteOdbcValue(password);
  out += ";TDS_Version=7.4;ClientCharset=UTF-8";
  if (!app.empty()) out += ";APP=" + QuoteOdbcValue(app);
  if (!wsid.empty()) out += ";WSID=" + QuoteOdbcValue(wsid);
  return out;
}

// The name a key is known by: lower case, blanks folded, synonyms made one.
std::string KeyGroup(std::string_view key) {
  std::string k = NormalKey(key);
  if (k == "data source" || k == "address" || k == "addr" || k == "network address")
    return "server";
  if (k == "initial catalog") return "database";
  if (k == "user id") return "uid";
  if (k == "password") return "pwd";
  return k;
}

// Entries that say what is opened, who connects, or name the client; everything else is
// an option. In an OLE DB string the translation refuses the security keys that would
// change how one logs in, and drops the others.
bool IsOption(std::string_view group, bool ole_db) {
  for (std::string_view k :
       {"driver", "dsn", "provider", "database", "server", "port", "uid", "pwd", "app", "wsid",
        "application name", "workstation id", "tds_version", "clientcharset"}) {
    if (group == k) return false;
  }
  if (ole_db) {
    for (std::string_view k :
         {"persist security info", "integrated security", "trusted_connection"}) {
      if (group == k) return false;
    }
  }
  return true;
}

std::string CanonicalFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return std::filesystem::path(path).lexically_normal().string();
  std::filesystem::path p = std::filesystem::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal().string() : p.string();
}

bool ParsePort(std::string_view text, int& port) {
  std::string_view t = TrimBlanks(text);
  if (t.empty() || t.size() > 5) return false;
  int v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  port = v;
  return true;
}

// Server=[tcp:]host[\instance][,port] and Port=N of an ODBC string for SQL Server.
void ReadServerTarget(const connstr::Parsed& parsed, connstr::Target& target) {
  target.kind = connstr::Target::Kind::SqlServer;
  std::string host;
  int port = 0;
  for (const auto& e : parsed.entries) {
    const std::string group = KeyGroup(e.key);
    if (group == "server") {
      std::string_view v = e.value;
      if (v.size() > 4 && EqualsNoCase(v.substr(0, 4), "tcp:")) v.remove_prefix(4);
      if (size_t comma = v.find(','); comma != std::string_view::npos) {
        if (!ParsePort(v.substr(comma + 1), port)) {
          Refuse(
              "The port of the server in the connection string is not a number between 1 and "
              "65535.");
        }
        v = v.substr(0, comma);
      }
      host = LCase(TrimBlanks(v));
    } else if (group == "port") {
      if (port != 0) Refuse("The connection string gives the server's port twice.");
      if (!ParsePort(e.value, port)) {
        Refuse("The Port of the connection string is not a number between 1 and 65535.");
      }
    } else if (group == "database") {
      target.database = e.value;
    }
  }
  if (host == "." || host == "(local)") host = "localhost";
  if (port == 0 && host.find('\\') == std::string::npos) port = 1433;
  if (port != 0) {
    if (size_t slash = host.find('\\'); slash != std::string::npos) host.resize(slash);
  }
  target.host = host;
  target.port = port;
}

}  // namespace

namespace connstr {

bool DriverIsPath(std::string_view driver) {
  if (driver.find('/') != std::string_view::npos) return true;
  const std::string lower = LCase(driver);
  const size_t so = lower.rfind(".so");
  if (so == std::string::npos) return false;
  for (size_t k = so + 3; k < lower.size(); ++k)
    if (lower[k] != '.' && !std::isdigit(static_cast<unsigned char>(lower[k]))) return false;
  return true;
}

Reading ReadConnectString(std::string_view connect_string) {
  if (connect_string.find('\0') != std::string_view::npos) {
    Refuse("The connection string holds the character 0, at which a driver would end it.");
  }
  Parsed parsed = Parse(connect_string);
  if (parsed.entries.empty()) Refuse("The connection string is empty.");
  if (!parsed.ok) {
    Refuse(
        "The connection string cannot be read: every part must be Key=Value, and a quoted "
        "value must be closed.");
  }
  std::vector<std::pair<std::string, std::string>> seen;  // group, key as written
  for (const auto& e : parsed.entries) {
    for (char c : e.key) {
      if (IsQuoting(c) || static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
        Refuse("A key of the connection string holds a quote, a brace or a control character.");
      }
    }
    const std::string group = KeyGroup(e.key);
    for (const auto& [g, key] : seen) {
      if (g != group) continue;
      const std::string first = key.size() > 40 ? key.substr(0, 40) + "..." : key;
      const std::string second = e.key.size() > 40 ? e.key.substr(0, 40) + "..." : e.key;
      Refuse(NormalKey(key) == NormalKey(e.key)
                 ? "The connection string gives " + first + " twice; each key may be given once."
                 : "The connection string gives both " + first + " and " + second +
                       ", which name the same thing; give one of them.");
    }
    seen.emplace_back(group, e.key);
  }

  Reading r;
  r.entries = parsed.entries;
  for (const auto& e : parsed.entries)
    if (IsOption(KeyGroup(e.key), parsed.ole_db)) r.options.push_back(e.key);
  if (parsed.ole_db) {
    r.odbc = TranslateOleDb(parsed, r.target);
    return r;
  }

  const Entry* driver = nullptr;
  const Entry* dsn = nullptr;
  const Entry* database = nullptr;
  const Entry* no_create = nullptr;
  bool server = false;
  for (const auto& e : parsed.entries) {
    const std::string group = KeyGroup(e.key);
    if (group == "driver") driver = &e;
    if (group == "dsn") dsn = &e;
    if (group == "database") database = &e;
    if (group == "nocreat") no_create = &e;
    if (group == "server") server = true;
  }
  if (driver && dsn) {
    Refuse(
        "The connection string names both a data source (DSN=) and a driver (Driver=); give "
        "one of them.");
  }
  if (driver) {
    // "Driver={ SQLite3 }" names SQLite3: the name is written without its edge blanks.
    const std::string name(Trim(driver->value));
    bool readable = !name.empty();
    for (char c : name)
      if (c == ';' || IsQuoting(c) || static_cast<unsigned char>(c) < ' ') readable = false;
    if (!readable) {
      Refuse("The Driver of the connection string must be the name of an ODBC driver.");
    }
    r.target.driver = name;
    r.target.driver_is_path = DriverIsPath(name);
  }

  if (driver && InStr(driver->value, "sqlite", CompareMode::Text) != 0) {
    // The SQLite driver opens (and creates) a file named after the whole string when no
    // database is given: refuse that instead of leaving a stray file behind.
    if (!database || database->value.empty()) {
      Refuse("The connection string names the SQLite driver but no database file (Database=).");
    }
    const std::string& name = database->value;
    r.target.given = name;
    if (name == ":memory:" || (name.size() >= 5 && EqualsNoCase(name.substr(0, 5), "file:"))) {
      r.target.kind = Target::Kind::SqliteOther;
    } else {
      r.target.kind = Target::Kind::SqliteFile;
      r.target.file = CanonicalFile(name);
    }
    r.may_create = no_create && !IsTrue(no_create->value);
    // The SQLite driver knows no quoting: it reads a value up to the next ";", and a key
    // only as written. Every entry is written plain, the keys trimmed, the file resolved.
    auto plain = [](const std::string& value) {
      if (value.find(';') != std::string::npos) {
        Refuse(
            "A value of the connection string holds \";\", which the SQLite driver cannot "
            "read.");
      }
      // The driver takes a value as it stands; any other reader drops its edge blanks or
      // takes a "{" for a quote.
      if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value[0] == '{')) {
        Refuse(
            "A value of the connection string begins with \"{\" or begins or ends with a "
            "blank, which the SQLite driver would read otherwise.");
      }
      return value;
    };
    r.odbc = "Driver=" + r.target.driver +
             ";Database=" + plain(r.target.kind == Target::Kind::SqliteFile ? r.target.file : name);
    for (const auto& e : parsed.entries) {
      if (&e == driver || &e == database || &e == no_create) continue;
      r.odbc += ";" + e.key + "=" + plain(e.value);
    }
    r.odbc += r.may_create ? ";NoCreat=0" : ";NoCreat=1";
    return r;
  }

  if (dsn) {
    r.target.kind = Target::Kind::DataSourceName;
    r.target.dsn = dsn->value;
  } else if (server || (driver && InStr(driver->value, "tds", CompareMode::Text) != 0)) {
    ReadServerTarget(parsed, r.target);
  }
  for (const auto& e : parsed.entries) {
    if (!r.odbc.empty()) r.odbc += ";";
    r.odbc += e.key + "=" + QuoteOdbcValue(e.value);
  }
  return r;
}

std::optional<std::string> MissingDatabase(const Reading& reading) {
  if (reading.target.kind != Target::Kind::SqliteFile || reading.may_create) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(reading.target.file, ec)) return std::nullopt;
  // A missing directory is the driver's to report (its "connect failed" gets the cause).
  const std::filesystem::path dir = std::filesystem::path(reading.target.file).parent_path();
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return reading.target.given;
}

void RequireExistingDatabase(const Reading& reading) {
  if (auto missing = MissingDatabase(reading)) Refuse(MissingDatabaseText(*missing));
}

std::string MissingDatabaseText(std::string_view file) {
  return "The SQLite database file " + std::string(file) +
         " does not exist (a database named by the caller is never created).";
}

}  // namespace connstr

std::string ToOdbcConnectString(std::string_view connect_string) {
  connstr::Reading reading = connstr::ReadConnectString(connect_string);
  connstr::RequireExistingDatabase(reading);
  return std::move(reading.odbc);
}

std::string MaskConnectString(std::string_view connect_string) {
  return connstr::Mask(connect_string);
}

}  // namespace orv::ado
