#include "platform/data/connect_string.h"

#include <cctype>

#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado {

namespace connstr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Parsed Parse(std::string_view text) {
  Parsed out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Skip separators and blanks between entries.
    while (i < n && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    size_t eq = i;
    while (eq < n && text[eq] != '=' && text[eq] != ';') ++eq;
    if (eq >= n || text[eq] != '=') {
      out.ok = false;  // a part without "=": skip it
      i = eq;
      continue;
    }
    Entry e;
    e.key = std::string(Trim(text.substr(i, eq - i)));
    i = eq + 1;
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
      const char open = text[i];
      const char close = open == '{' ? '}' : open;
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == close) {
          if (i + 1 < n && text[i + 1] == close) {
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
      if (!closed) out.ok = false;
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] != ';') {
        out.ok = false;  // text after the closing quote
        while (i < n && text[i] != ';') ++i;
      }
    } else {
      size_t end = i;
      while (end < n && text[end] != ';') ++end;
      e.value = std::string(Trim(text.substr(i, end - i)));
      i = end;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

bool IsPasswordKey(std::string_view key) {
  return EqualsNoCase(key, "PWD") || InStr(key, "password", CompareMode::Text) != 0;
}

std::vector<std::string> Secrets(std::string_view odbc_string) {
  std::vector<std::string> out;
  for (const auto& e : Parse(odbc_string).entries)
    if (IsPasswordKey(e.key) && !e.value.empty()) out.push_back(e.value);
  return out;
}

std::string QuoteOdbcValue(std::string_view value) {
  bool needs = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  for (char c : value)
    if (c == ';' || c == '{' || c == '}') needs = true;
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

}  // namespace connstr

namespace {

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

std::string TranslateOleDb(const connstr::Parsed& parsed) {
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
    long value = 0;
    bool ok = !p.empty() && p.size() <= 5;
    for (char c : p) {
      ok = ok && std::isdigit(static_cast<unsigned char>(c));
      value = value * 10 + (c - '0');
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

}  // namespace

std::string ToOdbcConnectString(std::string_view connect_string) {
  connstr::Parsed parsed = connstr::Parse(connect_string);
  if (parsed.entries.empty()) Refuse("The connection string is empty.");
  if (!parsed.ok) {
    Refuse(
        "The connection string cannot be read: every part must be Key=Value, and a quoted "
        "value must be closed.");
  }
  bool oledb = false;
  const connstr::Entry* driver = nullptr;
  const connstr::Entry* database = nullptr;
  for (const auto& e : parsed.entries) {
    if (EqualsNoCase(e.key, "Provider")) oledb = true;
    if (EqualsNoCase(e.key, "Driver")) driver = &e;
    if (EqualsNoCase(e.key, "Database")) database = &e;
  }
  if (oledb) return TranslateOleDb(parsed);
  // The SQLite driver opens (and creates) a file named after the whole string when no
  // database is given: refuse that instead of leaving a stray file behind.
  if (driver && InStr(driver->value, "sqlite", CompareMode::Text) != 0 &&
      (!database || database->value.empty())) {
    Refuse("The connection string names the SQLite driver but no database file (Database=).");
  }
  return std::string(connect_string);
}

std::string MaskConnectString(std::string_view connect_string) {
  connstr::Parsed parsed = connstr::Parse(connect_string);
  std::string out;
  for (const auto& e : parsed.entries) {
    if (!out.empty()) out += ";";
    out += e.key + "=" + (connstr::IsPasswordKey(e.key) ? "***" : connstr::QuoteOdbcValue(e.value));
  }
  // A part that could not be read may hold anything, a password included.
  if (!parsed.ok) out += out.empty() ? "***" : ";***";
  return out;
}

}  // namespace orv::ado
