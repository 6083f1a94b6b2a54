// Files as the program needs them beyond the C library's streams.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The regular file `path` opened for reading. Anything else (a folder, a
// FIFO, a device) cannot be opened, and the open does not wait for a FIFO's
// writer or a device; the file is read blocking as usual afterwards. Null
// with the reason when it cannot be had.
std::FILE* open_regular_file(const char* path, const char** why);

// A new empty file in the temporary folder ($TMPDIR, else /tmp), named
// `prefix`, six characters and `suffix`. False with the reason when it
// cannot be made; *path is then the name it was to have.
bool make_temporary_file(const std::string& prefix, const std::string& suffix, std::string* path,
                         std::string* why);

// A write beyond the process's file size limit fails (EFBIG), and its writer
// says so, instead of the signal for it ending the process.
void ignore_file_size_signal();

// What tells one version of a file from another: its size, its times of
// change (nanoseconds) and where it lives. False with the reason when the
// file cannot be looked at.
struct FileStamp {
  unsigned long long size = 0, device = 0, inode = 0;
  long long modified_ns = 0, changed_ns = 0;
};
bool file_stamp(const std::string& path, FileStamp* stamp, std::string* why);

// What a path names, its symbolic links followed. False with the reason
// when it cannot be looked at.
bool path_is_folder(const std::string& path, bool* folder, std::string* why);
// A folder, its links followed; false also when it cannot be looked at.
bool is_folder(const std::string& path);
// Whether the path names something, its links followed.
bool path_exists(const std::string& path);

// The names in a folder (without "." and ".."), in no order. False with the
// reason when it cannot be read.
bool folder_names(const std::string& path, std::vector<std::string>* names, std::string* why);

// Whether new files can be made in the folder: empty, or the reason.
std::string folder_write_fault(const std::string& folder);

// Writes `data` to `path` whole or not at all: into a new file beside it,
// flushed to the disk, then renamed over `path`. False with the reason; no
// temporary file is left behind.
bool write_file_atomically(const std::string& path, const std::string& data, std::string* why);

// Writes `text` as the file `path`, whole or not at all: into a new file
// beside it (its permissions as the umask leaves them), then given the
// path, over a file already there only with `overwrite` (else in one step
// that takes only a free name). SIGINT, SIGTERM, SIGHUP and SIGQUIT wait
// meanwhile, so the file is never left half done or under its temporary
// name. False with the step that failed, the temporary name and errno's
// value; no temporary file is left behind.
struct WholeFileFault {
  enum class Step { beside, temporary, place } step = Step::beside;
  std::string temporary;  // the temporary file's name, from Step::temporary on
  int error = 0;          // errno; EEXIST at Step::place when the name was taken
};
bool write_whole_file(const std::string& path, const std::string& text, bool overwrite,
                      WholeFileFault* fault);

// Sets the file's modification time to now (a use of it, for the oldest
// first order of a cache).
void mark_file_used(const std::string& path);

// The current folder; empty when it cannot be told.
std::string current_folder();
// Makes `path` the current folder; false with the reason.
bool enter_folder(const std::string& path, std::string* why);
// Whether the error stream goes to a terminal.
bool error_stream_is_terminal();

// The user's home folder ($HOME, else the password database); empty when
// neither tells.
std::string home_folder();

// An open descriptor as a stream for writing; null with the reason when it
// is not open for writing.
std::FILE* open_descriptor_for_writing(int fd, const char** why);

// A file name as every message shows it: on one line, whatever it holds.
// Control characters become \n, \t or \xNN; anything else is kept as it is.
std::string printable_name(std::string_view name);

// A file written in whole pieces (the lines of a trace): each piece goes out
// with one call, so a process killed meanwhile leaves only whole pieces. The
// first failure (a full disk, a size limit) cuts the file back to its last
// whole piece and stops the writing; it is kept for close().
class PieceFile {
 public:
  // `piece` is what the failure calls a piece: "... (and its last line is cut)".
  explicit PieceFile(const char* piece = "piece") : piece_(piece) {}
  ~PieceFile();
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;

  // Creates or empties the file, new with `mode` (less the umask); false
  // with the reason.
  bool open(const std::string& path, std::string* why, unsigned mode = 0666);
  bool is_open() const { return fd_ >= 0; }
  // False once a write has failed (now or before).
  bool write(const char* data, size_t n);
  // What went wrong first; empty while all is well.
  const std::string& error() const { return error_; }
  // Closes the file; false with the first failure.
  bool close(std::string* why);

 private:
  const char* piece_;
  int fd_ = -1;
  long long whole_ = 0;  // bytes in whole pieces
  std::string error_;
};

// Whether `path` could be written as a file without making it now: a file
// there that may be written, or none in a folder that takes new files.
// False with the reason a write would fail with.
bool can_write_file(const std::string& path, std::string* why);

// A file that appears at its path only once it is whole: it is written
// under a temporary name beside the path and renamed over it at the end, so
// the path holds the old file or the whole new one, never a part. A path
// that is no regular file (a device, a FIFO) is written in place, as it
// cannot be replaced. A SIGINT, SIGTERM or SIGHUP that ends the process
// meanwhile (where the program leaves them at their default) removes the
// temporary file first. One at a time.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();  // what was not committed is removed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Opens the file to write; false with the reason.
  bool open(const std::string& path, std::string* why);
  // For a library that closes the descriptor it is given: a copy of ours;
  // -1 with errno set when none can be made.
  int copy_descriptor() const;
  // Syncs and closes the file and puts it at the path; false with the
  // reason, and then discard() (or the end of this object) removes it.
  bool commit(std::string* why);
  // Closes and removes the temporary file; the path keeps what it had.
  // True when there was one to remove.
  bool discard();

 private:
  int fd_ = -1;
  std::string path_, temporary_;  // temporary_ empty: written in place
};
