// Reading the small files the host is given (a configuration, a token file, a password
// file, a token): a regular file only, never more than a size fit for its kind, and a
// message that names the file and what is wrong with it, a missing permission included.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvhost {

// Sizes fit for each kind of file.
inline constexpr size_t kConfigFileLimit = 1 << 20;  // serve --config
inline constexpr size_t kTokenStoreLimit = 1 << 20;  // the server's token file (--tokens)
inline constexpr size_t kTokenFileLimit = 4096;      // one bearer token (--token-file)
inline constexpr size_t kPasswordFileLimit = 4096;   // --password-file, the per-user file

// Why a file could not be read; `error` is the errno value behind it (ENOENT for a
// missing file, EACCES, EFBIG for one past its limit, EINVAL for one that is no regular
// file).
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

// The whole of the regular file `path`, `what` naming its kind in messages ("the token
// file"). Throws FileError naming the file when it is missing, cannot be opened (for a
// missing permission: which one, on the file or on which directory, and the user this
// process runs as), is a FIFO, a device or a directory (which are never read: they may
// never end), or holds more than `limit` bytes (nothing past the limit is read). With
// `st`, fills in the status of the file that was read.
std::string ReadBoundedFile(const std::string& path, size_t limit, std::string_view what,
                            struct stat* st = nullptr);

// What ReadBoundedFile would say about the file, without reading it: "" when it is a
// regular file this process may open for reading. For files that a library reads itself
// (a certificate, a key).
std::string FileReadProblem(const std::string& path, std::string_view what);

}  // namespace orvhost
