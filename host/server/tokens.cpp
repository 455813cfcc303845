/*
 * Keeps bearer tokens as salted hashes in a private text file and finds the entry that a presented
 * token belongs to. AddToken and RemoveToken read the whole list, change it in memory and write it
 * back through WriteTokenFile. TokenCache holds the list for lookups and reads the file again when
 * its time or size has changed. Salt and hash stay hex text in TokenEntry and are decoded in
 * FindToken for each comparison.
 */
#include "host/server/tokens.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

constexpr const char* kSource = "orvpains token";

[[noreturn]] void Fail(const std::string& description) {
  orv::Raise(orv::err::kDataAccess, kSource, description);
}

// Writes the high half of each byte first, so 0xA3 gives "a3"; FromHex reads the same order.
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

// Accepts both letter cases: "3F" gives 3 * 16 + 15 = 63. On a bad digit `out` is left holding the
// bytes read so far, so it may be used only after a true result.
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
  // The chain stops at the first step that fails. EVP_MD_CTX_free accepts null, so the one call
  // after it serves both outcomes. The buffer has room for the largest digest and is then cut to
  // the 32 bytes of SHA-256.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
            EVP_DigestUpdate(ctx, token.data(), token.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, md.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  md.resize(len);
  return md;
}

// Tabs, line breaks and commas are separators in the token file, so a name or program id must not
// hold them. The comparison is unsigned, which lets bytes from 0x80 up, as in UTF-8 names, pass.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::vector<TokenEntry> ReadTokenFile(const std::filesystem::path& file) {
  std::vector<TokenEntry> entries;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // A missing file counts as an empty list, which lets AddToken make the first token.
    if (errno == ENOENT) return entries;
    Fail("cannot read the token file " + file.string());
  }
  // A single permission bit for group or others is enough to refuse the file, so mode 0640 fails
  // and 0600 passes.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    Fail("the token file " + file.string() +
         " can be read or written by others than its owner; make it private (chmod 600)");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read the token file " + file.string());
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = orv::Split(line, "\t");
    std::vector<unsigned char> bytes;
    // The lengths stand for 16 salt bytes and 32 hash bytes. `bytes` is only scratch space for
    // checking the digits. One malformed line fails the whole read, so a caller gets no partial
    // list.
    if (fields.size() != 4 || !ValidName(fields[0]) || fields[1].size() != 32 ||
        !FromHex(fields[1], bytes) || fields[2].size() != 64 || !FromHex(fields[2], bytes)) {
      Fail("the token file " + file.string() + " is malformed at line " + std::to_string(number));
    }
    TokenEntry e{fields[0], fields[1], fields[2], {}};
    for (auto& p : orv::Split(fields[3], ",")) {
      std::string id(orv::TrimSpaces(p));
      // Empty ids are dropped, so "A, ,B" gives A and B. An entry left with no ids is kept, but
      // MayCall refuses it every program id.
      if (!id.empty()) e.prog_ids.push_back(std::move(id));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Rewrites the whole file from the entries. Comment lines that were in the old file are not
// carried over, since ReadTokenFile skips them.
void WriteTokenFile(const std::filesystem::path& file, const std::vector<TokenEntry>& entries) {
  std::string text =
      "# orvpains tokens: NAME, salt, salted SHA-256 of the token, program ids (tab-separated)\n";
  for (const auto& e : entries) {
    text += e.name + "\t" + e.salt + "\t" + e.hash + "\t";
    for (size_t i = 0; i < e.prog_ids.size(); ++i) text += (i ? "," : "") + e.prog_ids[i];
    text += "\n";
  }
  std::filesystem::path tmp = file;
  // The temporary file lies in the target's directory because rename replaces atomically only
  // within one file system. The process id keeps two processes from writing the same temporary
  // file.
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot write the token file " + file.string());
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error
  // leaves `done` short, which the next check turns into a failure.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the real name does not come to stand for content
  // that has not reached the disk.
  bool ok = done == text.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Fail("cannot write the token file " + file.string());
  }
}

