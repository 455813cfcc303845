/*
 * Reads and writes the token file, makes and removes tokens, and matches a presented token against
 * the stored salted digests. EntryProblem holds the rule for a stored entry, and both the line
 * writer and the line reader apply it. Adding and removing read the whole list, change it in
 * memory and write it all back. TokenCache keeps a parsed list behind a mutex and compares the
 * file's stamp before it answers Find or Refusal, so a changed file is read again by the next such
 * call. File errors leave here as ComError, with the line number for a malformed line.
 */
#include "host/server/tokens.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "host/bounded_file.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

constexpr const char* kSource = "orvpains token";

[[noreturn]] void Fail(const std::string& description) {
  orv::Raise(orv::err::kDataAccess, kSource, description);
}

// Two digits per byte, the high half first: the byte 0xAF becomes "af". The digits are in lower
// case because LowerHex accepts nothing else in a stored salt or hash.
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Accepts either case: "4f" gives 4 * 16 + 15 = 79. `out` means something only when the result is
// true, since a bad digit halfway leaves the bytes read so far in it.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2) return false;
  out.clear();
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// SHA-256 of the salt's bytes followed by the token; empty when the digest fails.
std::vector<unsigned char> Digest(const std::vector<unsigned char>& salt, std::string_view token) {
  std::vector<unsigned char> md(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The chain stops at the first step that fails, so a null context is never used.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
            EVP_DigestUpdate(ctx, token.data(), token.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, md.data(), &len) == 1;
  // Runs on failure too; OpenSSL accepts a null context here.
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  // The buffer has room for the largest digest; SHA-256 fills 32 bytes of it.
  md.resize(len);
  return md;
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    // The cast matters where char is signed: a byte from 0x80 up, as in UTF-8 text, would be
    // negative and count as a control character. Tab and comma are refused because they separate
    // fields and program ids in the file.
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == 0x7F) return false;
  }
  return true;
}

bool LowerHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// What is wrong with an entry, or "".
std::string EntryProblem(const TokenEntry& e) {
  if (!ValidName(e.name)) {
    return "the name is not 1 to 128 characters without blanks, commas or control characters";
  }
  // 32 digits are the 16 salt bytes AddToken draws, and 64 are the 32 bytes of a SHA-256 digest.
  if (!LowerHex(e.salt, 32)) return "the salt is not 32 lower-case hex digits";
  if (!LowerHex(e.hash, 64)) return "the hash is not 64 lower-case hex digits";
  if (e.prog_ids.empty()) return "no program id is given";
  for (const auto& p : e.prog_ids) {
    if (!ValidName(p)) {
      return "a program id is not 1 to 128 characters without blanks, commas or control "
             "characters";
    }
  }
  return "";
}

}  // namespace

std::string TokenLine(const TokenEntry& e) {
  if (std::string why = EntryProblem(e); !why.empty()) {
    // The name goes into the message only when it is valid itself, so a line break or control
    // character in it never reaches the text.
    Fail("the token " + (ValidName(e.name) ? e.name + " " : std::string()) +
         "cannot be written: " + why);
  }
  std::string line = e.name + "\t" + e.salt + "\t" + e.hash + "\t";
  for (size_t i = 0; i < e.prog_ids.size(); ++i) line += (i ? "," : "") + e.prog_ids[i];
  return line;
}

std::optional<TokenEntry> ReadTokenLine(std::string_view line) {
  // Only a line with no characters at all counts as blank; one holding just spaces goes on and
  // fails the field count.
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::vector<std::string> fields = orv::Split(line, "\t");
  if (fields.size() != 4) {
    throw std::invalid_argument("it does not have 4 fields separated by tabs");
  }
  TokenEntry e{fields[0], fields[1], fields[2], orv::Split(fields[3], ",")};
  if (std::string why = EntryProblem(e); !why.empty()) throw std::invalid_argument(why);
  return e;
}

