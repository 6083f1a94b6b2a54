// An animated GIF of a flight, through giflib.
//
// 640x480, as the window shows the page at 4:3: row y of the picture is row
// floor(y * 350 / 480) of the page. The 16 colours of the palette given,
// looping forever. The pages come with the times they are shown from; the
// picture samples them at most 50 times a second (browsers slow shorter
// delays down), each frame showing the page shown at its start, with delays
// of whole hundredths counted from the flight's start, so the rounding is
// carried and the delays add up to its length. The last frame is the
// flight's last page. Each frame stores only the rectangle that changed;
// within it unchanged pixels may be left transparent where that
// compresses smaller, and a frame of at most four colours has a colour
// table of its own. The pixels are compressed by GifLzw, giflib writing
// the rest of the file.
// The picture is written beside its path under another name and takes the
// path only once it is whole: a picture that cannot be finished is removed.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "capture/gif_lzw.h"
#include "host/files.h"
#include "platform/palette.h"

struct GifFileType;
struct ColorMapObject;

class GifWriter {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  GifWriter() = default;
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Starts the file and writes its header; false with the reason.
  bool open(const std::string& path, const Rgb (&palette)[16], std::string* why);
  bool is_open() const { return gif_ != nullptr; }

  // A 640x350 page of palette indices, shown from time_us on; times never
  // go down.
  void add(const uint8_t* page, long long time_us);
  // The flight ended at end_us: writes what is left, closes the file and
  // puts it at its path. False when anything failed, with the reason; the
  // unfinished file is then removed.
  bool close(long long end_us, std::string* why);

  int frames_written() const { return frames_written_; }

 private:
  struct Held {
    std::vector<uint8_t> page;
    long long at;  // hundredths (pending) or microseconds (latest), from the start
  };
  void emit(long long delay);
  // One way to store a frame's rectangle: its page rows, the pixels as
  // written (local indices when it has a colour table of its own), those
  // that may be transparent instead flagged. Until indexed, kClearFirst
  // alone is a pixel left transparent.
  static constexpr uint8_t kEither = GifLzw::kEither, kClearFirst = GifLzw::kClearFirst;
  static constexpr int kClearRun = 8;      // unchanged pixels transparent first
  static constexpr int kChoiceAtEnds = 8;  // of such a run, the pixels that may be either
  struct Frame {
    std::vector<uint8_t> rows;
    int transparent = -1;  // the picture's colour left transparent, or -1
    int transparent_index = -1;
    Rgb local[4] = {};  // a colour table of its own: 2 or 4 entries, or none
    int local_size = 0;
    int code_size() const { return local_size == 0 ? 4 : 2; }
  };
  void index_colours(Frame* f) const;
  // With the values the rows hold.
  void index_colours(Frame* f, const bool (&seen)[256]) const;
  static ColorMapObject* local_map(const Frame& f);
  static void compress(const Frame& f, int width, int y0, int y1, int top, GifLzw* lzw,
                       int every = 1);
  static constexpr size_t kSampleFrom = 20000;  // pixels
  static constexpr int kSampleEvery = 4;        // rows
  static size_t stored_bytes(const Frame& f, const GifLzw& lzw);
  void fail(const std::string& what);

  GifFileType* gif_ = nullptr;
  ReplacingFile file_;
  std::string error_;
  bool started_ = false;
  long long origin_us_ = 0;
  Held pending_;                // the next frame to write: its page and start
  Held latest_;                 // the page shown last, from when
  std::vector<uint8_t> shown_;  // what the picture shows after the frames written
  Frame candidates_[2];
  GifLzw lzw_[2];  // the codes of each way
  Rgb palette_[16] = {};
  int frames_written_ = 0;
};
