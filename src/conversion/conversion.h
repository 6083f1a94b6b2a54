// Models converted in a child process: the report the converter writes
// while it works, and the converted figures kept for the next open.
//
// The report is one line per event, a word for the event and key=value
// fields after it:
//   progress stage=welding percent=40
//   written points=8 lines=12 summary="8 points, 12 lines"
//   refused reason="cannot read it: \"x\" is not a number"
// A value is either bare (letters, digits and . _ / + - : %) or quoted,
// with \\ \" \n \t \r and \xNN inside. Unknown events and fields are
// skipped, so either side may grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

enum class Stage { reading, welding, simplifying, writing };
const char* stage_name(Stage stage);

struct Event {
  enum class Kind { progress, written, refused, other };
  Kind kind = Kind::other;
  Stage stage = Stage::reading;  // progress
  int percent = 0;               // progress: of the whole conversion, 0 .. 100
  int points = 0, lines = 0;     // written
  std::string summary;           // written: the importer's report line
  std::string reason;            // refused: why, without the model's name
};

// The event as one line, with its line feed.
std::string event_line(const Event& event);

// A line (without its line feed) read back. Nothing, with the reason in
// `why`, for a line that is not an event line or lacks a field its event
// needs; an event this reader does not know comes back as Kind::other.
std::optional<Event> parse_event_line(std::string_view line, std::string* why = nullptr);

// A reason as one line of text for the screen and the terminal: control
// characters as \n, \t, \r or \xNN; beyond `longest` bytes of the
// result it is cut, between characters, and "..." ends it.
std::string one_line(std::string_view text, size_t longest = std::string::npos);

// Figures converted before, under $XDG_CACHE_HOME/prismel (else
// ~/.cache/prismel). An entry is found by the model's path, size, times and
// device/inode, the converter's own file, and every argument the converter
// is given, so a changed model, converter or option is a new entry.
class FigureCache {
 public:
  static constexpr uint64_t kDefaultBytes = 200ull * 1024 * 1024;

  // The folder from the environment; empty when neither variable is set.
  static std::string default_folder();

  explicit FigureCache(std::string folder, uint64_t max_bytes = kDefaultBytes);

  // The key for `model` converted by `converter` with `arguments`. Empty
  // when the model cannot be looked at (it is converted, and not kept).
  std::string key(const std::string& model, const std::string& converter,
                  const std::vector<std::string>& arguments) const;

  // The figure file's text kept under `key`. An entry that is damaged (its
  // checksum or key does not match) is removed, and nothing is returned.
  std::optional<std::string> find(const std::string& key);

  // Keeps `figure` under `key`, written whole or not at all, then removes
  // the least recently used entries beyond the size bound. False with the
  // reason when it cannot be kept.
  bool store(const std::string& key, const std::string& figure, std::string* why = nullptr);

  const std::string& folder() const { return folder_; }

 private:
  std::string entry_path(const std::string& key) const;
  void trim();

  std::string folder_;
  uint64_t max_bytes_;
};

}  // namespace conversion
