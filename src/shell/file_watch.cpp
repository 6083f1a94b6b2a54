#include "shell/file_watch.h"

#include <sys/stat.h>

FileWatch::Stamp FileWatch::stamp(const std::string& path) {
  Stamp s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.status_ns = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

void FileWatch::watch(const char* path) {
  path_ = path;
  loaded_ = last_ = stamp(path_);
}

bool FileWatch::changed() {
  if (path_.empty()) return false;
  const Stamp now = stamp(path_);
  const bool settled = now == last_;
  last_ = now;
  if (!settled || now == loaded_ || !now.exists) return false;
  loaded_ = now;
  return true;
}
