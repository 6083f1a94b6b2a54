#include "capture/gif_lzw.h"

#include <algorithm>

GifLzw::GifLzw() : GifLzw(Clearing{}) {}

GifLzw::GifLzw(Clearing clearing) : clearing_(clearing) {}

// Only the rows of codes in use can hold entries.
void GifLzw::clear(Coder* c) const {
  std::fill_n(c->next.begin(), std::min(c->next.size(), size_t(c->codes) << 4), uint16_t(0));
  c->codes = clear_code_ + 2;
  c->bits = min_ + 1;
  c->nalive = 0;
}

void GifLzw::put_clear() {
  put(clear_code_, main_.bits);
  const unsigned pending = main_.alive[0];
  const int nalive = main_.nalive;
  clear(&main_);
  main_.alive[0] = pending;
  main_.nalive = std::min(nalive, 1);
}

void GifLzw::room(size_t bytes) {
  if (len_ + bytes <= capacity_) return;
  const size_t capacity = std::max(len_ + bytes, capacity_ * 2);
  std::unique_ptr<uint8_t[]> more(new uint8_t[capacity]);
  if (len_) std::memcpy(more.get(), out_.get(), len_);
  out_ = std::move(more);
  capacity_ = capacity;
}

void GifLzw::begin(int min_code_size, int transparent, bool trials) {
  // The tables once a picture is written; then only what the last frame
  // used is cleared.
  if (main_.next.empty()) {
    main_.next.assign(size_t(kMaxCodes) << 4, 0);
    trial_.next.assign(size_t(kMaxCodes) << 4, 0);
  }
  clear(&main_);
  clear(&trial_);
  min_ = shift_ = std::clamp(min_code_size, 2, 4);
  clear_code_ = 1u << min_;
  main_.codes = trial_.codes = clear_code_ + 2;
  main_.bits = trial_.bits = min_ + 1;
  transparent_ = transparent >= 0 && transparent < int(clear_code_) ? transparent : -1;
  len_ = 0;
  acc_ = 0;
  nbits_ = 0;
  clears_ = 0;
  pixels_ = 0;
  trying_ = false;
  trials_ = trials;
  room(16);
  put_clear();
}

template <bool kChoose>
inline int GifLzw::step(Coder& c, unsigned raw, unsigned* at) const {
  const unsigned v = raw & ((1u << shift_) - 1);
  const unsigned t = unsigned(transparent_);
  const bool either = kChoose && (raw & kEither) != 0 && v != t;
  // The value to take first, and the other one it may be.
  const unsigned first = either && (raw & kClearFirst) != 0 ? t : v;
  const unsigned second = first == v ? t : v;
  if (c.nalive == 0) {
    c.alive[0] = first;
    c.nalive = 1;
    return -1;
  }
  const uint16_t* const table = c.next.data();
  if (!kChoose || (c.nalive == 1 && !either)) {
    const unsigned a = (c.alive[0] << shift_) + v;
    if (table[a] != 0) {
      c.alive[0] = table[a];
      return -1;
    }
  } else {
    unsigned next[2 * kAlive];
    int found = 0;
    for (int k = 0; k < c.nalive; ++k) {
      const unsigned row = c.alive[k] << shift_;
      if (const unsigned code = table[row + first]) next[found++] = code;
      if (either)
        if (const unsigned code = table[row + second]) next[found++] = code;
    }
    if (found > 0) {
      c.nalive = std::min(found, kAlive);
      std::copy_n(next, c.nalive, c.alive);
      return -1;
    }
  }
  // No string goes on: the first one, which took the first values most,
  // ends, and this pixel starts the next.
  const unsigned code = c.alive[0];
  *at = (code << shift_) + first;
  c.alive[0] = first;
  c.nalive = 1;
  return int(code);
}

void GifLzw::grow(unsigned at, long long pixel) {
  Coder& c = main_;
  if (c.codes < unsigned(kMaxCodes)) {
    // giflib's order: wider codes once the next one would not fit.
    if (c.codes >= 1u << c.bits) ++c.bits;
    if (clearing_.window == 0 && c.codes >= unsigned(kMaxCodes) - 1) {
      put_clear();
      ++clears_;
      return;
    }
    c.next[at] = uint16_t(c.codes++);
    if (c.codes == unsigned(kMaxCodes)) {
      window_codes_ = 0;
      window_pixel_ = pixel;
      last_covered_ = -1;
      quiet_windows_ = 0;
    }
    return;
  }
  // The table is full. Each window of its codes is watched; one that
  // covered fewer pixels than the one before has a fresh table tried over
  // the next, and so has every kTrialEvery-th one, for pictures that turn
  // easier than what the table learned.
  if (++window_codes_ < clearing_.window) return;
  const long long covered = pixel - window_pixel_;
  window_codes_ = 0;
  window_pixel_ = pixel;
  if (trying_) {
    trial_end();
  } else if (covered < last_covered_ || ++quiet_windows_ >= kTrialEvery) {
    quiet_windows_ = 0;
    trial_start();
  }
  last_covered_ = covered;
}

// At the end of one of the full table's codes: a fresh table is tried
// beside it, from the pixel that starts the next.
void GifLzw::trial_start() {
  if (!trials_) return;
  trying_ = true;
  window_len_ = len_;
  window_acc_ = acc_;
  window_nbits_ = nbits_;
  clear(&trial_);
  trial_.alive[0] = main_.alive[0];
  trial_.nalive = 1;
  trial_codes_.clear();
  trial_bits_ = 12;  // its clear code
}

