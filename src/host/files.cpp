/*
 * Wraps the system's file calls so that callers get a plain result, often with a readable reason,
 * in place of errno. The writers differ in what a failure leaves: write_file_atomically and
 * write_whole_file fill a temporary file beside the target and then give it the target's name,
 * while PieceFile writes in place and cuts an unfinished piece off again. ReplacingFile spreads a
 * replacement over several calls: open(), writing through copy_descriptor(), then commit() or
 * discard(). The name of its temporary file is also kept in a process-wide slot, from which a
 * signal handler can remove it.
 */
#include "host/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::FILE* open_regular_file(const char* path, const char** why) {
  // O_NONBLOCK lets the open return at once on a FIFO that has no writer. The type is then checked
  // on the open descriptor, not the path, so the file checked is the file read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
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
  // The flag was only for the open, and is taken off before the stream gets the descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = ::fdopen(fd, "r");
  // Reached when either fcntl or fdopen failed; the descriptor is still ours to close. On success
  // it belongs to the stream.
  if (f == nullptr) {
    *why = std::strerror(errno);
    ::close(fd);
  }
  return f;
}

bool make_temporary_file(const std::string& prefix, const std::string& suffix, std::string* path,
                         std::string* why) {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  *path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
  // The six X before the suffix are replaced in place: "fig-" and ".dta" give a name like
  // "/tmp/fig-XXXXXX.dta" with the X filled in. The file stays behind, empty and closed, for the
  // caller to fill and remove.
  const int fd = mkstemps(path->data(), int(suffix.size()));
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

// With the signal ignored, a write past the file size limit fails with an error that the writers
// here can report, where the default would end the process.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool file_stamp(const std::string& path, FileStamp* stamp, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->device = static_cast<unsigned long long>(st.st_dev);
  stamp->inode = static_cast<unsigned long long>(st.st_ino);
  // Seconds and nanoseconds in one number: 2 s and 5 ns make 2000000005.
  stamp->modified_ns =
      static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  // The change time also moves when a program sets the modification time back, so it shows a
  // rewrite that size and modified_ns would miss.
  stamp->changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

// False means the path could not be looked up; whether it is a folder is told in `folder` alone.
bool path_is_folder(const std::string& path, bool* folder, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  *folder = S_ISDIR(st.st_mode);
  return true;
}

bool is_folder(const std::string& path) {
  bool folder = false;
  std::string why;
  // A path that cannot be looked up counts as no folder.
  return path_is_folder(path, &folder, &why) && folder;
}

bool path_exists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone does not exist here.
  return ::stat(path.c_str(), &st) == 0;
}

bool folder_names(const std::string& path, std::vector<std::string>* names, std::string* why) {
  names->clear();
  std::error_code ec;
  // The error_code forms do not throw; an error ends the loop and is told below. Names come in the
  // system's order, and those read before a failure stay in the list.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names->push_back(it->path().filename().string());
  if (ec) {
    *why = ec.message();
    return false;
  }
  return true;
}

std::string folder_write_fault(const std::string& folder) {
  // Making or renaming an entry needs search permission on the folder as well as write permission.
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}

bool write_file_atomically(const std::string& path, const std::string& data, std::string* why) {
  // The temporary file lies in the target's folder because a rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  int error = 0;
  // A write may take less than it was given: if 4096 of 10000 bytes go out, the next turn offers
  // the other 5904.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += size_t(n);
  }
  // The data is forced to disk before the rename, so that a crash cannot leave the name on a file
  // whose contents never arrived.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed after a failure too, but the first error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    *why = std::strerror(error);
    return false;
  }
  return true;
}

namespace {

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, since trying again might never end.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Holds back four ending signals while it lives. One that arrives meanwhile is delivered when the
// old mask returns; restoring that mask, not an empty one, keeps signals blocked that the caller
// had blocked.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// A rename that takes the name only while it is free, in one step; EINVAL
// where the system has no such step (then a link does it).
int rename_if_free(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = EINVAL;
  return -1;
#endif
}

}  // namespace

