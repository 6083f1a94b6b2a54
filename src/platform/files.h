// Files as the program needs them beyond the C library's streams.
#pragma once

#include <cstdio>
#include <string>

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

// What tells one version of a file from another: its size, its times of
// change (nanoseconds) and where it lives. False with the reason when the
// file cannot be looked at.
struct FileStamp {
  unsigned long long size = 0, device = 0, inode = 0;
  long long modified_ns = 0, changed_ns = 0;
};
bool file_stamp(const std::string& path, FileStamp* stamp, std::string* why);

// Writes `data` to `path` whole or not at all: into a new file beside it,
// flushed to the disk, then renamed over `path`. False with the reason; no
// temporary file is left behind.
bool write_file_atomically(const std::string& path, const std::string& data, std::string* why);

// Sets the file's modification time to now (a use of it, for the oldest
// first order of a cache).
void mark_file_used(const std::string& path);

// The user's home folder ($HOME, else the password database); empty when
// neither tells.
std::string home_folder();

// An open descriptor as a stream for writing; null with the reason when it
// is not open for writing.
std::FILE* open_descriptor_for_writing(int fd, const char** why);
