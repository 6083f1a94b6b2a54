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

uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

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

  // Two ways to store the rectangle: every pixel as it is; or, once a
  // picture is shown, each unchanged pixel free to be its colour or
  // transparent, in a colour no changed pixel has (an unchanged pixel of
  // that colour shows the same either way). The compressor chooses pixel
  // by pixel whichever makes the longer string; where neither does, runs
  // of at least kClearRun unchanged pixels along a row are transparent and
  // shorter ones keep their colour, where they would only break up the
  // runs around them. Both ways are compressed and the shorter is written.
  Frame& opaque = candidates_[0];
  opaque.transparent = NO_TRANSPARENT_COLOR;
  opaque.rows.resize(rows * size_t(width));
  for (size_t r = 0; r < rows; ++r)
    std::memcpy(&opaque.rows[r * size_t(width)], now + (size_t(top) + r) * SCREEN_WIDTH + left,
                size_t(width));
  index_colours(&opaque);
  int chosen = 0;
  if (!shown_.empty()) {
    const uint8_t* was = shown_.data();
    Frame& f = candidates_[1];
    f.rows.resize(rows * size_t(width));
    for (size_t r = 0; r < rows; ++r) {
      const size_t at = (size_t(top) + r) * SCREEN_WIDTH + size_t(left);
      uint8_t* out = &f.rows[r * size_t(width)];
      // As giflib would, colours past the palette's wrap.
      for (int x = 0; x < width; ++x) {
        const uint8_t v = now[at + size_t(x)];
        out[x] = uint8_t((v & 15) | (v == was[at + size_t(x)] ? kEither : 0));
      }
      for (int x = 0; x < width;) {
        if (!(out[x] & kEither)) {
          ++x;
          continue;
        }
        int e = x + 1;
        while (e + 8 <= width && ((load8(out + e) & 0x8080808080808080ull) == 0x8080808080808080ull))
          e += 8;
        while (e < width && (out[e] & kEither)) ++e;
        if (e - x >= kClearRun) {
          // Far from its ends a long run stays transparent: the choice
          // pays near where the pixels change.
          const int ends = std::min(e - x, kChoiceAtEnds);
          for (int i = 0; i < ends; ++i) {
            out[x + i] |= kClearFirst;
            out[e - 1 - i] |= kClearFirst;
          }
          if (e - x > 2 * ends) std::memset(out + x + ends, kClearFirst, size_t(e - x - 2 * ends));
        }
        x = e;
      }
    }
    bool seen[256] = {};
    for (const uint8_t v : f.rows) seen[v] = true;
    int free_colour = 0;  // no changed pixel has it
    while (free_colour < 16 && seen[free_colour]) ++free_colour;
    bool unchanged = false;
    for (int v = 16; v < 256; ++v) unchanged |= seen[v];
    // With every pixel changed it is the first way again; with no colour
    // free there is no second way.
    if (unchanged && free_colour < 16) {
      f.transparent = free_colour;
      index_colours(&f, seen);
      // Ranked on a sample of the rows of a large rectangle (which leaves
      // the sizes within 0.1 %), then only the shorter way is compressed
      // whole.
      const int every = size_t(width) * size_t(y1 - y0) >= kSampleFrom ? kSampleEvery : 1;
      compress(opaque, width, y0, y1, top, &lzw_[0], every);
      compress(f, width, y0, y1, top, &lzw_[1], every);
      chosen = stored_bytes(f, lzw_[1]) < stored_bytes(opaque, lzw_[0]) ? 1 : 0;
      if (every > 1) compress(candidates_[chosen], width, y0, y1, top, &lzw_[chosen]);
    } else {
      compress(opaque, width, y0, y1, top, &lzw_[0]);
    }
  } else {
    compress(opaque, width, y0, y1, top, &lzw_[0]);
  }
  const Frame& frame = candidates_[chosen];
  const GifLzw& codes = lzw_[chosen];

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = int(delay);
  gcb.TransparentColor = frame.transparent_index;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  ColorMapObject* map = local_map(frame);
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_ERROR &&
            (frame.local_size == 0 || map) &&
            EGifPutImageDesc(gif_, left, y0, width, y1 - y0, false, map) != GIF_ERROR;
  GifFreeMapObject(map);
  // giflib has written the code size; the codes follow in blocks of at
  // most 255 bytes, each after its length, then an empty block.
  GifByteType block[256];
  for (size_t at = 0; ok && at < codes.size(); at += 255) {
    const size_t len = std::min<size_t>(255, codes.size() - at);
    block[0] = GifByteType(len);
    std::memcpy(block + 1, codes.data() + at, len);
    ok = (at == 0 ? EGifPutCode(gif_, frame.code_size(), block) : EGifPutCodeNext(gif_, block)) !=
         GIF_ERROR;
  }
  ok = ok && EGifPutCodeNext(gif_, nullptr) != GIF_ERROR;
  if (!ok) {
    fail("cannot write frame " + std::to_string(frames_written_ + 1));
    return;
  }
  shown_.assign(pending_.page.begin(), pending_.page.end());
  ++frames_written_;
}

