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
