#include "capture/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/png_file.h"
#include "platform/graphics.h"

namespace {

constexpr size_t kPageBytes = size_t(SCREEN_WIDTH) * SCREEN_HEIGHT;
static_assert(GifWriter::kHeight == PICTURE_4_3_HEIGHT, "rows map as the 4:3 pictures' do");
constexpr int kMinDelay = 2;  // hundredths; browsers slow anything shorter

long long ceil_hundredths(long long us) { return (us + 9999) / 10000; }
long long round_hundredths(long long us) { return (us + 5000) / 10000; }

// The first picture row that shows page row r.
int first_picture_row(int r) {
  return (r * GifWriter::kHeight + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT;
}

}  // namespace

GifWriter::~GifWriter() {
  if (gif_) {
    int err;
    EGifCloseFile(gif_, &err);
  }
}

namespace {

// giflib's own words, or for a failed write or close the system's reason.
std::string reason(int gif_error, int saved_errno) {
  if ((gif_error == E_GIF_ERR_WRITE_FAILED || gif_error == E_GIF_ERR_DISK_IS_FULL ||
       gif_error == E_GIF_ERR_CLOSE_FAILED) &&
      saved_errno != 0)
    return std::strerror(saved_errno);
  return GifErrorString(gif_error);
}

}  // namespace

void GifWriter::fail(const std::string& what) {
  const int saved_errno = errno;
  if (!error_.empty()) return;
  error_ = what + ": " + reason(gif_ ? gif_->Error : 0, saved_errno);
}

bool GifWriter::open(const std::string& path, const Rgb (&palette)[16], std::string* why) {
  // Opened here, not by giflib, for the reason of a failure and the usual
  // permissions of a new file; giflib closes the copy it is given.
  error_.clear();
  if (!file_.open(path, why)) return false;
  const int fd = file_.copy_descriptor();
  if (fd < 0) {
    *why = std::strerror(errno);
    file_.discard();
    return false;
  }
  int err = 0;
  gif_ = EGifOpenFileHandle(fd, &err);
  if (!gif_) {
    *why = GifErrorString(err);
    file_.discard();
    return false;
  }
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  std::copy(palette, palette + 16, palette_);
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifSetGifVersion(gif_, true);
  if (!map || EGifPutScreenDesc(gif_, kWidth, kHeight, 4, 0, map) == GIF_ERROR)
    fail("cannot write the header");
  GifFreeMapObject(map);
  // Loop forever: the application block browsers read for it.
  static const unsigned char kLoop[] = {1, 0, 0};
  if (error_.empty() && (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
                         EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
                         EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
                         EGifPutExtensionTrailer(gif_) == GIF_ERROR))
    fail("cannot write the header");
  if (!error_.empty()) {
    *why = error_;
    EGifCloseFile(gif_, &err);
    gif_ = nullptr;
    file_.discard();
    return false;
  }
  started_ = false;
  frames_written_ = 0;
  row_.resize(kWidth);
  return true;
}

void GifWriter::add(const uint8_t* page, long long time_us) {
  if (!gif_ || !error_.empty()) return;
  if (!started_) {
    started_ = true;
    origin_us_ = time_us;
    pending_ = {std::vector<uint8_t>(page, page + kPageBytes), 0};
    latest_ = pending_;
    return;
  }
  const long long t = time_us - origin_us_;
  // The latest page was shown from its time until now: sample it at the
  // first moment a new frame may start, if that moment came before now.
  const long long start = std::max(pending_.at + kMinDelay, ceil_hundredths(latest_.at));
  if (start * 10000 < t && latest_.page != pending_.page) {
    emit(start - pending_.at);
    pending_.page.swap(latest_.page);
    pending_.at = start;
  }
  latest_.page.assign(page, page + kPageBytes);
  latest_.at = t;
}

void GifWriter::emit(long long delay) {
  if (!error_.empty()) return;
  // The rectangle of page rows and columns that differ from what is shown.
  int top = 0, bottom = SCREEN_HEIGHT - 1, left = 0, right = SCREEN_WIDTH - 1;
  const uint8_t* now = pending_.page.data();
  if (!shown_.empty()) {
    const uint8_t* was = shown_.data();
    auto row_differs = [&](int r) {
      return std::memcmp(now + size_t(r) * SCREEN_WIDTH, was + size_t(r) * SCREEN_WIDTH,
                         SCREEN_WIDTH) != 0;
    };
    while (top < SCREEN_HEIGHT && !row_differs(top)) ++top;
    if (top == SCREEN_HEIGHT) {
      top = bottom = left = right = 0;  // unchanged: one pixel carries the delay
    } else {
      while (!row_differs(bottom)) --bottom;
      left = SCREEN_WIDTH;
      right = -1;
      for (int r = top; r <= bottom; ++r) {
        const uint8_t* a = now + size_t(r) * SCREEN_WIDTH;
        const uint8_t* b = was + size_t(r) * SCREEN_WIDTH;
        int l = 0;
        while (l < left && a[l] == b[l]) ++l;
        left = std::min(left, l);
        int x = SCREEN_WIDTH - 1;
        while (x > right && a[x] == b[x]) --x;
        right = std::max(right, x);
      }
    }
  }
  const int y0 = first_picture_row(top);
  const int y1 = first_picture_row(bottom + 1);  // one past the last
  const int width = right - left + 1;
  const size_t rows = size_t(bottom - top + 1);

  // Ways to store the rectangle: every pixel as it is; or, once a picture
  // is shown, with each run of at least so many unchanged pixels along a
  // row left transparent, in a colour no changed pixel has. Shorter runs
  // keep their colour, where they would only break up the runs around them.
  // The codes of each way are counted and the shortest is written.
  Frame* chosen = &candidates_[0];
  Frame& opaque = candidates_[0];
  opaque.transparent = NO_TRANSPARENT_COLOR;
  opaque.rows.resize(rows * size_t(width));
  for (size_t r = 0; r < rows; ++r)
    std::memcpy(&opaque.rows[r * size_t(width)], now + (size_t(top) + r) * SCREEN_WIDTH + left,
                size_t(width));
  index_colours(&opaque);
  if (!shown_.empty()) {
    const uint8_t* was = shown_.data();
    long long best = -1;  // the bits of the shortest way so far, once counted
    for (size_t k = 0; k < std::size(kClearRuns); ++k) {
      Frame& f = candidates_[k + 1];
      bool cleared = false;
      unsigned changed = 0;  // the colours of the changed pixels
      f.rows.resize(rows * size_t(width));
      for (size_t r = 0; r < rows; ++r) {
        const size_t at = (size_t(top) + r) * SCREEN_WIDTH + size_t(left);
        uint8_t* out = &f.rows[r * size_t(width)];
        for (int x = 0; x < width;) {
          int e = x;
          while (e < width && now[at + size_t(e)] == was[at + size_t(e)]) ++e;
          const bool transparent = e - x >= kClearRuns[k];
          for (int i = x; i < e; ++i) out[i] = transparent ? kNoColour : now[at + size_t(i)];
          cleared |= transparent;
          if (e < width) {
            const uint8_t v = now[at + size_t(e)];
            out[e] = v;
            changed |= v < 16 ? 1u << v : ~0u;
            ++e;
          }
          x = e;
        }
      }
      int free_colour = 0;
      while (free_colour < 16 && (changed >> free_colour & 1u)) ++free_colour;
      // Nothing left transparent is the first way again; with no colour
      // free there is no second way.
      if (!cleared || free_colour == 16) continue;
      f.transparent = free_colour;
      index_colours(&f);
      if (best < 0) best = count_bits(opaque, width);
      const long long bits = count_bits(f, width);
      if (bits < best) best = bits, chosen = &f;
    }
  }

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = int(delay);
  gcb.TransparentColor = chosen->transparent_index;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  ColorMapObject* map = local_map(*chosen);
  const bool described =
      EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_ERROR &&
      (chosen->local_size == 0 || map) &&
      EGifPutImageDesc(gif_, left, y0, width, y1 - y0, false, map) != GIF_ERROR;
  GifFreeMapObject(map);
  bool ok = described;
  for (int y = y0; ok && y < y1; ++y) {
    std::memcpy(row_.data(), &chosen->rows[size_t(page_row_4_3(y) - top) * size_t(width)],
                size_t(width));
    ok = EGifPutLine(gif_, row_.data(), width) != GIF_ERROR;
  }
  if (!ok) {
    fail("cannot write frame " + std::to_string(frames_written_ + 1));
    return;
  }
  shown_.assign(pending_.page.begin(), pending_.page.end());
  ++frames_written_;
}

// A frame of at most four colours, counting the transparent one, is stored
// in those alone, with a colour table of its own: its codes start two bits
// narrower, which more than pays for the table. Otherwise the pixels keep
// the picture's 16 colours.
void GifWriter::index_colours(Frame* f) const {
  const bool clear = f->transparent != NO_TRANSPARENT_COLOR;
  bool present[16] = {}, other = false;
  for (uint8_t v : f->rows) {
    if (v < 16) {
      present[v] = true;
    } else if (!(clear && v == kNoColour)) {
      other = true;
    }
  }
  int count = clear ? 1 : 0;
  for (bool p : present) count += p;
  f->local_size = 0;
  if (count > 4 || other) {
    f->transparent_index = f->transparent;
    if (clear)
      for (uint8_t& v : f->rows)
        if (v == kNoColour) v = uint8_t(f->transparent);
    return;
  }
  uint8_t to_local[256] = {};
  for (int c = 0; c < 16; ++c)
    if (present[c]) {
      to_local[c] = uint8_t(f->local_size);
      f->local[f->local_size++] = palette_[c];
    }
  f->transparent_index = NO_TRANSPARENT_COLOR;
  if (clear) {
    f->transparent_index = f->local_size;
    to_local[kNoColour] = uint8_t(f->local_size);
    f->local[f->local_size++] = Rgb{0, 0, 0};
  }
  // giflib takes tables of 2, 4, ... entries.
  while (f->local_size != 2 && f->local_size != 4) f->local[f->local_size++] = Rgb{0, 0, 0};
  for (uint8_t& v : f->rows) v = to_local[v];
}

ColorMapObject* GifWriter::local_map(const Frame& f) {
  if (f.local_size == 0) return nullptr;
  GifColorType colours[4];
  for (int i = 0; i < f.local_size; ++i) colours[i] = {f.local[i].r, f.local[i].g, f.local[i].b};
  return GifMakeMapObject(f.local_size, colours);
}

// About the bits of the codes giflib writes for the frame, by its rules: the table starts with a clear code, its codes widen as it grows,
// and it is cleared when full. The colour table counts too.
long long GifWriter::count_bits(const Frame& f, int width) {
  const int code_size = f.local_size == 0 ? 4 : 2;
  // A row of the table per prefix code, as wide as the pixels' alphabet:
  // four colours keep the table within the first-level cache.
  const int shift = code_size;
  const int clear = 1 << code_size, first = clear + 2;
  int running = first, code_bits = code_size + 1, limit = 1 << code_bits;
  long long bits = 24LL * f.local_size;
  auto put = [&](int code) {
    bits += code_bits;
    if (running >= limit && code <= 4095) limit = 1 << ++code_bits;
  };
  auto reset = [&] {
    for (int i = 0; i < used_; ++i) lzw_next_[lzw_used_[i]] = 0;
    used_ = 0;
    running = first;
    code_bits = code_size + 1;
    limit = 1 << code_bits;
  };
  reset();
  put(clear);
  int prefix = -1;
  // Every other page row: the ways differ alike across the rectangle, and
  // the count only ranks them.
  const size_t n = f.rows.size();
  for (size_t row = 0; row < n; row += kCountEvery * size_t(width)) {
    for (size_t i = row; i < row + size_t(width); ++i) {
      const int v = f.rows[i] & ((1 << shift) - 1);
      if (prefix < 0) {
        prefix = v;
        continue;
      }
      const int at = (prefix << shift) + v;
      if (lzw_next_[at] != 0) {
        prefix = lzw_next_[at];
        continue;
      }
      put(prefix);
      prefix = v;
      if (running >= 4095) {
        put(clear);
        reset();
      } else {
        lzw_used_[used_++] = at;
        lzw_next_[at] = uint16_t(running++);
      }
    }
  }
  if (prefix >= 0) put(prefix);
  put(clear + 1);
  return bits;
}

bool GifWriter::close(long long end_us, std::string* why) {
  if (gif_ && started_ && error_.empty()) {
    const long long end = std::max(round_hundredths(end_us - origin_us_), pending_.at + kMinDelay);
    if (latest_.page != pending_.page) {
      // The last page must end the picture: from when it was shown, or as
      // late as leaves it its least delay.
      long long start = std::max(pending_.at + kMinDelay, ceil_hundredths(latest_.at));
      start = std::min(start, end - kMinDelay);
      if (start >= pending_.at + kMinDelay) {
        emit(start - pending_.at);
        pending_.at = start;
      }
      pending_.page.swap(latest_.page);
    }
    emit(end - pending_.at);
  }
  int err = 0;
  errno = 0;
  if (gif_ && EGifCloseFile(gif_, &err) == GIF_ERROR && error_.empty())
    error_ = std::string("cannot finish the file: ") + reason(err, errno);
  std::string placing;
  if (gif_ && error_.empty() && !file_.commit(&placing))
    error_ = "cannot finish the file: " + placing;
  gif_ = nullptr;
  if (error_.empty()) return true;
  *why = error_;
  if (file_.discard()) *why += "; the unfinished picture is removed";
  return false;
}
