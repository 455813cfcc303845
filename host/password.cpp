#include "host/password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "host/arguments.h"
#include "host/bounded_file.h"
#include "host/dsn.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace {

// Strips blanks only; tabs and line breaks stay. The result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The keys of a connection string, read as the data layer reads them: "Key=Value;" with
// values brace-quoted or quoted with ' or " (the closing mark doubled inside).
std::vector<std::pair<std::string, std::string>> Entries(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t p = 0;
  while (p < s.size()) {
    size_t eq = s.find('=', p);
    // Text without a further "=" ends the reading, so a trailing semicolon adds no entry.
    if (eq == std::string_view::npos) break;
    // Upper case here lets IsUserKey and IsPasswordKey compare exactly; they rely on it.
    std::string key = orv::UCase(Trim(s.substr(p, eq - p)));
    size_t q = eq + 1;
    while (q < s.size() && s[q] == ' ') ++q;
    std::string value;
    if (q < s.size() && (s[q] == '{' || s[q] == '"' || s[q] == '\'')) {
      char close = s[q] == '{' ? '}' : s[q];
      ++q;
      while (q < s.size()) {
        if (s[q] == close) {
          // A doubled closing mark stands for one: "a""b" reads as a"b. A value that is never
          // closed runs to the end of the text.
          if (q + 1 < s.size() && s[q + 1] == close) {
            value += close;
            q += 2;
            continue;
          }
          ++q;
          break;
        }
        value += s[q++];
      }
      // Whatever stands between the closing mark and the next semicolon is skipped.
      size_t semi = s.find(';', q);
      p = semi == std::string_view::npos ? s.size() : semi + 1;
    } else {
      size_t semi = s.find(';', q);
      size_t end = semi == std::string_view::npos ? s.size() : semi;
      value = std::string(Trim(s.substr(q, end - q)));
      p = semi == std::string_view::npos ? s.size() : semi + 1;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

bool IsUserKey(const std::string& k) { return k == "UID" || k == "USER ID" || k == "USER"; }
bool IsPasswordKey(const std::string& k) {
  return k == "PWD" || k.find("PASSWORD") != std::string::npos;
}

// The index of the "ConnectString" entry, or -1.
int ConnectStringAt(const std::vector<DsnEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (orv::EqualsNoCase(entries[i].key, "ConnectString")) return static_cast<int>(i);
  }
  return -1;
}

// Talks to the terminal directly, so the question does not mix with redirected output. Returns an
// empty text when there is no terminal or nothing is typed.
std::string Prompt(const std::string& user) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return {};
  std::string question = "Password for " + user + ": ";
  if (write(fd, question.data(), question.size()) < 0) {
    close(fd);
    return {};
  }
  termios old{};
  bool restore = tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo is off before the answer is read, and TCSAFLUSH also discards keys typed earlier.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string answer;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  if (restore) tcsetattr(fd, TCSAFLUSH, &old);
  // The user's Enter was not echoed, so the line is ended here.
  [[maybe_unused]] ssize_t ignored = write(fd, "\n", 1);
  close(fd);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

}  // namespace

// An environment variable that is set but empty counts as unset. With neither usable the result is
// empty, and SupplyPassword then skips the file.
std::string UserPasswordFilePath() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    return std::string(x) + "/orvpains/password";
  }
  if (const char* h = std::getenv("HOME"); h && *h) {
    return std::string(h) + "/.config/orvpains/password";
  }
  return {};
}

std::string ReadPasswordFile(const std::string& path) {
  struct stat st {};
  // The mode is that of the file read, not of whatever the path names a moment later.
  const std::string text = ReadBoundedFile(path, kPasswordFileLimit, "the password file", &st);
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw std::runtime_error(path + " can be read or written by others (mode " + mode +
                             "); make it private with: chmod 600 " + path);
  }
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw std::runtime_error(path + " holds no password on its first line");
  return line;
}

