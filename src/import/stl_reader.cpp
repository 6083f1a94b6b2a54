// The model library reads a binary STL into a scene of its own, with a
// normal for every corner and a face array of small allocations, and then
// we copy it: for 5 million triangles that held over 800 MB at once. Read
// here, it costs only the part itself.
#include "import/stl_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "host/files.h"
#include "import/file_extension.h"
#include "import/parallel.h"

namespace model_import {

namespace {

constexpr long kHeader = 84;  // 80 bytes of text, then the triangle count
constexpr long kRecord = 50;  // normal, three corners, two bytes of attribute
// Below this many triangles one core reads faster than several start.
constexpr uint32_t kParallelFrom = 1u << 17;

bool named_stl(const std::string& path) { return file_extension(path) == ".stl"; }

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Little-endian, as the format is.
float float_at(const unsigned char* p) {
  const uint32_t u =
      uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Triangles [begin, end) into the part, whose arrays have their size; from
// `file`, which stands at the first triangle, or from a handle of its own.
bool read_triangles(const std::string& path, std::FILE* file, uint32_t begin, uint32_t end,
                    MeshPart* part) {
  std::unique_ptr<std::FILE, Closer> own;
  if (file == nullptr) {
    const char* why = "";
    own.reset(open_regular_file(path.c_str(), &why));
    if (!own || std::fseek(own.get(), kHeader + kRecord * long(begin), SEEK_SET) != 0) return false;
    file = own.get();
  }
  constexpr size_t kChunk = 4096;  // records read at once
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk * kRecord]);
  for (uint32_t done = begin; done < end;) {
    const size_t n = std::min<size_t>(kChunk, end - done);
    if (std::fread(buffer.get(), kRecord, n, file) != n) return false;
    for (size_t r = 0; r < n; ++r) {
      const unsigned char* corner = buffer.get() + r * kRecord + 12;
      const size_t at = (size_t(done) + r) * 3;
      for (size_t k = 0; k < 3; ++k, corner += 12) {
        // Adding 0 makes -0 into +0 and changes nothing else, as the
        // library's placing of the node (by its unit matrix) does.
        part->positions[at + k] = Vector(float_at(corner) + 0.0f, float_at(corner + 4) + 0.0f,
                                         float_at(corner + 8) + 0.0f);
        part->indices[at + k] = uint32_t(at + k);
      }
    }
    done += uint32_t(n);
  }
  return true;
}

}  // namespace

StlRead read_binary_stl(const std::string& path, Model* model, std::string* error) {
  if (!named_stl(path)) return StlRead::other;
  // As every other read of a model: a regular file only, never waited on.
  const char* why = "";
  const std::unique_ptr<std::FILE, Closer> file(open_regular_file(path.c_str(), &why));
  if (!file) return StlRead::other;  // the library says why
  unsigned char header[kHeader];
  if (std::fread(header, 1, kHeader, file.get()) != size_t(kHeader)) return StlRead::other;
  const uint32_t count = uint32_t(header[80]) | uint32_t(header[81]) << 8 |
                         uint32_t(header[82]) << 16 | uint32_t(header[83]) << 24;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return StlRead::other;
  const long size = std::ftell(file.get());
  // A text file, an empty one and one cut short go to the library, which
  // tells them apart and names the fault.
  if (count == 0 || size != kHeader + kRecord * long(count)) return StlRead::other;
  if (std::fseek(file.get(), kHeader, SEEK_SET) != 0) return StlRead::other;
  // The corners are numbered in 32 bits, and the figure builder takes
  // fewer than 2^31 of them.
  if (uint64_t(count) * 3 >= uint64_t(std::numeric_limits<int32_t>::max())) {
    *error = "too many triangles (" + std::to_string(count) + ")";
    return StlRead::failed;
  }

  MeshPart part;
  part.face_sizes.assign(count, 3);
  part.indices.resize(size_t(count) * 3);
  part.positions.resize(size_t(count) * 3);
  // A large file is read and converted on several cores, each share of the
  // triangles from a handle of its own.
  const unsigned threads =
      count < kParallelFrom ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<char> failed(threads, 0);
  on_threads(threads, [&](unsigned t) {
    const uint32_t begin = uint32_t(uint64_t(count) * t / threads);
    const uint32_t end = uint32_t(uint64_t(count) * (t + 1) / threads);
    failed[t] = !read_triangles(path, t == 0 ? file.get() : nullptr, begin, end, &part);
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
    *error = "cannot read the file's triangles";
    return StlRead::failed;
  }
  model->parts.clear();
  model->parts.push_back(std::move(part));
  return StlRead::read;
}

}  // namespace model_import
