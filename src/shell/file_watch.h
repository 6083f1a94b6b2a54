// --watch: notices when the shown figure's file changes on disk. A change is
// reported once the file has held still between two looks, so that a file
// that is still being written is not read half done.
#pragma once

#include <sys/types.h>

#include <string>

class FileWatch {
 public:
  // Looks at `path` from now on; what it is now counts as unchanged.
  void watch(const char* path);
  // One look. True when the file differs from what was last taken as
  // unchanged and is the same as at the previous look; it is then taken as
  // unchanged.
  bool changed();

 private:
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    long long status_ns = 0;  // a file made unreadable changes only this
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stamp(const std::string& path);

  std::string path_;
  Stamp loaded_, last_;
};
