// Where the host finds a database password that should not stand on the command line: a
// file named by --password-file, the per-user password file, or a prompt on a terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvhost {

// "$XDG_CONFIG_HOME/orvpains/password" (or "~/.config/orvpains/password"); empty when
// neither variable gives a home.
std::string UserPasswordFilePath();

// The first line of the file (without its line end). Raises std::runtime_error naming the
// file when it cannot be read (the permission it lacks), is no regular file or larger than
// kPasswordFileLimit, is empty, or can be read or written by the group or by
// others (mode bits 077; the message shows the mode and asks for 0600).
std::string ReadPasswordFile(const std::string& path);

// Whether the connection string inside the property string's "ConnectString" entry names
// a user ("UID", "User ID", "User") and holds no password entry.
bool NeedsPassword(std::string_view dsn);

// The property string with `password` added to the connection string of its
// "ConnectString" entry: as "PWD=..." after a "UID" entry (refused when the password holds
// ";" or "{" or edge blanks, which would need braces), otherwise as "Password=\"...\""
// (quotes doubled inside). Raises std::runtime_error for an empty password and one that
// holds "}" or a line break, which the braced "ConnectString" value cannot carry.
std::string WithPassword(std::string_view dsn, std::string_view password);

struct PasswordChoice {
  std::string dsn;       // the property string to use
  std::string password;  // the password added, or empty when none was
};

// Supplies the password the property string lacks. With `password_file` given: its
// password (UsageError when the property string does not need one). Otherwise, when the
// property string needs one: the per-user file when it exists (ignored with a warning on
// `note` when others can read it), else a prompt on the controlling terminal when
// standard input is one, else nothing (the driver then reports the failed log-in).
PasswordChoice SupplyPassword(const std::string& dsn,
                              const std::optional<std::string>& password_file, std::ostream& note);

}  // namespace orvhost
