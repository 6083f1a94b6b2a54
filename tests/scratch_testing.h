// Scratch folders for tests and benchmarks. Each is new, made by mkdtemp in
// the temporary folder, and goes with everything in it when its owner goes:
// no run finds what an earlier process of the same pid left behind.
#pragma once

#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace scratch_testing {

class ScratchDir {
 public:
  // `label` shows in the folder's name which test left it, should it stay.
  explicit ScratchDir(const std::string& label = "test") : owner_(::getpid()) {
    std::string name =
        (std::filesystem::temp_directory_path() / ("prismel-" + label + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    path_ = name;
  }
  ScratchDir(ScratchDir&& other) noexcept
      : path_(std::exchange(other.path_, {})), owner_(other.owner_) {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ScratchDir& operator=(ScratchDir&&) = delete;
  // A forked child (a death test, a child that writes a report) shares the
  // folder with its parent and leaves it to the parent.
  ~ScratchDir() {
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

// One folder for the whole process, for helpers that hand out paths which
// must outlive them; it goes when the process ends.
inline const ScratchDir& process_dir() {
  static const ScratchDir dir(program_invocation_short_name);
  return dir;
}

// A folder in process_dir(), emptied first: as new as a ScratchDir, for
// helpers that hand out a folder's path.
inline std::filesystem::path fresh_subdir(const std::string& name) {
  const std::filesystem::path dir = process_dir() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace scratch_testing