bool NeedsPassword(std::string_view dsn) {
  std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
  int at = ConnectStringAt(entries);
  if (at < 0) return false;
  bool user = false;
  for (const auto& [key, value] : Entries(entries[at].value)) {
    // The key alone is enough, even with an empty value: the string has then settled the matter
    // itself.
    if (IsPasswordKey(key)) return false;
    if (IsUserKey(key) && !value.empty()) user = true;
  }
  return user;
}

std::string WithPassword(std::string_view dsn, std::string_view password) {
  // Checked before anything is built, since a "}" would end the braced "ConnectString" value
  // early.
  if (password.empty() || password.find('}') != std::string_view::npos ||
      password.find_first_of("\r\n") != std::string_view::npos) {
    throw std::runtime_error(
        "the password holds \"}\" or a line break, which the connection property string "
        "cannot carry");
  }
  std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
  int at = ConnectStringAt(entries);
  if (at < 0) return std::string(dsn);
  std::string inner = entries[at].value;
  bool odbc = false;
  // Only the key UID marks the ODBC form; "User ID" and "User" lead to the quoted Password form
  // below.
  for (const auto& [key, value] : Entries(inner)) odbc = odbc || key == "UID";
  std::string_view trimmed = Trim(inner);
  if (!trimmed.empty() && trimmed.back() != ';') inner += ';';
  if (odbc) {
    // Braces cannot nest inside the braced "ConnectString" value, so an ODBC password is
    // written plain and must read back the same.
    if (password.find_first_of(";{") != std::string_view::npos || password.front() == ' ' ||
        password.back() == ' ') {
      throw std::runtime_error(
          "the password holds \";\", \"{\" or edge blanks, which an ODBC connection string "
          "inside the property string cannot carry; use the Provider=SQLOLEDB form");
    }
    inner += "PWD=" + std::string(password);
  } else {
    // Inner quotes are doubled, as Entries reads them back: a"b is written as Password="a""b".
    inner += "Password=\"" + orv::Replace(std::string(password), "\"", "\"\"") + "\"";
  }
  entries[at].value = inner;
  // The value may now hold semicolons, which must not be taken for the end of the entry.
  entries[at].braced = true;
  return JoinDsnEntries(entries);
}

PasswordChoice SupplyPassword(const std::string& dsn,
                              const std::optional<std::string>& password_file, std::ostream& note) {
  bool needed = NeedsPassword(dsn);
  // A file asked for by name must work: its errors reach the caller, and no other source is tried.
  if (password_file) {
    if (!needed) {
      throw UsageError(
          "--password-file: the connection string names no user, or has a password already");
    }
    std::string password = ReadPasswordFile(*password_file);
    return {WithPassword(dsn, password), password};
  }
  if (!needed) return {dsn, {}};
  std::string user_file = UserPasswordFilePath();
  struct stat st {};
  if (!user_file.empty() && stat(user_file.c_str(), &st) == 0) {
    // The user's own file is optional, so a failure in reading it or in WithPassword becomes a
    // warning and the prompt gets its turn.
    try {
      std::string password = ReadPasswordFile(user_file);
      return {WithPassword(dsn, password), password};
    } catch (const std::runtime_error& e) {
      note << "orvpains: warning: ignoring the password file: " << e.what() << '\n';
    }
  }
  // Asks only when standard input is a terminal, so a run fed from a pipe does not stop to wait
  // for an answer.
  if (isatty(STDIN_FILENO)) {
    std::string user;
    std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
    // The index cannot be -1 here, because NeedsPassword returns false without a "ConnectString"
    // entry.
    for (const auto& [key, value] : Entries(entries[ConnectStringAt(entries)].value)) {
      if (IsUserKey(key)) user = value;
    }
    std::string password = Prompt(user);
    if (!password.empty()) return {WithPassword(dsn, password), password};
  }
  return {dsn, {}};
}

}  // namespace orvhost