std::vector<TokenEntry> ReadTokenFile(const std::filesystem::path& file) {
  std::vector<TokenEntry> entries;
  struct stat st {};
  std::string text;
  try {
    text = ReadBoundedFile(file.string(), kTokenStoreLimit, "the token file", &st);
  } catch (const FileError& e) {
    // Only a missing file counts as an empty list, which lets AddToken create the first one. Any
    // other failure is raised, or a later write would replace tokens that merely could not be
    // read.
    if (e.error() == ENOENT) return entries;
    Fail(e.what());
  }
  // The mode of the file that was read, not of whatever the path names a moment later.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    Fail("the token file " + file.string() +
         " can be read or written by others than its owner; make it private (chmod 600)");
  }
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its line feed. With "a\nb" the second pass finds none, ends at 3 and
    // sets `at` to 4, which stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    // Comments and blank lines are counted too, so the number in a message is the one an editor
    // shows.
    ++number;
    std::optional<TokenEntry> e;
    try {
      e = ReadTokenLine(line);
    } catch (const std::invalid_argument& why) {
      Fail("the token file " + file.string() + " is malformed at line " + std::to_string(number) +
           ": " + why.what());
    }
    if (!e) continue;
    // Names are compared exactly, case included. RemoveToken erases by name, so a name has to
    // stand for one entry.
    for (const auto& other : entries) {
      if (other.name == e->name) {
        Fail("the token file " + file.string() + " is malformed at line " + std::to_string(number) +
             ": the name " + e->name + " is given twice");
      }
    }
    entries.push_back(std::move(*e));
  }
  return entries;
}

void WriteTokenFile(const std::filesystem::path& file, const std::vector<TokenEntry>& entries) {
  std::string text =
      "# orvpains tokens: NAME, salt, salted SHA-256 of the token, program ids (tab-separated)\n";
  // TokenLine raises for a bad entry before any file is opened, so the existing file stays as it
  // was.
  for (const auto& e : entries) text += TokenLine(e) + "\n";
  // The temporary file lies in the same directory, because a rename replaces a file atomically
  // only within one file system. The process id keeps two processes from sharing it.
  std::filesystem::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot write the token file " + file.string());
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the next one starts at `done`. An error or a
    // count of 0 ends the loop, and the short total then makes `ok` false.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The contents are forced to disk before the rename; otherwise a crash could leave the new name
  // on an incomplete file.
  bool ok = done == text.size() && ::fsync(fd) == 0;
  // close stands first so that the descriptor is closed even when `ok` is already false.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Fail("cannot write the token file " + file.string());
  }
}

std::string AddToken(const std::filesystem::path& file, const std::string& name,
                     const std::vector<std::string>& prog_ids) {
  // The arguments are checked before the file is read or any random bytes are drawn.
  if (!ValidName(name)) {
    Fail("a token name must be 1 to 128 characters without blanks, commas or control characters");
  }
  if (prog_ids.empty()) Fail("give at least one program id the token may call (--progid)");
  for (const auto& p : prog_ids) {
    if (!ValidName(p)) Fail("the program id \"" + p + "\" is not valid");
  }
  std::vector<TokenEntry> entries = ReadTokenFile(file);
  for (const auto& e : entries) {
    if (e.name == name) Fail("a token named " + name + " exists already; remove it first");
  }
  unsigned char secret[32], salt[16];
  if (RAND_bytes(secret, sizeof secret) != 1 || RAND_bytes(salt, sizeof salt) != 1) {
    Fail("the random source failed; no token was made");
  }
  std::string token = "orv_" + Hex(secret, sizeof secret);
  std::vector<unsigned char> salt_bytes(salt, salt + sizeof salt);
  // The digest covers the whole text with its "orv_" prefix, 68 characters, so FindToken must be
  // given the prefix as well.
  std::vector<unsigned char> md = Digest(salt_bytes, token);
  if (md.empty()) Fail("the digest failed; no token was made");
  entries.push_back({name, Hex(salt, sizeof salt), Hex(md.data(), md.size()), prog_ids});
  // Written before the token is returned: if this raises, the caller gets no token that the file
  // does not know.
  WriteTokenFile(file, entries);
  OPENSSL_cleanse(secret, sizeof secret);
  return token;
}

