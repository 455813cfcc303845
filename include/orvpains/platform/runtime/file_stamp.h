// What a file is at one moment, from one stat of its path: whether it is there, which file
// it is (device and inode: a file replaced by renaming another over it is another file),
// its size, its times of change and of status change, its mode and owner. Two stamps of
// the same path compare equal only while nobody has written, replaced, moved or chmod-ed
// the file in between; readers that keep what they read of a file use them to tell when
// to read it again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace orv {

struct FileStamp {
  bool exists = false;
  int error = 0;  // errno of the stat when the file is not there (or cannot be looked at)
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;  // the content's time of change
  int64_t changed_ns = 0;   // the status's time of change (rights, links, owner)
  mode_t mode = 0;
  uid_t owner = 0;

  // One stat of `path`, following links.
  static FileStamp Of(const std::string& path);
  // Whether both stamps are of one existing file, whatever happened to it in between.
  bool SameFile(const FileStamp& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
  bool operator==(const FileStamp&) const = default;
};

}  // namespace orv
