// The one reading of connection strings and connection property strings, shared by the
// translation for the ODBC driver, Connection::Open, the secret finders and every masker,
// so that what a mask hides is what a driver reads as a password.
//
// Two formats:
// - A connection string ("Driver=...;PWD=..." for ODBC, "Provider=...;Password=..." for
//   OLE DB): "Key=Value" parts separated by ";", empty parts skipped, keys and values
//   trimmed of blanks. A value may be brace-quoted ("{...}", "}}" inside stands for "}");
//   in a string with a Provider entry it may also be quoted with " or ' (the quote doubled
//   inside).
// - A connection property string (the caller's "Key=Value;" list): a value may be
//   brace-quoted up to the first "}" with whatever follows up to the next ";" dropped;
//   keys and values trimmed of spaces; an entry with an empty key ends the string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ado::connstr {

inline constexpr size_t kNowhere = static_cast<size_t>(-1);

// One "Key=Value" part of a connection string. Offsets index the string that was read.
struct Entry {
  std::string key;         // as written, blanks trimmed
  std::string value;       // unquoted
  char quote = 0;          // '{', '"' or '\'' when the value was quoted, else 0
  size_t begin = 0;        // the key's first character
  size_t value_begin = 0;  // the value's first character (its opening quote, if any)
  size_t end = 0;          // just past the part (its ";" or the end of the string)
};

struct Parsed {
  std::vector<Entry> entries;
  // False when a part could not be read: no "=", a quote left open, text after a closing
  // quote. Such a string must not reach a driver.
  bool ok = true;
  // The first offset from which readers of connection strings may read the text
  // differently: an unreadable part, a quote in a string whose syntax has none (an ODBC
  // string), a brace or quote inside a plain value or a key. kNowhere when the whole
  // string reads one way only. A mask shows nothing from here on.
  size_t doubtful_at = kNowhere;
  bool ole_db = false;  // the string has a Provider entry
};

// Reads a connection string (see above). Never raises; the result says what it could not
// read.
Parsed Parse(std::string_view text);

// Whether a key names a password: its name holds "pwd", "passwd" or "password" in any
// case ("PWD", "Password", "Jet OLEDB:Database Password", ";PWD" after an empty entry).
bool IsPasswordKey(std::string_view key);

// Every text a reader of `connect_string` may take for a password: the password values of
// the reading above and, when the string is doubtful, those of a plain reading that knows
// no quotes (a value runs to the next ";"), with and without the quotes around them. For
// keeping secrets out of messages; empty values are left out.
std::vector<std::string> Secrets(std::string_view connect_string);

// The connection string with every password value replaced by "***", for messages and
// logs. Entries are written "Key=Value" joined by ";", the values as they were written.
// From the first doubtful point on nothing is shown: the entry holding it shows
// "Key=***" (or "***" when the key itself is in doubt) and any text after it one more
// "***".
std::string Mask(std::string_view connect_string);

// Writes a value for an ODBC connection string so that reading it back gives the same
// value: brace-quoted ("}" doubled) when it holds ";", a brace or a quote, or blanks at
// its edges; as it is otherwise.
std::string QuoteOdbcValue(std::string_view value);

// Replaces (or adds) the UID and PWD entries of an ODBC string; empty arguments leave the
// string's own. The result is written from the entries read, each value quoted as needed.
std::string WithCredentials(std::string_view odbc_string, std::string_view user,
                            std::string_view password);

// What a connection string opens, as its one reading resolves it.
struct Target {
  enum class Kind {
    SqliteFile,      // a SQLite database file
    SqliteOther,     // SQLite on ":memory:" or a "file:" name, never a plain file
    SqlServer,       // a SQL Server database, reached through the FreeTDS driver
    DataSourceName,  // a data source the driver manager knows (DSN=)
    OtherDriver,     // any other ODBC driver
  };
  Kind kind = Kind::OtherDriver;
  std::string driver;           // the Driver value ("FreeTDS" for an OLE DB string)
  bool driver_is_path = false;  // the Driver value names a file rather than a driver
  std::string file;             // SqliteFile: absolute, with ".", ".." and symbolic links resolved
  std::string given;     // SqliteFile, SqliteOther: the Database value as the caller wrote it
  std::string host;      // SqlServer: lower case, "host\instance" when an instance is looked up
  int port = 0;          // SqlServer: 0 while an instance is looked up
  std::string database;  // SqlServer: as written ("" for the login's default)
  std::string dsn;       // DataSourceName
};

// The one reading of a connection string: what it opens, the entries that say anything
// else, and the string for the ODBC driver written from them. Every consumer (the data
// layer's connection, the server's allow check, the native SQLite backend) works from
// this reading, never from the caller's text.
struct Reading {
  Target target;
  std::vector<Entry> entries;  // as read, each key once
  // Keys (as written) of entries that are neither the target, the driver, credentials
  // nor names of the client (application, workstation, character set, protocol version):
  // options such as LoadExt, NoCreat, StepAPI, Timeout.
  std::vector<std::string> options;
  // SQLite: the caller asked for a missing file to be created (NoCreat=0); without it no
  // connection ever creates a database.
  bool may_create = false;
  std::string odbc;  // for the ODBC driver manager
};

// Reads a connection string once for all its consumers. Raises 0x80004005 (source: the
// data layer) with a description that never echoes the string when: it holds the
// character 0; a part cannot be read (no "=", a quote left open, text after a closing
// quote); a key or a quote or brace stands in a key; a key is given twice (compared
// without regard to case, blanks around it or runs of blanks inside it, its synonyms
// counting as the same key: Server, Data Source, Address...; Database, Initial Catalog;
// UID, User ID; PWD, Password); both a data source name and a driver are given; a driver
// name holds a brace or ";"; an OLE DB string cannot be translated (see
// ToOdbcConnectString); a SQLite string names no database file, or a value the SQLite
// driver cannot read back (it knows no quoting: a value with ";").
Reading ReadConnectString(std::string_view connect_string);

// "The SQLite database file FILE does not exist (a database named by the caller is never
// created).": the one text of that refusal, wherever it is made.
std::string MissingDatabaseText(std::string_view file);

// The SQLite file of a reading that does not exist, as the caller wrote it, unless the
// reading may create it (or its folder is missing too, which the driver reports with its
// cause); nothing for other targets.
std::optional<std::string> MissingDatabase(const Reading& reading);
// Raises the data layer's error for the file MissingDatabase names.
void RequireExistingDatabase(const Reading& reading);

// Whether a Driver value names a library file instead of a configured driver: it holds
// "/" or ends with ".so" (any case, a version suffix included).
bool DriverIsPath(std::string_view driver);

// One entry of a connection property string.
struct Property {
  std::string key;
  std::string value;
  bool braced = false;  // the value was written in braces
};

// The entries of a connection property string in order, duplicates included, exactly as
// the component's parser reads them. Never raises.
std::vector<Property> ReadPropertyString(std::string_view text);

// Whether `value` can be written into a property string so that it reads back the same:
// false for values with blanks at their edges and for values holding "}" that also hold
// ";" or begin with "{".
bool PropertyValueWritable(std::string_view value);

// Writes entries as "Key=Value;" each, a value in braces when it was braced or holds ";"
// or begins with "{". A key that is empty or holds "=" or has spaces at its edges, or a
// value that PropertyValueWritable refuses, throws std::invalid_argument.
std::string WritePropertyString(const std::vector<Property>& entries);

}  // namespace orv::ado::connstr