bool RemoveToken(const std::filesystem::path& file, const std::string& name) {
  std::vector<TokenEntry> entries = ReadTokenFile(file);
  size_t before = entries.size();
  std::erase_if(entries, [&](const TokenEntry& e) { return e.name == name; });
  // Nothing was erased, so the file is not rewritten and no TokenCache reads it again for nothing.
  if (entries.size() == before) return false;
  WriteTokenFile(file, entries);
  return true;
}

std::optional<TokenEntry> FindToken(const std::vector<TokenEntry>& entries,
                                    std::string_view token) {
  std::optional<TokenEntry> found;
  std::vector<unsigned char> salt, want;
  for (const auto& e : entries) {
    if (!FromHex(e.salt, salt) || !FromHex(e.hash, want)) continue;
    std::vector<unsigned char> got = Digest(salt, token);
    // The sizes are compared first because CRYPTO_memcmp needs equal lengths; a failed digest is
    // empty and drops out here. `!found` comes last so that the comparison still runs after a
    // match, and the first match is kept.
    if (got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0 &&
        !found) {
      found = e;
    }
  }
  return found;
}

bool MayCall(const TokenEntry& entry, std::string_view prog_id) {
  // An id matches only as a whole; there are no prefixes or wildcards.
  for (const auto& p : entry.prog_ids) {
    if (orv::EqualsNoCase(p, prog_id)) return true;
  }
  return false;
}

TokenCache::TokenCache(std::filesystem::path file, Note note)
    : file_(std::move(file)), note_(std::move(note)) {
  // The stamp is taken before the read. If the file changes in between, the stamp is the older one
  // and the next Refresh reads again; the other way round the change would go unnoticed.
  stamp_ = orv::FileStamp::Of(file_.string());
  entries_ = ReadTokenFile(file_);
}

std::string TokenCache::Load(const orv::FileStamp& stamp) {
  // Kept even when the read below fails, so a bad file is read once per change and not on every
  // call.
  stamp_ = stamp;
  try {
    entries_ = ReadTokenFile(file_);
    // Must be noted before the next line clears the reason.
    const bool was_refusing = !refusal_.empty();
    refusal_.clear();
    // A missing file raises nothing: the list is empty and `refusal_` too, so Find simply matches
    // no token.
    if (!stamp.exists) {
      return "the token file " + file_.string() + " is gone: no token is accepted";
    }
    return std::string(was_refusing ? "the token file is usable again: " : "") +
           "read the token file " + file_.string() + ": " + std::to_string(entries_.size()) +
           (entries_.size() == 1 ? " token" : " tokens");
  } catch (const orv::ComError& e) {
    // No token of a file that cannot be trusted stays valid.
    entries_.clear();
    refusal_ = e.info().description;
    return "refusing every call until the token file is put right: " + refusal_;
  }
}

// The caller holds `mu_`. `note_` runs under that lock, so it must not call back into this cache:
// std::mutex is not recursive and the thread would block on itself.
void TokenCache::Refresh() {
  const orv::FileStamp now = orv::FileStamp::Of(file_.string());
  if (now == stamp_) return;
  std::string what = Load(now);
  if (note_) note_(what);
}

std::optional<TokenEntry> TokenCache::Find(std::string_view token) {
  std::lock_guard lock(mu_);
  Refresh();
  if (!refusal_.empty()) return std::nullopt;
  return FindToken(entries_, token);
}

std::string TokenCache::Refusal() {
  std::lock_guard lock(mu_);
  Refresh();
  return refusal_;
}

// Loads without comparing stamps and does not call `note_`; the caller gets the line to log.
std::string TokenCache::Reload() {
  std::lock_guard lock(mu_);
  return Load(orv::FileStamp::Of(file_.string()));
}

// Does not look at the file: this is the count from the last load, and 0 while calls are refused.
size_t TokenCache::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace orvhost::server