// The picture rows of the rectangle, each its page row; or one in so many.
void GifWriter::compress(const Frame& f, int width, int y0, int y1, int top, GifLzw* lzw,
                         int every) {
  lzw->begin(f.code_size(), f.transparent_index, every == 1);
  for (int y = y0; y < y1; y += every)
    lzw->add(&f.rows[size_t(page_row_4_3(y) - top) * size_t(width)], size_t(width));
  lzw->finish();
}

size_t GifWriter::stored_bytes(const Frame& f, const GifLzw& lzw) {
  return GifLzw::stored_size(lzw.size()) + 3 * size_t(f.local_size);
}

// A frame of at most four colours, counting the transparent one, is stored
// in those alone, with a colour table of its own: its codes start two bits
// narrower, which more than pays for the table. Otherwise the pixels keep
// the picture's 16 colours. With a table of its own, an unchanged pixel
// whose colour is not in it is transparent.
void GifWriter::index_colours(Frame* f, const bool (&seen)[256]) const {
  const bool clear = f->transparent != NO_TRANSPARENT_COLOR;
  // The colours of the pixels that must keep theirs.
  bool present[16] = {}, other = false;
  int count = clear ? 1 : 0;
  for (int v = 0; v < 16; ++v) count += present[v] = seen[v];
  if (!clear)
    for (int v = 16; v < 256; ++v) other |= seen[v];
  // Each value as written, by the value with its flags.
  uint8_t to[256];
  for (int v = 0; v < 256; ++v) to[v] = uint8_t(v);
  f->local_size = 0;
  f->transparent_index = f->transparent;
  if (count > 4 || other) {
    if (clear) {
      to[kClearFirst] = uint8_t(f->transparent);
      to[kEither | f->transparent] = to[kEither | kClearFirst | f->transparent] =
          uint8_t(f->transparent);
    }
  } else {
    uint8_t local[16] = {};
    for (int c = 0; c < 16; ++c)
      if (present[c]) {
        local[c] = uint8_t(f->local_size);
        f->local[f->local_size++] = palette_[c];
      }
    if (clear) {
      f->transparent_index = f->local_size;
      f->local[f->local_size++] = Rgb{0, 0, 0};
    }
    for (int v = 0; v < 256; ++v) {
      const int flags = v & (kEither | kClearFirst), c = v & 15;
      to[v] = !flags                        ? local[c]
              : (flags & kEither) && present[c] ? uint8_t(local[c] | flags)
                                                : uint8_t(f->transparent_index);
    }
    // giflib takes tables of 2, 4, ... entries.
    while (f->local_size != 2 && f->local_size != 4) f->local[f->local_size++] = Rgb{0, 0, 0};
  }
  if (f->local_size > 0 || clear)
    for (uint8_t& v : f->rows) v = to[v];
}

void GifWriter::index_colours(Frame* f) const {
  bool seen[256] = {};
  for (const uint8_t v : f->rows) seen[v] = true;
  index_colours(f, seen);
}

ColorMapObject* GifWriter::local_map(const Frame& f) {
  if (f.local_size == 0) return nullptr;
  GifColorType colours[4];
  for (int i = 0; i < f.local_size; ++i) colours[i] = {f.local[i].r, f.local[i].g, f.local[i].b};
  return GifMakeMapObject(f.local_size, colours);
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
