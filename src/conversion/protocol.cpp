/*
 * Writes and reads the converter's report lines, and makes one-line text for display. event_line
 * formats an Event and quotes its free text through value. parse_event_line works in two steps: it
 * splits the whole line into a map of named strings, then checks the fields that the event's name
 * calls for. The two directions must agree on the bare characters and the escapes, so a change in
 * value needs its match in read_quoted. one_line stands apart: it leaves quotes and backslashes as
 * they are, so its result is not meant to be parsed back.
 */
#include <cstdio>
#include <cstring>
#include <map>

#include "conversion/conversion.h"

namespace conversion {

namespace {

// Kept in step with the Stage enumeration.
constexpr const char* kStageNames[] = {"reading", "welding", "simplifying", "writing"};

// value and parse_event_line share this set. If the writer left a character bare that the reader
// does not accept, the reader would stop in the middle of the value.
bool bare_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '/' || c == '+' || c == '-' || c == ':' || c == '%';
}

// Used for event names as well as field names; a digit or capital letter ends either.
bool is_key_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

std::string value(std::string_view text) {
  // An empty text is not bare, because the reader refuses a field with nothing after its equals
  // sign; it is written as two quotes.
  bool bare = !text.empty();
  for (const char c : text) bare = bare && bare_char(static_cast<unsigned char>(c));
  if (bare) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      // Holds a backslash, x, two digits and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;  // bytes of UTF-8 names pass as they are
    }
  }
  return out + "\"";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns false so that a bool function can give its reason and leave in one statement.
bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// One quoted value from `at` (just after its opening quote) to its closing
// quote; `at` ends after it.
bool read_quoted(std::string_view line, size_t* at, std::string* out, std::string* why) {
  // Works on a copy of the position, so the caller's moves only when the whole value has been
  // read.
  size_t i = *at;
  for (;;) {
    if (i >= line.size()) return fail(why, "a quoted value is not closed");
    const char c = line[i++];
    if (c == '"') break;
    const unsigned char u = static_cast<unsigned char>(c);
    // value escapes these bytes, so a raw one cannot have come from it.
    if (u < 0x20 || u == 0x7F) return fail(why, "a control character in a quoted value");
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= line.size()) return fail(why, "a quoted value ends in a backslash");
    const char e = line[i++];
    switch (e) {
      case '\\':
        *out += '\\';
        break;
      case '"':
        *out += '"';
        break;
      case 'n':
        *out += '\n';
        break;
      case 't':
        *out += '\t';
        break;
      case 'r':
        *out += '\r';
        break;
      case 'x': {
        // Each digit is read only if the line reaches that far: a line ending in \x4 leaves lo at
        // -1 and is refused, while \x1B gives 1 * 16 + 11 = 27.
        const int hi = i < line.size() ? hex_digit(line[i]) : -1;
        const int lo = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) return fail(why, "\\x without two hex digits");
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return fail(why, std::string("an unknown escape \\") + e);
    }
  }
  *at = i;
  return true;
}

bool whole_number(const std::string& text, int low, int high, int* out) {
  // At most nine digits keep n below 1000000000, which fits even a 32-bit long. Signs and spaces
  // are refused as non-digits, but leading zeros pass: 007 is 7.
  if (text.empty() || text.size() > 9) return false;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *out = int(n);
  return true;
}

}  // namespace

// The value indexes the table directly, so it must be one of the enumerators.
const char* stage_name(Stage stage) { return kStageNames[int(stage)]; }

std::string event_line(const Event& e) {
  switch (e.kind) {
    case Event::Kind::progress:
      return std::string("progress stage=") + stage_name(e.stage) +
             " percent=" + std::to_string(e.percent) + "\n";
    case Event::Kind::written:
      return "written points=" + std::to_string(e.points) + " lines=" + std::to_string(e.lines) +
             " summary=" + value(e.summary) + "\n";
    case Event::Kind::refused:
      return "refused reason=" + value(e.reason) + "\n";
    // This kind has no written form; the result is empty, without even a line feed.
    case Event::Kind::other:
      break;
  }
  return "";
}

