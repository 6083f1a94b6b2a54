#include "shell/file_watch.h"

FileWatch::Stamp FileWatch::stamp(const std::string& path) {
  Stamp s;
  std::string why;  // a file that cannot be looked at is as one that is gone
  s.exists = file_stamp(path, &s.file, &why);
  if (!s.exists) s.file = FileStamp{};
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
