// The LZW compression of a GIF frame's pixels, into the bytes of the
// frame's code stream, which giflib then writes as they are (EGifPutCode).
//
// Why not giflib's own compression: giflib clears its code table the
// moment the table is full, and has no way to do otherwise. Here the full
// table goes on being used, adding no codes, and is cleared only where a
// fresh table is measured to do better (a deferred clear; decoders follow
// the clear codes they read). Pixels may also be given as either their
// colour or the transparent index, where both show the same; the longest
// string that matches either way is taken. giflib can only write the
// pixels it is given.
//
// The pixels have at most 16 colours, so the table is flat: the code of a
// prefix code and the next pixel is read at (prefix << bits) + pixel, with
// no hash to probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class GifLzw {
 public:
  static constexpr int kMaxCodes = 4096;  // 12-bit codes
  // A pixel with this bit may be written as its colour (the bits below)
  // or as the transparent index; with kClearFirst too, the transparent
  // index is the one to take where neither makes a longer string.
  static constexpr uint8_t kEither = 0x80;
  static constexpr uint8_t kClearFirst = 0x40;

  // When the full table is cleared. Each window of `window` codes of a
  // full table is watched; after one that covered fewer pixels than the
  // window before, and after every 16th, a fresh table is tried beside
  // it over the next window,
  // and when that one spent fewer bits, the window is written again with
  // it, after a clear, and its table goes on. A window of 0 clears the
  // moment the table is full, as giflib does (making the very same bytes).
  struct Clearing {
    int window = 512;
  };

  GifLzw();
  explicit GifLzw(Clearing clearing);

  // Starts a frame whose pixels have min_code_size bits, 2 to 4 (the code
  // size the file gives before the codes); higher pixel bits but the two
  // flags are ignored. `transparent` is the index written for kEither pixels
  // when it makes the longer string, or -1 for none.
  // `trials` off keeps every full table, for a quick measure.
  void begin(int min_code_size, int transparent = -1, bool trials = true);
  void add(const uint8_t* pixels, size_t n);
  // Ends the codes. The stream's bytes, without the file's block lengths,
  // are then data()[0 .. size()).
  void finish();

  const uint8_t* data() const { return out_.get(); }
  size_t size() const { return len_; }
  // What the file stores for these bytes: blocks of at most 255, each with
  // its length, and the empty block that ends them.
  static size_t stored_size(size_t bytes) { return bytes + (bytes + 254) / 255 + 1; }
  int clears() const { return clears_; }  // clear codes after the first

 private:
  static constexpr int kAlive = 4;
  // A code table and the strings that match the pixels since its last
  // code: several where pixels could be either of two.
  struct Coder {
    std::vector<uint16_t> next;  // the code of (prefix << shift) + pixel, 0 if none
    unsigned codes = 0;          // the next free code
    int bits = 5;                // the width of the next code put
    unsigned alive[kAlive] = {};
    int nalive = 0;
  };
  // Codes go out from the lowest bit up, as GIF packs them; add() has made
  // room for them.
  void put(unsigned code, int bits) {
    acc_ |= uint64_t(code) << nbits_;
    nbits_ += bits;
    if (nbits_ >= 32) {
      const uint8_t b[4] = {uint8_t(acc_), uint8_t(acc_ >> 8), uint8_t(acc_ >> 16),
                            uint8_t(acc_ >> 24)};
      std::memcpy(out_.get() + len_, b, 4);
      len_ += 4;
      acc_ >>= 32;
      nbits_ -= 32;
    }
  }
  void room(size_t bytes);
  void clear(Coder* c) const;
  void put_clear();
  // One pixel through a coder. When no string goes on, the code of one
  // that matched is returned (the pixel then starts the next string, and
  // *at is where the new code goes in the table), else -1.
  template <bool kChoose>
  int step(Coder& c, unsigned raw, unsigned* at) const;
  // After the table's code is put: the new code, the widths, the clears.
  void grow(unsigned at, long long pixel);
  void trial_step(unsigned raw);
  void trial_start();
  void trial_end();
  template <bool kChoose>
  void add_pixels(const uint8_t* pixels, size_t n);
  long long bits_written() const { return (long long)(len_) * 8 + nbits_; }

  Clearing clearing_;
  Coder main_, trial_;
  std::unique_ptr<uint8_t[]> out_;
  size_t len_ = 0, capacity_ = 0;
  uint64_t acc_ = 0;
  int nbits_ = 0;
  int min_ = 4, shift_ = 4;
  unsigned clear_code_ = 16;
  int transparent_ = -1;
  int clears_ = 0;
  // The fresh table tried over a window of the full one: where the window
  // began in the output, the full table's codes since, and the trial's
  // codes with their widths, and its bits.
  bool trying_ = false, trials_ = true;
  size_t window_len_ = 0;
  uint64_t window_acc_ = 0;
  int window_nbits_ = 0;
  int window_codes_ = 0;
  long long window_pixel_ = 0, last_covered_ = -1;
  int quiet_windows_ = 0;
  static constexpr int kTrialEvery = 16;
  long long pixels_ = 0;  // before the current add()
  std::vector<uint32_t> trial_codes_;  // code | bits << 16
  long long trial_bits_ = 0;
};
