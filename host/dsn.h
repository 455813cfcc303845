// The connection property string as the host handles it: showing it without secrets,
// finding the secrets to keep out of messages, and setting its Language entry.
//
// Entries are read with the component's own rules (the data layer's ReadPropertyString:
// "Key=Value;" entries, keys and values trimmed of spaces, a value may be brace-quoted up
// to the first "}", an entry with an empty key ends the string); the "ConnectString"
// value is read as the data layer reads connection strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/connect_string.h"

namespace orvhost {

using DsnEntry = orv::ado::connstr::Property;

// The entries in order, as the component would read them (duplicates included).
std::vector<DsnEntry> ParseDsnEntries(std::string_view dsn);

// Rebuilds a property string from entries: "Key=Value;" each, values brace-quoted when
// they were or when they hold ";" or begin with "{". Throws std::invalid_argument for an
// entry that would not read back the same (see WritePropertyString).
std::string JoinDsnEntries(const std::vector<DsnEntry>& entries);

// A connection string (ODBC or OLE DB style) with the value of every password entry
// replaced by "***", and nothing shown from the first point where readers could read it
// differently (see orv::ado::connstr::Mask).
std::string MaskConnectString(std::string_view connect_string);

// The property string rebuilt from its entries with every secret replaced by "***": the
// password entries of the string itself and those inside its "ConnectString". Text that
// the component ignores (after a closing brace, after an empty key) is left out, so that
// no part of a secret can leak through it.
std::string MaskDsn(std::string_view dsn);

// The secret values of a property string (password entries at the top level and every
// text a driver may read as a password inside "ConnectString"), for scrubbing texts that
// are echoed to a person. The raw string is also read as a connection string, so that
// the tail of a secret that the component's reading cuts off is found as well.
std::vector<std::string> DsnSecrets(std::string_view dsn);

// `text` with every occurrence of every secret of at least three characters replaced by
// "***" (shorter ones would garble ordinary words and are left alone).
std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets);

// The database file that a "ConnectString" of the property string names for SQLite, when
// no such file exists, as the data layer reads the string; nullopt otherwise (another
// target, a string the data layer refuses, NoCreat=0, or the file is there).
std::optional<std::string> MissingSqliteDatabase(std::string_view dsn);

// The property string with its "Language" entry set to `language` (the entry is replaced
// where it stands, or appended). The caller checks that `language` is a plain code.
std::string WithLanguage(std::string_view dsn, std::string_view language);

}  // namespace orvhost
