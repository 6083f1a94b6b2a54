// Arbitrary text through the key-script reader. What it accepts must hold
// together (frames from 1 and in order, one clock line a frame at most, no
// empty event) and come back the same when written out as a recording and
// read again, also with the frames written the other way round; what it
// refuses must be named by one of the text's lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "key_script_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KeyScript script;
  std::string error;
  if (!parse_key_script(text, "s", &script, &error)) {
    check(error.rfind("s:", 0) == 0, "an error names the script");
    const long line = std::strtol(error.c_str() + 2, nullptr, 10);
    long lines = 1;
    for (char c : text) lines += c == '\n';
    check(line >= 1 && line <= lines, "an error names one of its lines");
    return 0;
  }
  long last = 0;
  for (const KeyEvent& e : script.events) {
    check(e.frame >= 1 && e.frame >= last, "events go in frame order from frame 1");
    check(!e.bytes.empty(), "an event has bytes");
    last = e.frame;
  }
  for (size_t i = 1; i < script.clock.size(); ++i)
    check(script.clock[i].frame > script.clock[i - 1].frame, "one clock line a frame, in order");
  for (const ClockReading& c : script.clock)
    check(c.frame >= 1 && c.frame <= script.last_frame && c.hour < 24 && c.min < 60 && c.sec < 60 &&
              c.hund < 100,
          "a clock reading is a time of day at a frame of the script");
  check(last <= script.last_frame, "the last frame covers the events");

  // Written out as the recorder writes, in frame order, and read again; and
  // with its frames the other way round, each frame's lines as they were,
  // which must read as the same script.
  std::string head = script.answer ? answer_line(*script.answer) : "";
  std::vector<std::pair<long, std::string>> lines;  // in frame order
  size_t e = 0, c = 0;
  while (e < script.events.size() || c < script.clock.size()) {
    const bool event_first =
        c == script.clock.size() ||
        (e < script.events.size() && script.events[e].frame <= script.clock[c].frame);
    if (event_first) {
      const KeyEvent& k = script.events[e++];
      lines.emplace_back(k.frame, bytes_line(k.frame, k.bytes.data(), k.bytes.size()));
    } else {
      const ClockReading& r = script.clock[c++];
      lines.emplace_back(r.frame, clock_line(r.frame, r.hour, r.min, r.sec, r.hund));
    }
  }
  std::string in_order = head, backwards = head;
  for (const auto& l : lines) in_order += l.second;
  for (size_t end = lines.size(); end > 0;) {
    size_t begin = end;
    while (begin > 0 && lines[begin - 1].first == lines[end - 1].first) --begin;
    for (size_t i = begin; i < end; ++i) backwards += lines[i].second;
    end = begin;
  }
  for (const std::string* again : {&in_order, &backwards}) {
    KeyScript back;
    check(parse_key_script(*again, "again", &back, &error), "a written recording reads back");
    check(back.answer == script.answer, "the answer reads back");
    check(back.events.size() == script.events.size(), "every event reads back");
    for (size_t i = 0; i < back.events.size(); ++i)
      check(back.events[i].frame == script.events[i].frame &&
                back.events[i].bytes == script.events[i].bytes,
            "an event reads back as it was, in its place");
    check(back.clock.size() == script.clock.size(), "every clock line reads back");
    for (size_t i = 0; i < back.clock.size(); ++i)
      check(back.clock[i].frame == script.clock[i].frame &&
                back.clock[i].hour == script.clock[i].hour &&
                back.clock[i].min == script.clock[i].min &&
                back.clock[i].sec == script.clock[i].sec &&
                back.clock[i].hund == script.clock[i].hund,
            "a clock line reads back as it was, in its place");
    check(back.last_frame == script.last_frame, "the last frame reads back");
  }
  return 0;
}
