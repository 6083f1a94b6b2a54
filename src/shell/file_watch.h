// --watch: notices when the shown figure's file changes on disk. A change is
// reported once the file has held still between two looks, so that a file
// that is still being written is not read half done.
#pragma once

#include <string>

#include "host/files.h"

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
    FileStamp file;  // its change time: a file made unreadable changes only that
    bool operator==(const Stamp& o) const {
      return exists == o.exists && file.device == o.file.device && file.inode == o.file.inode &&
             file.size == o.file.size && file.modified_ns == o.file.modified_ns &&
             file.changed_ns == o.file.changed_ns;
    }
  };
  static Stamp stamp(const std::string& path);

  std::string path_;
  Stamp loaded_, last_;
};
