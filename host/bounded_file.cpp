/*
 * Reads a small file whole into memory under a size cap, and turns failures into messages that
 * name the file and the cause. ReadBoundedFile opens the file first, then checks kind and size on
 * the open descriptor, and only then reads. FileReadProblem repeats the opening and the kind check
 * but returns the message instead of throwing it. Both take their wording from the same helpers,
 * so a given problem reads alike from either.
 */
#include "host/bounded_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace orvhost {

namespace {

// The name is copied out at once because getpwuid returns storage that a later lookup may
// overwrite. An id without an account entry is shown as its number.
std::string UserName(uid_t uid) {
  if (const passwd* pw = getpwuid(uid); pw && pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* gr = getgrgid(gid); gr && gr->gr_name) return gr->gr_name;
  return "gid " + std::to_string(gid);
}

std::string Mode(mode_t mode) {
  char text[8];
  // The mask drops the file type bits and keeps set-id and sticky bits: 0100600 becomes "0600".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Owner, group and mode of an entry: "owned by root:root, mode 0600".
std::string Owner(const struct stat& st) {
  return "owned by " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + ", mode " +
         Mode(st.st_mode);
}

std::string Process() {
  return "this process runs as " + UserName(geteuid()) + " (uid " + std::to_string(geteuid()) + ")";
}

// The message for a file that open() refused with `error`.
std::string OpenProblem(const std::string& path, std::string_view what, int error) {
  const std::string head = "cannot read " + std::string(what) + " " + path + ": ";
  if (error == ENOENT) {
    // Distinguish a missing directory on the way from a missing file.
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, meaning the current directory, so it skips this test.
    // The error_code overload reports trouble by returning false rather than throwing.
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
      return head + "the directory " + dir.string() + " does not exist";
    }
    return head + "the file does not exist";
  }
  if (error != EACCES && error != EPERM) return head + std::strerror(error);
  // Which permission is missing: search (x) on a directory of the path, or read (r) on
  // the file itself.
  std::filesystem::path walked;
  // Made absolute so that the walk starts at the root and also covers the directories above a
  // relative path.
  const std::filesystem::path full = std::filesystem::absolute(path);
  const std::filesystem::path dir = full.parent_path();
  for (const auto& part : dir) {
    // For /etc/app/token this tries "/", "/etc" and "/etc/app" in turn, and the first one refused
    // is the one reported.
    walked /= part;
    if (access(walked.c_str(), X_OK) != 0 && errno == EACCES) {
      struct stat st {};
      std::string who = stat(walked.c_str(), &st) == 0 ? " (" + Owner(st) + ")" : "";
      return head + "permission denied: " + Process() +
             ", which lacks search (x) permission on the directory " + walked.string() + who;
    }
  }
  struct stat st {};
  std::string who = stat(path.c_str(), &st) == 0 ? ", " + Owner(st) : "";
  return head + "permission denied: " + Process() +
         ", which lacks read (r) permission on the file" + who;
}

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string Limit(size_t bytes) {
  // The larger unit is tried first, since a multiple of 1 MiB is also a multiple of 1024. Only
  // exact multiples are shortened: 4096 gives "4 KiB", 5000 gives "5000 bytes".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string NotRegular(const std::string& path, std::string_view what, mode_t mode) {
  return "cannot read " + std::string(what) + " " + path + ": it is " + KindOf(mode) +
         ", not a regular file";
}

std::string TooLarge(const std::string& path, std::string_view what, size_t limit) {
  return std::string(what) + " " + path + " is larger than " + Limit(limit) +
         ", more than such a file holds; it is not read";
}

}  // namespace

std::string ReadBoundedFile(const std::string& path, size_t limit, std::string_view what,
                            struct stat* st_out) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Saved first, because the calls OpenProblem makes can change errno.
    const int error = errno;
    throw FileError(OpenProblem(path, what, error), error);
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the checks and the read concern the same file even if
  // the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    // No object owns the descriptor, so each failure branch from here on has to close it before it
    // throws.
    close(fd);
    throw FileError("cannot read " + std::string(what) + " " + path + ": " + std::strerror(error),
                    error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw FileError(NotRegular(path, what, st.st_mode), EINVAL);
  }
  // Refuses by the reported size before a buffer is allocated; the count after the loop catches
  // what that size did not show.
  if (static_cast<uintmax_t>(st.st_size) > limit) {
    close(fd);
    throw FileError(TooLarge(path, what, limit), EFBIG);
  }
  std::string text;
  // The one extra byte tells a full file from an oversized one: with a limit of 4096, reading 4096
  // bytes passes and 4097 fails.
  text.resize(limit + 1);
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    // A signal may interrupt the read before any data arrives, so it is tried again. A short read
    // is no end either; only 0 is.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw FileError("cannot read " + std::string(what) + " " + path + ": " + std::strerror(error),
                      error);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A file that grew after its size was taken.
  if (got > limit) throw FileError(TooLarge(path, what, limit), EFBIG);
  text.resize(got);
  // Filled in only on success, with the status taken before reading, so st_size can differ from
  // the length of the text.
  if (st_out) *st_out = st;
  return text;
}

std::string FileReadProblem(const std::string& path, std::string_view what) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return OpenProblem(path, what, errno);
  struct stat st {};
  // Size plays no part here, as the caller gives no limit.
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) return NotRegular(path, what, st.st_mode);
  return "";
}

}  // namespace orvhost
