// Bearer tokens of the server: a file that stores, per token, its name, a random salt,
// the salted SHA-256 of the token and the program ids the token may call. The token
// itself is shown once when it is made and stored nowhere.
//
// File format, one token per line, fields separated by a tab:
//   NAME <tab> SALT (32 hex digits) <tab> HASH (64 hex digits) <tab> PROGID[,PROGID...]
// Lines beginning with "#" and blank lines are ignored. The file is written with mode 0600
// and replaced atomically (a temporary file renamed over it).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvhost::server {

struct TokenEntry {
  std::string name;
  std::string salt;  // hex
  std::string hash;  // hex of SHA-256(salt bytes + token)
  std::vector<std::string> prog_ids;
};

// Reads a token file. A missing file is an empty list. Raises ComError (0x80004005, source
// "orvpains token") naming the file and line for a malformed line, and when the file can
// be read by others than its owner (a token file must be private).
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

// The server's view of the token file: read at start and read again when the file's
// modification time or size changes, so that `token add` and `token remove` take effect
// without a restart. Safe to use from many threads.
class TokenCache {
 public:
  explicit TokenCache(std::filesystem::path file);
  // As FindToken on the current list. When the file became unreadable or malformed, the
  // last good list stays in use.
  std::optional<TokenEntry> Find(std::string_view token);
  size_t size();

 private:
  void Refresh();
  std::filesystem::path file_;
  std::mutex mu_;
  std::vector<TokenEntry> entries_;
  std::filesystem::file_time_type mtime_{};
  uintmax_t size_ = 0;
};

}  // namespace orvhost::server
