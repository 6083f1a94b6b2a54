#include "import/contained_io.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/files.h"

namespace model_import {

namespace {

namespace fs = std::filesystem;

class FileStream : public Assimp::IOStream {
 public:
  explicit FileStream(std::FILE* file) : file_(file) {}
  ~FileStream() override { std::fclose(file_); }

  size_t Read(void* buffer, size_t size, size_t count) override {
    return size == 0 ? 0 : std::fread(buffer, size, count, file_);
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
    return std::fseek(file_, long(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
  }
  size_t Tell() const override {
    const long at = std::ftell(file_);
    return at < 0 ? 0 : size_t(at);
  }
  size_t FileSize() const override {
    const long at = std::ftell(file_);
    if (at < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file_);
    std::fseek(file_, at, SEEK_SET);
    return end < 0 ? 0 : size_t(end);
  }
  void Flush() override {}

 private:
  std::FILE* file_;
};

std::string resolve(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? std::string() : resolved.string();
}

}  // namespace

ContainedIO::ContainedIO(const std::string& model_path) {
  given_ = model_path.substr(0, model_path.find_last_of('/') + 1);
  model_ = resolve(model_path);
  std::error_code ec;
  const fs::path given = fs::absolute(model_path, ec);
  folder_ = ec ? std::string() : resolve(given.parent_path().string());
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
}

bool ContainedIO::inside(const char* path, std::string* resolved, std::string* refused) const {
  refused->clear();
  std::string reference = path == nullptr ? "" : path;
  if (reference.empty()) return false;
  // The readers put the model's folder before what the file names: an
  // absolute name shows as the folder and a second '/'. What it names is
  // never read (the joined path is not it), but leaving the folder is said.
  const bool absolute = reference.size() > given_.size() &&
                        reference.compare(0, given_.size(), given_) == 0 &&
                        reference[given_.size()] == '/';
  if (absolute) reference.erase(0, given_.size());
  *resolved = resolve(reference);
  if (resolved->empty()) return false;
  const bool in = *resolved == model_ || resolved->compare(0, folder_.size(), folder_) == 0;
  // Only a file that is there is refused: the readers probe for names that
  // are not (and some of those probes leave the folder by themselves).
  std::error_code ec;
  if (!in && fs::exists(*resolved, ec)) *refused = reference;
  return in && !absolute;
}

bool ContainedIO::Exists(const char* path) const {
  std::string resolved, refused;
  if (inside(path, &resolved, &refused)) {
    std::error_code ec;
    return fs::is_regular_file(resolved, ec);
  }
  // What the reader looks for outside is what it would read next.
  if (refused_.empty()) refused_ = refused;
  return false;
}

Assimp::IOStream* ContainedIO::Open(const char* path, const char* mode) {
  if (mode == nullptr || std::strpbrk(mode, "wa+") != nullptr) return nullptr;
  std::string resolved, refused;
  if (!inside(path, &resolved, &refused)) {
    if (refused_.empty()) refused_ = refused;
    return nullptr;
  }
  const char* why = nullptr;
  std::FILE* file = open_regular_file(resolved.c_str(), &why);
  return file == nullptr ? nullptr : new FileStream(file);
}

void ContainedIO::Close(Assimp::IOStream* stream) { delete stream; }

}  // namespace model_import
