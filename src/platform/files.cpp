/*
 * Small wrappers over POSIX calls for opening, stamping, replacing and creating files and for
 * finding the home folder. Those that can report a failure return null or false and put the reason
 * in *why, which is left untouched on success.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// On success the stream owns the descriptor and the caller closes it with fclose. The reason may
// point into strerror's buffer, which a later call can overwrite.
std::FILE* open_regular_file(const char* path, const char** why) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // Checks the opened descriptor and not the path, so the file examined is the one that will be
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  // The non-blocking flag served the open alone. A failure of fcntl or of fdopen leaves f null and
  // shares the cleanup below.
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = ::fdopen(fd, "r");
  if (f == nullptr) {
    *why = std::strerror(errno);
    ::close(fd);
  }
  return f;
}

bool make_temporary_file(const std::string& prefix, const std::string& suffix, std::string* path,
                         std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  *path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
  // mkstemps replaces the six X's in place and needs the suffix length to find them. The file is
  // created by this call, so its name is reserved when the descriptor is closed; removing it is
  // left to the caller.
  const int fd = mkstemps(path->data(), int(suffix.size()));
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool file_stamp(const std::string& path, FileStamp* stamp, std::string* why) {
  struct stat st;
  // Follows symbolic links, so the stamp is that of the file linked to.
  if (::stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->device = static_cast<unsigned long long>(st.st_dev);
  stamp->inode = static_cast<unsigned long long>(st.st_ino);
  stamp->modified_ns =
      static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp->changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

bool write_file_atomically(const std::string& path, const std::string& data, std::string* why) {
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // write may take just part of the data; the next round goes on from there.
    done += size_t(n);
  }
  // Flushed before the rename, so that after a crash the new name does not stand for data that
  // never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closed on failure as well, but the first error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    *why = std::strerror(error);
    return false;
  }
  return true;
}

// A null time pointer sets both access and modification time to now. The result is ignored, so a
// missing file passes silently.
void mark_file_used(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "";
}

// On failure fd stays open and remains the caller's; on success closing the stream closes it.
std::FILE* open_descriptor_for_writing(int fd, const char** why) {
  // fcntl also fails for a number that is not an open descriptor, which gives the same answer as
  // one open just for reading.
  const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    *why = "it is not open for writing";
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) *why = std::strerror(errno);
  return f;
}
