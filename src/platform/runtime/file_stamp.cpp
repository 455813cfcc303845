/*
 * Takes a file's identity and state from a single stat call, so that comparing two stamps tells
 * whether a path still names the same unchanged file.
 */
#include "platform/runtime/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>

namespace orv {

namespace {

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Lets the caller tell an absent file from one that cannot be examined.
    s.error = errno;
    return s;
  }
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified_ns = Nanoseconds(st.st_mtim);
  s.changed_ns = Nanoseconds(st.st_ctim);
  s.mode = st.st_mode;
  s.owner = st.st_uid;
  return s;
}

}  // namespace orv
