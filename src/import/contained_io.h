// Every file a model reads goes through here: the model itself, and what it
// refers to (buffers, images, material libraries, any other part). Only
// regular files in the model's own folder and below are opened, without
// waiting on a FIFO or a device; a reference that leaves the folder (an
// absolute path, "..", a symbolic link) to a file that is there is refused
// and remembered, so that the whole read can be refused with the reference
// named.
#pragma once

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <string>

namespace model_import {

class ContainedIO : public Assimp::IOSystem {
 public:
  explicit ContainedIO(const std::string& model_path);

  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* path, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;
  // A reader has no business changing the file system.
  bool CreateDirectory(const std::string&) override { return false; }
  bool ChangeDirectory(const std::string&) override { return false; }
  bool DeleteFile(const std::string&) override { return false; }

  // The first reference refused for leaving the folder, as the reader asked
  // for it; empty when none was.
  const std::string& refused() const { return refused_; }

 private:
  // The file's path with every link resolved, when it lies in the folder;
  // else, when the file it names is there, the reference to refuse.
  bool inside(const char* path, std::string* resolved, std::string* refused) const;

  std::string given_;   // the model's folder as given, up to its last '/'
  std::string folder_;  // the model's folder, resolved, with a trailing '/'
  std::string model_;   // the model itself, resolved
  mutable std::string refused_;
};

}  // namespace model_import