inline void GifLzw::trial_step(unsigned raw) {
  unsigned at;
  const int code = transparent_ >= 0 ? step<true>(trial_, raw, &at) : step<false>(trial_, raw, &at);
  if (code < 0) return;
  Coder& c = trial_;
  trial_codes_.push_back(unsigned(code) | unsigned(c.bits) << 16);
  trial_bits_ += c.bits;
  if (c.codes < unsigned(kMaxCodes)) {
    if (c.codes >= 1u << c.bits) ++c.bits;
    c.next[at] = uint16_t(c.codes++);
  }
}

// Both tables have put their codes up to the same pixel, but for their
// strings in progress, a code each. When the fresh one spent fewer bits,
// the window is written again with it, after a clear, and its table
// becomes the table.
void GifLzw::trial_end() {
  trying_ = false;
  const long long full_bits = bits_written() - (long long)(window_len_) * 8 - window_nbits_;
  if (trial_bits_ + trial_.bits >= full_bits + main_.bits) return;
  len_ = window_len_;
  acc_ = window_acc_;
  nbits_ = window_nbits_;
  put(clear_code_, 12);
  ++clears_;
  for (const uint32_t c : trial_codes_) put(c & 0xffff, int(c >> 16));
  std::swap(main_, trial_);
  if (main_.codes == unsigned(kMaxCodes)) {
    window_codes_ = 0;
    last_covered_ = -1;
  }
}

// The table's state is kept in locals here: the codes' stores could
// otherwise alias it.
template <bool kChoose>
void GifLzw::add_pixels(const uint8_t* pixels, size_t n) {
  const unsigned mask = (1u << shift_) - 1, t = unsigned(transparent_);
  const int shift = shift_;
  // The strings alive, and room for the next ones: two buffers in turn.
  unsigned buffers[2][2 * kAlive];
  unsigned* alive = buffers[0];
  unsigned* spare = buffers[1];
  std::copy_n(main_.alive, kAlive, alive);
  int nalive = main_.nalive;
  size_t i = 0;
  if (nalive == 0 && n > 0) {
    const unsigned v = pixels[0] & mask;
    alive[0] = kChoose && (pixels[0] & (kEither | kClearFirst)) == (kEither | kClearFirst) ? t : v;
    nalive = 1;
    i = 1;
  }
  bool trying = trying_;
  for (; i < n; ++i) {
    const unsigned raw = pixels[i];
    if (trying) trial_step(raw);
    const unsigned v = raw & mask;
    const uint16_t* const table = main_.next.data();
    unsigned first = v;
    if (!kChoose || !(raw & kEither) || v == t) {
      if (nalive == 1) {
        if (const unsigned code = table[(alive[0] << shift) + v]) {
          alive[0] = code;
          continue;
        }
      } else {
        int found = 0;
        for (int k = 0; k < nalive; ++k)
          if (const unsigned code = table[(alive[k] << shift) + v]) alive[found++] = code;
        if (found > 0) {
          nalive = found;
          continue;
        }
      }
    } else {
      // Either value: every string that goes on is followed, those that
      // take the first value first.
      if (raw & kClearFirst) first = t;
      const unsigned second = first == v ? t : v;
      int found = 0;
      for (int k = 0; k < nalive; ++k) {
        const unsigned row = alive[k] << shift;
        if (const unsigned code = table[row + first]) spare[found++] = code;
        if (const unsigned code = table[row + second]) spare[found++] = code;
      }
      if (found > 0) {
        nalive = std::min(found, kAlive);
        std::swap(alive, spare);
        continue;
      }
    }
    // No string goes on: the first one ends, and this pixel starts the
    // next, as its first value.
    put(alive[0], main_.bits);
    const unsigned at = (alive[0] << shift) + first;
    alive[0] = first;
    nalive = 1;
    main_.alive[0] = first;  // where a trial starts
    main_.nalive = 1;
    grow(at, pixels_ + (long long)i);
    if (trying != trying_) {
      // A trial began or ended; its table may be the table now, with its
      // strings.
      trying = trying_;
      std::copy_n(main_.alive, kAlive, alive);
      nalive = main_.nalive;
    }
  }
  std::copy_n(alive, kAlive, main_.alive);
  main_.nalive = nalive;
}

void GifLzw::add(const uint8_t* pixels, size_t n) {
  // At most a code of 12 bits and a clear code per pixel.
  room(3 * n + 16);
  if (transparent_ >= 0) {
    add_pixels<true>(pixels, n);
  } else {
    add_pixels<false>(pixels, n);
  }
  pixels_ += (long long)n;
}

void GifLzw::finish() {
  room(16);
  if (trying_) trial_end();
  if (main_.nalive > 0) {
    put(main_.alive[0], main_.bits);
    if (main_.codes < unsigned(kMaxCodes) && main_.codes >= 1u << main_.bits) ++main_.bits;
  }
  put(clear_code_ + 1, main_.bits);
  while (nbits_ > 0) {
    out_[len_++] = uint8_t(acc_);
    acc_ >>= 8;
    nbits_ -= 8;
  }
  nbits_ = 0;
  acc_ = 0;
  main_.nalive = 0;
}