std::optional<Event> parse_event_line(std::string_view line, std::string* why) {
  size_t i = 0;
  while (i < line.size() && is_key_char(line[i])) ++i;
  const std::string name(line.substr(0, i));
  if (name.empty()) {
    fail(why, "no event name");
    return std::nullopt;
  }
  std::map<std::string, std::string> fields;
  while (i < line.size()) {
    // Each round starts at the single space before a field, so a second space or one at the end of
    // the line leaves an empty key and is refused below.
    if (line[i] != ' ') {
      fail(why, "fields are separated by one space");
      return std::nullopt;
    }
    const size_t key_from = ++i;
    while (i < line.size() && is_key_char(line[i])) ++i;
    const std::string key(line.substr(key_from, i - key_from));
    if (key.empty() || i >= line.size() || line[i] != '=') {
      fail(why, "a field is not key=value");
      return std::nullopt;
    }
    ++i;
    std::string text;
    if (i < line.size() && line[i] == '"') {
      ++i;
      // This leaves i just past the closing quote, where the next round accepts only a space or
      // the end of the line: a="b"c is refused.
      if (!read_quoted(line, &i, &text, why)) return std::nullopt;
    } else {
      const size_t from = i;
      while (i < line.size() && bare_char(static_cast<unsigned char>(line[i]))) ++i;
      text = std::string(line.substr(from, i - from));
      if (text.empty()) {
        fail(why, "field " + key + " has no value");
        return std::nullopt;
      }
    }
    // emplace does not replace an existing key but reports false, so a repeat is refused even for
    // a field the event does not use.
    if (!fields.emplace(key, std::move(text)).second) {
      fail(why, "field " + key + " is given twice");
      return std::nullopt;
    }
  }

  Event e;
  // The pointers returned point into fields, which must not change from here on. When two needed
  // fields are missing, why names the one asked for last.
  auto need = [&](const char* key) -> const std::string* {
    const auto it = fields.find(key);
    if (it == fields.end()) {
      fail(why, name + " without " + key);
      return nullptr;
    }
    return &it->second;
  };
  if (name == "progress") {
    e.kind = Event::Kind::progress;
    const std::string* stage = need("stage");
    const std::string* percent = need("percent");
    if (!stage || !percent) return std::nullopt;
    bool known = false;
    // The bound and the cast rely on the table having four names in the order of Stage; a new
    // stage needs all three changed together.
    for (int s = 0; s < 4; ++s)
      if (*stage == kStageNames[s]) {
        e.stage = Stage(s);
        known = true;
      }
    if (!known) {
      fail(why, "an unknown stage " + *stage);
      return std::nullopt;
    }
    if (!whole_number(*percent, 0, 100, &e.percent)) {
      fail(why, "percent is not a whole number from 0 to 100");
      return std::nullopt;
    }
  } else if (name == "written") {
    e.kind = Event::Kind::written;
    const std::string* points = need("points");
    const std::string* lines = need("lines");
    if (!points || !lines) return std::nullopt;
    if (!whole_number(*points, 0, 99999999, &e.points) ||
        !whole_number(*lines, 0, 99999999, &e.lines)) {
      fail(why, "points and lines are whole numbers");
      return std::nullopt;
    }
    // The summary may be missing, unlike the counts; it then stays empty.
    if (const auto it = fields.find("summary"); it != fields.end()) e.summary = it->second;
  } else if (name == "refused") {
    e.kind = Event::Kind::refused;
    const std::string* reason = need("reason");
    if (!reason) return std::nullopt;
    e.reason = *reason;
  }
  // An event name unknown here matches no branch and keeps Kind::other, but the syntax of its
  // fields has been checked all the same.
  return e;
}

std::string one_line(std::string_view text, size_t longest) {
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    char piece[5] = {c, '\0'};
    if (c == '\n') {
      std::snprintf(piece, sizeof piece, "\\n");
    } else if (c == '\t') {
      std::snprintf(piece, sizeof piece, "\\t");
    } else if (c == '\r') {
      std::snprintf(piece, sizeof piece, "\\r");
    } else if (u < 0x20 || u == 0x7F) {
      std::snprintf(piece, sizeof piece, "\\x%02X", u);
    }
    // strlen is enough because a zero byte has already become the text \x00. The piece is added
    // whole or not at all, so the limit never splits an escape.
    const size_t n = std::strlen(piece);
    if (out.size() + n > longest) {
      // Not in the middle of a character's bytes.
      size_t follow = 0;
      // Steps back over at most three continuation bytes to find the lead byte of the last
      // character. If out ends in E2 82, follow is 1 and the lead needs 3 bytes, so both are
      // dropped; after E2 82 AC, follow is 2 and the character stays.
      while (follow < out.size() && follow < 3 &&
             (static_cast<unsigned char>(out[out.size() - 1 - follow]) & 0xC0) == 0x80)
        ++follow;
      if (follow < out.size()) {
        const unsigned char lead = static_cast<unsigned char>(out[out.size() - 1 - follow]);
        const size_t needs = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (follow + 1 < needs) out.resize(out.size() - 1 - follow);
      }
      // The dots come on top of the limit: "abcdef" with a limit of 5 gives "abcde...", 8 bytes.
      return out + "...";
    }
    out.append(piece, n);
  }
  return out;
}

}  // namespace conversion
