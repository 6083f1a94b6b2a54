#include "capture/key_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>

namespace {

struct Key {
  unsigned char code;
  bool e0;
  const char* answer;  // for the help page; 2 bytes for extended keys
  int answer_len;
};

const std::map<std::string, Key>& keys() {
  static const std::map<std::string, Key> table = {
      {"ESC", {0x01, false, "\x1b", 1}},    {"F1", {0x3B, false, "\0;", 2}},
      {"F2", {0x3C, false, "\0<", 2}},      {"UP", {0x48, true, "\0H", 2}},
      {"DOWN", {0x50, true, "\0P", 2}},     {"LEFT", {0x4B, true, "\0K", 2}},
      {"RIGHT", {0x4D, true, "\0M", 2}},    {"INSERT", {0x52, true, "\0R", 2}},
      {"DELETE", {0x53, true, "\0S", 2}},   {"KP0", {0x52, false, "0", 1}},
      {"KP1", {0x4F, false, "1", 1}},       {"KP2", {0x50, false, "2", 1}},
      {"KP3", {0x51, false, "3", 1}},       {"KP4", {0x4B, false, "4", 1}},
      {"KP5", {0x4C, false, "5", 1}},       {"KP6", {0x4D, false, "6", 1}},
      {"KP7", {0x47, false, "7", 1}},       {"KP8", {0x48, false, "8", 1}},
      {"KP9", {0x49, false, "9", 1}},       {"KPPLUS", {0x4E, false, "+", 1}},
      {"KPMINUS", {0x4A, false, "-", 1}},   {"KPENTER", {0x1C, true, "\r", 1}},
      {"LCTRL", {0x1D, false, "", 0}},      {"RCTRL", {0x1D, true, "", 0}},
      {"SPACE", {0x39, false, " ", 1}},     {"COMMA", {0x33, false, ",", 1}},
      {"PERIOD", {0x34, false, ".", 1}},    {"ENTER", {0x1C, false, "\r", 1}},
      {"Q", {0x10, false, "q", 1}},         {"W", {0x11, false, "w", 1}},
      {"E", {0x12, false, "e", 1}},         {"A", {0x1E, false, "a", 1}},
      {"S", {0x1F, false, "s", 1}},         {"D", {0x20, false, "d", 1}},
      {"1", {0x02, false, "1", 1}},         {"2", {0x03, false, "2", 1}},
      {"3", {0x04, false, "3", 1}},         {"4", {0x05, false, "4", 1}},
      {"5", {0x06, false, "5", 1}},         {"6", {0x07, false, "6", 1}},
      {"7", {0x08, false, "7", 1}},         {"8", {0x09, false, "8", 1}},
      {"9", {0x0A, false, "9", 1}},         {"0", {0x0B, false, "0", 1}},
      {"HOME", {0x47, true, "\0G", 2}},     {"PRTSC", {0x37, true, "", 0}},
      {"PRINTSCREEN", {0x37, true, "", 0}},
  };
  return table;
}

bool parse_long(const std::string& s, long* out) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *out = std::stol(s);
  return true;
}

bool parse_hex_byte(const std::string& s, unsigned char* out) {
  std::string t = s;
  if (t.size() > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 2, "0X") == 0)) t = t.substr(2);
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  if (t.empty() || t.size() > 2) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *out = static_cast<unsigned char>(std::stoul(t, nullptr, 16));
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<unsigned char> key_bytes(const std::string& name, bool press) {
  auto it = keys().find(upper(name));
  if (it == keys().end()) return {};
  std::vector<unsigned char> out;
  if (it->second.code == 0x37 && it->second.e0) {
    // Print Screen comes wrapped in a fake left Shift.
    if (press) return {0xE0, 0x2A, 0xE0, 0x37};
    return {0xE0, 0xB7, 0xE0, 0xAA};
  }
  if (it->second.e0) out.push_back(0xE0);
  out.push_back(press ? it->second.code : static_cast<unsigned char>(it->second.code | 0x80));
  return out;
}

std::string first_key_answer(const std::string& name) {
  auto it = keys().find(upper(name));
  if (it == keys().end()) return {};
  return std::string(it->second.answer, size_t(it->second.answer_len));
}