std::string AddToken(const std::filesystem::path& file, const std::string& name,
                     const std::vector<std::string>& prog_ids) {
  if (!ValidName(name)) {
    Fail("a token name must be 1 to 128 characters without blanks, commas or control characters");
  }
  if (prog_ids.empty()) Fail("give at least one program id the token may call (--progid)");
  for (const auto& p : prog_ids) {
    if (!ValidName(p)) Fail("the program id \"" + p + "\" is not valid");
  }
  std::vector<TokenEntry> entries = ReadTokenFile(file);
  // Names are compared exactly, so "Pay" and "pay" can both exist.
  for (const auto& e : entries) {
    if (e.name == name) Fail("a token named " + name + " exists already; remove it first");
  }
  unsigned char secret[32], salt[16];
  if (RAND_bytes(secret, sizeof secret) != 1 || RAND_bytes(salt, sizeof salt) != 1) {
    Fail("the random source failed; no token was made");
  }
  std::string token = "orv_" + Hex(secret, sizeof secret);
  std::vector<unsigned char> salt_bytes(salt, salt + sizeof salt);
  // The digest covers the token's text with its "orv_" prefix, not the 32 raw bytes, because
  // FindToken hashes the text the caller presents.
  std::vector<unsigned char> md = Digest(salt_bytes, token);
  if (md.empty()) Fail("the digest failed; no token was made");
  entries.push_back({name, Hex(salt, sizeof salt), Hex(md.data(), md.size()), prog_ids});
  // The file is written before the token is returned, so a failed write raises and hands out no
  // token.
  WriteTokenFile(file, entries);
  OPENSSL_cleanse(secret, sizeof secret);
  return token;
}

bool RemoveToken(const std::filesystem::path& file, const std::string& name) {
  std::vector<TokenEntry> entries = ReadTokenFile(file);
  size_t before = entries.size();
  std::erase_if(entries, [&](const TokenEntry& e) { return e.name == name; });
  // When nothing was removed the file is left untouched.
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
    // The size check comes first because CRYPTO_memcmp reads the same length from both sides; it
    // also rejects the empty result of a failed digest. `!found` comes last so that the comparison
    // still runs after a match, and the first match is kept.
    if (got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0 &&
        !found) {
      found = e;
    }
  }
  return found;
}

bool MayCall(const TokenEntry& entry, std::string_view prog_id) {
  for (const auto& p : entry.prog_ids) {
    if (orv::EqualsNoCase(p, prog_id)) return true;
  }
  return false;
}

// A malformed file raises here, so no cache is made from it. When the file is missing, the error
// values stored as time and size differ from those of a real file, and Refresh reads it once it
// appears.
TokenCache::TokenCache(std::filesystem::path file) : file_(std::move(file)) {
  entries_ = ReadTokenFile(file_);
  std::error_code ec;
  mtime_ = std::filesystem::last_write_time(file_, ec);
  size_ = std::filesystem::file_size(file_, ec);
}

// The caller must hold mu_. A file that has disappeared leaves the current list in use.
void TokenCache::Refresh() {
  std::error_code ec;
  auto mtime = std::filesystem::last_write_time(file_, ec);
  if (ec) return;
  auto size = std::filesystem::file_size(file_, ec);
  if (ec || (mtime == mtime_ && size == size_)) return;
  try {
    entries_ = ReadTokenFile(file_);
    // The time and size were taken before the read and are stored only after it succeeds. A failed
    // read is therefore tried again at the next Find, and a change made during the read is noticed
    // then.
    mtime_ = mtime;
    size_ = size;
  } catch (const orv::ComError&) {
    // Keep the last good list; the file may be half way through being replaced.
  }
}

// Returns a copy of the entry, which stays valid when a later call replaces the list.
std::optional<TokenEntry> TokenCache::Find(std::string_view token) {
  std::lock_guard lock(mu_);
  Refresh();
  return FindToken(entries_, token);
}

// Counts the list as last read, without looking at the file.
size_t TokenCache::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace orvhost::server
