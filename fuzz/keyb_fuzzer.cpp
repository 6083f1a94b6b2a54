// Arbitrary keyboard byte streams through the driver's handler, with the
// press buffer read back at moments the input chooses, against a model of
// the driver's contract: the key table holds exactly the keys pressed and not
// let go since, a release always clears its entry, the buffer holds the
// presses not yet read, at most 15, oldest first, and Mgetch hands out only
// those.
//
// Input: pairs of bytes. The first of a pair goes to the handler; the low
// four bits of the second say how many codes to read after it (while the
// buffer has any).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "app/keyb.h"
#include "platform/headless.h"

namespace {

struct Model {
  int prefix = 0;  // 0, or 1 after E0h, 2 after E1h
  unsigned char held[256] = {};
  std::deque<int> buffered;

  // The codes a byte presses or lets go; -1 for none.
  void feed(unsigned char b, int* code, bool* press) {
    *code = -1;
    *press = (b & 0x80) == 0;
    if (b == 0xE0 || b == 0xE1) {
      prefix = b == 0xE0 ? 1 : 2;
      return;
    }
    if (prefix == 0) {
      *code = b & 0x7F;
    } else {
      prefix = 0;
      const int scan = b & 0x7F;
      if (scan == 0x2A || scan == 0x36) return;  // the fake shifts around prefixed keys
      *code = 0x80 + scan;
    }
    held[*code] = *press ? 1 : 0;
    if (*press && buffered.size() < 15) buffered.push_back(*code);
  }
};

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "keyb_fuzzer: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string hex(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

int buffered_count() {
  const int r = index_read_kbuf.load(), w = index_write_kbuf.load();
  if (r < 0 || r > 15 || w < 0 || w > 15)
    fault("a buffer index outside 0..15: " + std::to_string(r) + ", " + std::to_string(w));
  return (w - r) & 0x0F;
}

// Names the moment of a check, built only when it fails.
struct Moment {
  size_t index;
  unsigned char byte;
  int reads;
  std::string text() const {
    std::string s = "byte " + std::to_string(index) + " (" + hex(byte) + ")";
    if (reads > 0) s += ", read " + std::to_string(reads);
    return s;
  }
};

void check_against(const Model& m, const Moment& moment) {
  for (int code = 0; code < 256; ++code) {
    if (key[code] != m.held[code])
      fault("after " + moment.text() + ": key[" + hex(code) + "] is " + std::to_string(key[code]) +
            ", expected " + std::to_string(m.held[code]));
  }
  const int n = buffered_count();
  if (n != static_cast<int>(m.buffered.size()))
    fault("after " + moment.text() + ": the buffer holds " + std::to_string(n) +
          " codes, expected " + std::to_string(m.buffered.size()));
  if (Mkbhit() != (n > 0 ? 1 : 0))
    fault("after " + moment.text() + ": Mkbhit disagrees with the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  headless::reset();
  IniKeyb();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The prefix state lives in the handler from one byte to the next: a
  // wrapped shift's release ends any prefix and changes nothing that stays.
  headless::deliver_keyboard({0xAA});
  for (auto& k : key) k = 0;
  index_read_kbuf = 0;
  index_write_kbuf = 0;

  Model model;
  for (size_t i = 0; i < size; i += 2) {
    const unsigned char b = bytes[i];
    const int reads = i + 1 < size ? bytes[i + 1] & 0x0F : 0;
    int code;
    bool press;
    model.feed(b, &code, &press);
    headless::deliver_keyboard({b});
    const Moment moment{i, b, 0};
    if (data != b) fault(moment.text() + ": data holds " + hex(data) + ", not the byte");
    if (code >= 0 && !press && key[code] != 0)
      fault(moment.text() + ": the release left key[" + hex(code) + "] set");
    check_against(model, moment);
    for (int r = 0; r < reads && Mkbhit(); ++r) {
      const int got = Mgetch();
      if (model.buffered.empty())
        fault(moment.text() + ": Mgetch returned " + hex(got) + " with no press waiting");
      if (got != model.buffered.front())
        fault(moment.text() + ": Mgetch returned " + hex(got) + ", expected the press " +
              hex(model.buffered.front()));
      model.buffered.pop_front();
      check_against(model, Moment{i, b, r + 1});
    }
  }
  return 0;
}