bool write_whole_file(const std::string& path, const std::string& text, bool overwrite,
                      WholeFileFault* fault) {
  using Step = WholeFileFault::Step;
  // Declared first and so destroyed last: a held signal gets through only after a failed write has
  // removed its temporary file.
  const HeldSignals held;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *fault = {Step::beside, "", errno};
    return false;
  }
  // The mask can only be read by setting it, so it is put back at once. mkstemp gives the owner
  // alone access; with a mask of 022 the fchmod makes that 0666 & ~022 = 0644, as for a newly
  // created file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text);
  // Stored before the close, which could change errno.
  if (!ok) *fault = {Step::temporary, temp, errno};
  if (::close(fd) != 0 && ok) {
    ok = false;
    *fault = {Step::temporary, temp, errno};
  }
  if (ok) {
    // Without leave to overwrite, the name is taken only if it is free, in
    // one step, so that a file made meanwhile is not lost either.
    int placed = overwrite ? ::rename(temp.c_str(), path.c_str()) : rename_if_free(temp, path);
    if (placed != 0 && !overwrite && errno == EINVAL) {  // a file system without that step
      placed = ::link(temp.c_str(), path.c_str());
    }
    if (placed != 0) {
      ok = false;
      *fault = {Step::place, temp, errno};
    }
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Null times set both access and modification time to now. A failure is ignored.
void mark_file_used(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

std::string current_folder() {
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

// The current folder belongs to the whole process, so every relative path used afterwards starts
// from the new one.
bool enter_folder(const std::string& path, std::string* why) {
  if (::chdir(path.c_str()) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

bool error_stream_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string home_folder() {
  const char* home = std::getenv("HOME");
  // HOME goes before the user database; an empty one counts as unset.
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "";
}

std::FILE* open_descriptor_for_writing(int fd, const char** why) {
  const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
  // The access mode is a value under a mask, not a bit of its own, so it has to be compared. A
  // negative or closed descriptor fails the same test.
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    *why = "it is not open for writing";
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) *why = std::strerror(errno);
  return f;
}


std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // A plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // be escaped as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      // The high half first, then the low: 0x1B gives 1 and 11, written "\x1B".
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

PieceFile::~PieceFile() {
  std::string ignored;
  close(&ignored);
}

bool PieceFile::open(const std::string& path, std::string* why, unsigned mode) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // whole_ is the file's length in complete pieces, the point a failed write goes back to.
  whole_ = 0;
  error_.clear();
  return true;
}

// Adds one piece whole or not at all, as far as the file can be cut. If 100 bytes are written and
// a piece of 50 stops after 20, the file is cut back to 100. The first error stays, and later
// pieces are refused until the next open().
bool PieceFile::write(const char* data, size_t n) {
  if (fd_ < 0 || !error_.empty()) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? std::strerror(errno) : "nothing could be written";
      // A cut piece would end the file with garbage: take it back.
      if (done > 0 && ::ftruncate(fd_, whole_) != 0)
        error_ += std::string(" (and its last ") + piece_ + " is cut)";
      return false;
    }
    done += size_t(w);
  }
  whole_ += (long long)n;
  return true;
}

bool PieceFile::close(std::string* why) {
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
  }
  // The error outlives the close, so a write that failed earlier is reported here even when its
  // own result was not looked at, and a second close() gives the same answer.
  if (error_.empty()) return true;
  *why = error_;
  return false;
}

namespace {

// "a.gif" gives ".", "/a.gif" gives "/", and "out/a.gif" gives "out".
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool folder_takes_files(const std::string& path) {
  return ::access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

// The file a path names, through a symbolic link.
std::string target_of(const std::string& path) {
  // A link is followed so that a later rename replaces the file it points to and not the link.
  // Anything else, and a link that cannot be resolved, comes back unchanged.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

}  // namespace

// Answers from permissions alone and creates nothing. A file that exists needs write permission
// itself; a missing one needs a folder that takes new entries.
bool can_write_file(const std::string& path, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *why = std::strerror(EISDIR);
      return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      *why = std::strerror(errno);
      return false;
    }
    return true;
  }
  // Only a missing file goes on to the folder check; any other error would stop the writing too.
  if (errno != ENOENT) {
    *why = std::strerror(errno);
    return false;
  }
  const std::string folder = folder_of(target_of(path));
  if (::stat(folder.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = std::strerror(ENOTDIR);
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// The temporary file being written, removed by a signal that ends the
// process (Ctrl-C while a GIF is made), so that no part is left behind.
char pending_name[4096];
// True only while pending_name holds a complete name. It is atomic because the signal handler
// reads it.
std::atomic<bool> pending{false};

// The exchange lets one call alone remove the file. The signal is then raised again with its
// default action, so that the process still ends by it and its parent can tell.
void remove_pending_and_end(int sig) {
  if (pending.exchange(false)) ::unlink(pending_name);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void set_pending(const std::string& name) {
  // A name that does not fit is not registered, so the handler never works on a cut one.
  if (name.size() >= sizeof pending_name) return;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // A program that handles the signal itself keeps its own way.
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_pending_and_end;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
  // Off during the copy: a signal in the middle then removes nothing, where a half-copied name
  // could hit another file.
  pending = false;
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  pending = true;
}

void clear_pending() { pending = false; }

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string* why) {
  discard();
  path_ = target_of(path);
  temporary_.clear();
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *why = std::strerror(EISDIR);
    return false;
  }
  // A device or a FIFO is written as it is; so is a file whose folder takes
  // no new files, which could not be replaced.
  if ((exists && !S_ISREG(st.st_mode)) || (exists && !folder_takes_files(path_))) {
    // An empty temporary_ marks this direct way: commit() then only closes, and discard() has no
    // file to remove.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) *why = std::strerror(errno);
    return fd_ >= 0;
  }
  // A file that may not be written is not replaced either.
  if (exists && ::access(path_.c_str(), W_OK) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // Process id and counter make names such as "out.gif.part-1234-0". O_EXCL refuses a name already
  // there, and only that refusal leads to another try.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = path_ + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    *why = std::strerror(errno);
    // Cleared so that discard() does not unlink a file this object did not create.
    temporary_.clear();
    return false;
  }
  // The new file takes the old one's permissions, as writing over it would.
  if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
  set_pending(temporary_);
  return true;
}

// The copy is the caller's to close. It shares the file position with fd_, so writing through it
// moves both.
int ReplacingFile::copy_descriptor() const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

// The order is sync, close, rename, so the target keeps its old contents until the new ones are
// complete. After a failure temporary_ stays set, and discard() or the destructor removes the
// file.
bool ReplacingFile::commit(std::string* why) {
  if (fd_ < 0) {
    *why = std::strerror(EBADF);
    return false;
  }
  bool ok = true;
  if (!temporary_.empty() && ::fsync(fd_) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  // Forgotten even when the close failed, since the number may soon belong to another file.
  fd_ = -1;
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (ok) {
    // Only after the rename: until then a signal must still find the name, and just after it the
    // name no longer exists, so removing it does nothing.
    clear_pending();
    temporary_.clear();
  }
  return ok;
}

// True only when a temporary file was dropped. After a successful commit() there is nothing left
// to do, so the destructor can call it every time.
bool ReplacingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return false;
  clear_pending();
  ::unlink(temporary_.c_str());
  temporary_.clear();
  return true;
}
