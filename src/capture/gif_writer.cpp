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

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = int(delay);
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_ERROR ||
      EGifPutImageDesc(gif_, left, y0, width, y1 - y0, false, nullptr) == GIF_ERROR) {
    fail("cannot write frame " + std::to_string(frames_written_ + 1));
    return;
  }
  for (int y = y0; y < y1; ++y) {
    std::memcpy(row_.data(), now + size_t(page_row_4_3(y)) * SCREEN_WIDTH + left, size_t(width));
    if (EGifPutLine(gif_, row_.data(), width) == GIF_ERROR) {
      fail("cannot write frame " + std::to_string(frames_written_ + 1));
      return;
    }
  }
  shown_.assign(pending_.page.begin(), pending_.page.end());
  ++frames_written_;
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
