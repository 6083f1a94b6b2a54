/*
 * Keeps converted figures as files in one folder, each named by a hash of its key and carrying
 * that key and a checksum in its header. A caller builds the key first, then asks find, and after
 * a conversion gives the result to store, which also trims the folder. No index is held in memory:
 * the folder is the only record, and trim takes a file's modification time as its last use.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "conversion/conversion.h"
#include "host/files.h"

namespace fs = std::filesystem;

namespace conversion {

namespace {

// An entry: a header of three lines, then the figure file's text.
//   prismel-figure-cache 1
//   key "<the key>"
//   sum <FNV-1a of the text, 16 hex digits> <its length>
constexpr const char* kMagic = "prismel-figure-cache 1\n";
// trim knows entries by this ending, and unfinished temporary files by this ending followed by a
// dot and more.
constexpr const char* kSuffix = ".figure";

uint64_t fnv1a(std::string_view text, uint64_t hash = 0xcbf29ce484222325ull) {
  for (const char c : text) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and change
    // the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string hex(uint64_t n) {
  // The zero padding gives a fixed 16 digits, so the two hashes in a file name always meet at the
  // same place; the 17th byte holds the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

std::string header(const std::string& key, const std::string& figure) {
  // one_line turns the key's line feeds into visible \n, which keeps the key on one header line
  // and lets find take the first line starting with "sum " as the checksum line.
  return std::string(kMagic) + "key \"" + one_line(key) + "\"\nsum " + hex(fnv1a(figure)) + " " +
         std::to_string(figure.size()) + "\n";
}

}  // namespace

std::string FigureCache::default_folder() {
  // The XDG rules call a relative path invalid, so one is treated like an unset variable.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/prismel";
  const std::string home = home_folder();
  return home.empty() ? "" : home + "/.cache/prismel";
}

FigureCache::FigureCache(std::string folder, uint64_t max_bytes)
    : folder_(std::move(folder)), max_bytes_(max_bytes) {}

std::string FigureCache::key(const std::string& model, const std::string& converter,
                             const std::vector<std::string>& arguments) const {
  std::error_code ec;
  // Made absolute so that one relative name used from two working folders gives two keys.
  const fs::path where = fs::absolute(model, ec);
  FileStamp m, c;
  std::string why;
  if (ec || !file_stamp(model, &m, &why)) return "";
  // A new converter may convert differently: its file is part of the key.
  if (!file_stamp(converter, &c, &why)) c = FileStamp{};
  // A converter that cannot be stamped has a default stamp by now and still gets a key; only a
  // failure on the model's side gives an empty one.
  auto stamp = [](const FileStamp& s) {
    return std::to_string(s.size) + " " + std::to_string(s.modified_ns) + " " +
           std::to_string(s.changed_ns) + " " + std::to_string(s.device) + ":" +
           std::to_string(s.inode);
  };
  std::string key = "model " + where.lexically_normal().string() + "\nstamp " + stamp(m) +
                    "\nconverter " + converter + "\nstamp " + stamp(c);
  for (const std::string& a : arguments) key += "\narg " + a;
  return key;
}

std::string FigureCache::entry_path(const std::string& key) const {
  // Two hashes with different seeds: a 128-bit name.
  return folder_ + "/" + hex(fnv1a(key)) + hex(fnv1a(key, 0x84222325cbf29ce4ull)) + kSuffix;
}

std::optional<std::string> FigureCache::find(const std::string& key) {
  if (folder_.empty() || key.empty()) return std::nullopt;
  const std::string path = entry_path(key);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // The header's length follows from the figure's, which it names last.
  const size_t sum_at = text.find("\nsum ");
  // The 5 skips "\nsum " itself, so this finds the line feed that ends the header.
  const size_t body_at = sum_at == std::string::npos ? sum_at : text.find('\n', sum_at + 5);
  bool good = false;
  if (body_at != std::string::npos) {
    const std::string figure = text.substr(body_at + 1);
    // Rebuilding the header from the key and the text checks the format line, key, checksum and
    // length in one comparison. An entry of another key under the same file name fails here too.
    good = text.compare(0, body_at + 1, header(key, figure)) == 0;
    if (good) {
      mark_file_used(path);
      return figure;
    }
  }
  std::error_code ignored;
  fs::remove(path, ignored);  // damaged, or another key's: converted again
  return std::nullopt;
}

bool FigureCache::store(const std::string& key, const std::string& figure, std::string* why) {
  std::string reason;
  if (folder_.empty() || key.empty()) {
    reason = "no cache folder";
  } else {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
      reason = folder_ + ": " + ec.message();
    } else if (!write_file_atomically(entry_path(key), header(key, figure) + figure, &reason)) {
      reason = entry_path(key) + ": " + reason;
    } else {
      trim();
      return true;
    }
  }
  if (why) *why = reason;
  return false;
}

void FigureCache::trim() {
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    uint64_t bytes;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  std::error_code ec;
  // A folder that cannot be listed ends the loop at once with nothing counted, and so nothing is
  // removed.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e1, e2;
    const uint64_t bytes = it->file_size(e1);
    const fs::file_time_type used = it->last_write_time(e2);
    // A file can vanish between being listed and being looked at, for example when another process
    // trims the same folder.
    if (e1 || e2) continue;
    if (it->path().extension() != kSuffix) {
      // A store's temporary file, left by a process that was killed while
      // it wrote (one being written now is younger).
      const std::string name = it->path().filename().string();
      if (name.find(std::string(kSuffix) + ".") != std::string::npos &&
          used < fs::file_time_type::clock::now() - std::chrono::hours(1)) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
      continue;
    }
    entries.push_back({it->path(), used, bytes});
    total += bytes;
  }
  if (total <= max_bytes_) return;
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.used < b.used; });
  // Goes from the least recently used on: with a bound of 100 and entries of 50, 40 and 30 bytes
  // in that order, the total falls from 120 to 70 and the loop stops.
  for (const Entry& e : entries) {
    if (total <= max_bytes_) break;
    std::error_code ignored;
    // A file that could not be removed still counts, so the next one goes in its place.
    if (fs::remove(e.path, ignored)) total -= e.bytes;
  }
}

}  // namespace conversion
