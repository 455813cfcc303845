// Bearer tokens of the server: a file that stores, per token, its name, a random salt,
// the salted SHA-256 of the token and the program ids the token may call. The token
// itself is shown once when it is made and stored nowhere.
//
// File format, one token per line, fields separated by a tab:
//   NAME <tab> SALT (32 hex digits) <tab> HASH (64 hex digits) <tab> PROGID[,PROGID...]
// Lines beginning with "#" and blank lines are ignored; lines end with a line feed alone.
// A name or program id is 1 to 128 characters without blanks, commas or control
// characters (a carriage return included); the reader and the writer hold every line to
// the same rule (TokenLine, ReadTokenLine), so that what one accepts the other does. The
// file is written with mode 0600 and replaced atomically (a temporary file renamed over
// it), and read whole, at most kTokenStoreLimit bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/file_stamp.h"

namespace orvhost::server {

struct TokenEntry {
  std::string name;
  std::string salt;  // hex
  std::string hash;  // hex of SHA-256(salt bytes + token)
  std::vector<std::string> prog_ids;
};

// The line of an entry (without its line feed). Raises ComError (0x80004005, source
// "orvpains token") when the entry's name or a program id breaks the rule above, when it
// has no program id, or when its salt or hash is not 32 or 64 lower-case hex digits.
std::string TokenLine(const TokenEntry& entry);

// The entry of one line (without its line feed): nothing for a comment or a blank line.
// Raises std::invalid_argument saying what is wrong for a line TokenLine would not write.
std::optional<TokenEntry> ReadTokenLine(std::string_view line);

// Reads a token file. A missing file is an empty list. Raises ComError (0x80004005, source
// "orvpains token") naming the file and line for a malformed line or a name given twice,
// naming the file and the permission it lacks when it cannot be read, and when the file
// can be read or written by others than its owner (a token file must be private) or is no
// regular file or too large.
std::vector<TokenEntry> ReadTokenFile(const std::filesystem::path& file);

// Writes the list (mode 0600, atomically). Raises ComError when it cannot.
void WriteTokenFile(const std::filesystem::path& file, const std::vector<TokenEntry>& entries);

// Makes a new token for NAME with the program ids, adds it to the file and returns the
// token (64 hex digits of 32 random bytes, prefixed "orv_"). Raises ComError when NAME is
// taken, is empty or holds a tab, comma or line break or blank, when no program id is
// given, or when the random source fails.
std::string AddToken(const std::filesystem::path& file, const std::string& name,
                     const std::vector<std::string>& prog_ids);

// Removes NAME; false when it was not there.
bool RemoveToken(const std::filesystem::path& file, const std::string& name);

// The entry whose hash matches `token`, or nothing. Every entry is compared, each in
// constant time, so the time taken does not tell how much of a token was right.
std::optional<TokenEntry> FindToken(const std::vector<TokenEntry>& entries, std::string_view token);

// Whether the entry may call the program id (compared without regard to case).
bool MayCall(const TokenEntry& entry, std::string_view prog_id);

// The server's view of the token file: read at start and read again whenever the file
// changes (another file renamed over it, its contents, size, mode or owner), and on
// Reload (SIGHUP), so that `token add` and `token remove` take effect without a restart
// and a removed token stops working at once. A file that disappears leaves no token
// valid; one that becomes readable by others, unreadable or malformed makes every call be
// refused (Refusal says why) until it is put right. Each change is reported once through
// `note`. Safe to use from many threads.
class TokenCache {
 public:
  using Note = std::function<void(const std::string&)>;
  // Raises what ReadTokenFile raises: a server does not start on a bad token file.
  explicit TokenCache(std::filesystem::path file, Note note = {});
  // As FindToken on the current list; nothing while calls are refused.
  std::optional<TokenEntry> Find(std::string_view token);
  // "" while the file is usable, else why every call is refused (names the file: for the
  // server's log, not for callers).
  std::string Refusal();
  // Reads the file again now, whatever its state; returns one line for the server's log.
  std::string Reload();
  size_t size();

 private:
  // Re-reads the file (the lock held); returns what happened, for the log.
  std::string Load(const orv::FileStamp& stamp);
  void Refresh();

  std::filesystem::path file_;
  Note note_;
  std::mutex mu_;
  std::vector<TokenEntry> entries_;
  std::string refusal_;
  orv::FileStamp stamp_;
};

}  // namespace orvhost::server