namespace {

bool parse_clock_value(const std::string& s, ClockReading* c) {
  if (s.size() != 11 || s[2] != ':' || s[5] != ':' || s[8] != '.') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  auto two = [&](size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  c->hour = two(0);
  c->min = two(3);
  c->sec = two(6);
  c->hund = two(9);
  return c->hour <= 23 && c->min <= 59 && c->sec <= 59;
}

bool parse_hex_bytes(std::istringstream& words, std::vector<unsigned char>* out, std::string* bad) {
  std::string hex;
  while (words >> hex) {
    unsigned char b;
    if (!parse_hex_byte(hex, &b)) {
      *bad = hex;
      return false;
    }
    out->push_back(b);
  }
  return true;
}

}  // namespace

namespace {

// A line of a script as its verb's reader sees it: the words after the verb.
struct ScriptLine {
  std::istringstream& words;
  long frame;  // 0 for the answer, which has none
  int number;
  KeyScript* script;
  std::map<long, int>* clock_lines;  // frame -> line
};

// A verb's reader takes the rest of its line into the script: empty when
// the line is good, else why not.
using VerbReader = std::string (*)(ScriptLine&);

std::string read_key(ScriptLine& l, bool press) {
  std::string name, extra;
  if (!(l.words >> name)) return "expected a key name";
  if (l.words >> extra) return "one key per line";
  std::vector<unsigned char> bytes = key_bytes(name, press);
  if (bytes.empty()) return "unknown key name '" + name + "'";
  l.script->events.push_back({l.frame, std::move(bytes)});
  return "";
}

std::string read_press(ScriptLine& l) { return read_key(l, true); }
std::string read_release(ScriptLine& l) { return read_key(l, false); }

std::string read_some_bytes(ScriptLine& l, std::vector<unsigned char>* bytes) {
  std::string bad;
  if (!parse_hex_bytes(l.words, bytes, &bad)) return "'" + bad + "' is not a hexadecimal byte";
  if (bytes->empty()) return "expected at least one byte";
  return "";
}

std::string read_bytes(ScriptLine& l) {
  std::vector<unsigned char> bytes;
  if (std::string why = read_some_bytes(l, &bytes); !why.empty()) return why;
  l.script->events.push_back({l.frame, std::move(bytes)});
  return "";
}

std::string read_clock(ScriptLine& l) {
  std::string value, extra;
  ClockReading c{l.frame, 0, 0, 0, 0, l.number};
  if (!(l.words >> value) || !parse_clock_value(value, &c) || (l.words >> extra))
    return "expected a time of day HH:MM:SS.hh after clock";
  const auto [at, first] = l.clock_lines->emplace(l.frame, l.number);
  if (!first)
    return "a second clock line for frame " + std::to_string(l.frame) + " (line " +
           std::to_string(at->second) + "); the clock is read once a frame at most";
  l.script->clock.push_back(c);
  return "";
}

// "answer KEY" or "answer bytes ...", in place of a frame.
std::string read_answer(ScriptLine& l) {
  if (l.script->answer) return "the help page is answered once";
  std::string name, extra;
  if (!(l.words >> name)) return "expected a key name or bytes after answer";
  if (name == "bytes") {
    std::vector<unsigned char> bytes;
    if (std::string why = read_some_bytes(l, &bytes); !why.empty()) return why;
    l.script->answer = std::string(bytes.begin(), bytes.end());
    return "";
  }
  if (l.words >> extra) return "one key per line";
  const std::string answer = first_key_answer(name);
  if (answer.empty()) return "'" + name + "' is not a key that answers the help page";
  l.script->answer = answer;
  return "";
}

struct Verb {
  const char* name;
  VerbReader read;
};

// What may follow a frame.
constexpr Verb kVerbs[] = {
    {"press", read_press}, {"release", read_release}, {"bytes", read_bytes}, {"clock", read_clock}};

// "press, release, bytes or clock".
std::string verb_names() {
  std::string names;
  constexpr size_t n = std::size(kVerbs);
  for (size_t i = 0; i < n; ++i)
    names += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kVerbs[i].name;
  return names;
}

const Verb* find_verb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

}  // namespace

bool parse_key_script(const std::string& text, const std::string& source, KeyScript* script,
                      std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  long last_frame = 0;
  std::map<long, int> clock_lines;
  auto fail = [&](const std::string& why) {
    *error = source + ":" + std::to_string(number) + ": " + why + ": " + line;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line.substr(0, line.find('#')));
    std::string frame_word, verb;
    if (!(words >> frame_word)) continue;
    ScriptLine l{words, 0, number, script, &clock_lines};
    if (upper(frame_word) == "ANSWER") {
      if (std::string why = read_answer(l); !why.empty()) return fail(why);
      continue;
    }
    if (!parse_long(frame_word, &l.frame) || l.frame < 1)
      return fail("the frame must be a number from 1");
    last_frame = std::max(last_frame, l.frame);
    if (!(words >> verb)) return fail("expected " + verb_names() + " after the frame");
    const Verb* v = find_verb(verb);
    if (v == nullptr) return fail("unknown action '" + verb + "' (" + verb_names() + ")");
    if (std::string why = v->read(l); !why.empty()) return fail(why);
  }
  // Hand-written scripts are often grouped by key: each line takes its place
  // by its frame, and lines of one frame keep the file's order.
  auto by_frame = [](const auto& a, const auto& b) { return a.frame < b.frame; };
  std::stable_sort(script->events.begin(), script->events.end(), by_frame);
  std::stable_sort(script->clock.begin(), script->clock.end(), by_frame);
  script->last_frame = std::max(script->last_frame, last_frame);
  return true;
}

namespace {

std::string hex_list(const unsigned char* bytes, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace

std::string answer_line(const std::string& bytes) {
  return "answer bytes" +
         hex_list(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) + "\n";
}

std::string bytes_line(long frame, const unsigned char* bytes, size_t n) {
  return std::to_string(frame) + " bytes" + hex_list(bytes, n) + "\n";
}

std::string clock_line(long frame, int hour, int min, int sec, int hund) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld clock %02d:%02d:%02d.%02d\n", frame, hour, min, sec, hund);
  return buf;
}
