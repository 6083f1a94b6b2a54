/*
 * Turns the text of a key script into sorted key events, clock readings and an optional answer,
 * and formats the same kinds of line for a recording. Parsing goes line by line: the first word is
 * either the answer word or a frame number, and a frame's verb is looked up in a table of reader
 * functions. Each reader consumes the rest of its line from a shared word stream and reports by
 * string, empty meaning success; the parser adds the source and line number to any other string
 * and stops there. Sorting by frame waits until every line has been read.
 */
#include "capture/key_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/pc_keys.h"

namespace {

// Takes plain decimal digits only, so "-1" and "+5" fail here. Zero passes, and the caller turns
// it down with its own test for frames below 1.
bool parse_long(const std::string& s, long* out) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *out = std::stol(s);
  return true;
}

// Accepts "1B", "0x1B" and "1Bh" alike, all giving 27. A bare "0x" is too short to lose its prefix
// and then fails on the x. The output is written only on success.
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

// A key without bytes comes back as an empty vector, which read_key reports as an unknown name.
std::vector<unsigned char> key_bytes(const std::string& name, bool press) {
  const ScanBytes b = pc_keys::set1_bytes(pc_keys::usage_of_script_name(upper(name)), press);
  return {b.b, b.b + b.n};
}

std::string first_key_answer(const std::string& name) {
  const pc_keys::Key* k = pc_keys::key_of_usage(pc_keys::usage_of_script_name(upper(name)));
  return k == nullptr ? std::string() : std::string(k->answer);
}

namespace {

// The width is fixed: "09:05:07.50" gives 9, 5, 7 and 50, while "9:05:07.50" fails on length. The
// fields are filled before the range test, so on false they may hold values such as hour 24 and
// must be dropped. Hundredths need no test, as two digits cannot pass 99.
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

// Reads to the end of the line. No words at all still counts as success, so read_some_bytes tests
// for an empty result itself.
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
  // Refers to the parser's stream for the current line, already past the words read so far.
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
  // On a repeated frame emplace keeps the entry already there, so at->second is the line number of
  // the earlier clock line, which the message quotes.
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
  // Tested before any key lookup and in lower case only: "BYTES" would be looked up as a key name.
  if (name == "bytes") {
    std::vector<unsigned char> bytes;
    if (std::string why = read_some_bytes(l, &bytes); !why.empty()) return why;
    // Built from a range, so zero bytes survive: "00 3B" gives a string of length two.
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

// Verbs must match in exact case, unlike key names and the word answer.
const Verb* find_verb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

}  // namespace

// Entries are appended as lines are read, so after an error the script still holds those of the
// earlier lines, unsorted and with last_frame not updated.
bool parse_key_script(const std::string& text, const std::string& source, KeyScript* script,
                      std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  long last_frame = 0;
  std::map<long, int> clock_lines;
  // Captures by reference, so the message shows the line being read at the time of the call, its #
  // comment included.
  auto fail = [&](const std::string& why) {
    *error = source + ":" + std::to_string(number) + ": " + why + ": " + line;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF file on the line, where it would end up in the
    // error message.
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
  // Stability matters: "5 press A", "3 press B", "5 release A" must become B, then A pressed, then
  // A released. An unstable sort could put the release first.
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

// With n of zero the line ends after the word bytes, which read_bytes refuses, so a line meant to
// be read back needs at least one byte.
std::string bytes_line(long frame, const unsigned char* bytes, size_t n) {
  return std::to_string(frame) + " bytes" + hex_list(bytes, n) + "\n";
}

// The zero padding yields the eleven characters parse_clock_value insists on: 9, 5, 7, 50 is
// written as 09:05:07.50.
std::string clock_line(long frame, int hour, int min, int sec, int hund) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld clock %02d:%02d:%02d.%02d\n", frame, hour, min, sec, hund);
  return buf;
}
