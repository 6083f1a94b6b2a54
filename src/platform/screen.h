// The two graphics pages and everything drawn on them. Shared by both
// backends; the program reaches it through graphics.h and console.h.
//
// Threads: only the program's flow draws. The machine thread only copies
// the visual page out, under `mutex`; the flow takes the lock only when it
// draws on the page being shown, so a normal frame, drawn on the hidden
// page, takes no lock at all.
//
// Past its first few hundred lines, a hidden page's lines are handed to
// worker threads, each drawing its own band of rows in the lines' order
// (the page is the one a single thread draws, byte for byte). The flow
// waits for them wherever the page can be seen: shown, cleared, drawn on
// otherwise, read, or left for the other page.
#pragma once

#include <cstdint>
#include <mutex>

// The web build has no threads: its pages are drawn on the flow's.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define PRISMEL_PAGE_THREADS 0
#else
#define PRISMEL_PAGE_THREADS 1
#endif

class PagePainter;

#include "platform/display.h"
#include "platform/graphics.h"

class Screen {
 public:
  using Page = uint8_t[SCREEN_HEIGHT][SCREEN_WIDTH];

  Screen() = default;
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void reset();  // both pages cleared, page 0 active and visual, colour 15

  // The threads that draw a hidden page's lines: 0 draws every line at once
  // on the flow's thread. Until set, PRISMEL_PAGE_WORKERS in the
  // environment, or a few of the machine's cores.
  void set_workers(int n);
  int workers();

  void set_active(int page);
  void set_visual(int page);
  int active() const { return active_; }
  int visual() const { return visual_; }
  void set_color(int c) { color_ = uint8_t(c & 15); }
  int color() const { return color_; }

  void clear_active();
  void draw_line(int x1, int y1, int x2, int y2);
  // One 8x14 text cell at pixel (x, y): glyph in `fg`, background colour 0.
  void draw_glyph(int x, int y, const unsigned char rows[14], uint8_t fg);
  // Moves the active page up by `rows` pixel rows, clearing the bottom.
  void scroll_active(int rows);

  // The flow's view of a page (for the headless twin, tests and PNGs).
  const Page& page(int n) const {
    if ((n & 1) == active_) finish_lines();
    return pages_[n & 1];
  }

  // Machine thread: copies the visual page, as shown (below), into `out`
  // when it changed since `*seen`; returns whether it copied.
  bool copy_visual(uint8_t* out, uint64_t* seen);

  // The glasses, and whether the pages drawn from now on hold the red/green
  // view. A page cleared while both call for it keeps, beside its pixels,
  // where each eye's lines went, so that it can be shown in the glasses'
  // colours; the pixels themselves stay as drawn.
  void set_glasses(Glasses g) { glasses_ = g; }
  Glasses glasses() const { return glasses_; }
  void set_anaglyph(bool on) { anaglyph_ = on; }
  // The flow's copy of page n as it is shown.
  void shown_copy(int n, uint8_t* out) const;

 private:
  template <class F>
  void on_active(F&& f);

  void show_glasses(int n, uint8_t* out) const;
  // The lines handed to the workers are all on the page (which only
  // completes what was drawn: a reader may ask for it).
  void finish_lines() const;
  bool start_deferring(bool clear = false);
  int painter_lines() const;
  // Every line the cursor does not take.
  [[gnu::noinline]] void draw_line_now(int x1, int y1, int x2, int y2);
  bool defer(int x1, int y1, int x2, int y2, uint8_t c);  // through the list's own checks
  void take_cursor();  // where the list's next line goes now

  // Lines drawn at once on a hidden page before the workers take over: a
  // small figure's frame is not worth waking them.
  static constexpr int kAtOnce = 256;
#if PRISMEL_PAGE_THREADS
  PagePainter* painter_ = nullptr;  // owned; made on the first long list
  int workers_ = -1;                // not chosen yet
  // Where the next line of the list goes, and the end of its room there
  // (equal when there is none: the list is not open, or in its last chunk).
  mutable uint64_t* cursor_ = nullptr;
  mutable uint64_t* cursor_end_ = nullptr;
  uint8_t cursor_colour_ = 0;  // the list's colour, that the cursor's lines keep
#endif
  int at_once_ = 0;                 // lines on the active page since its clear
  mutable bool deferring_ = false;  // the active page's later lines are the workers'

  alignas(64) Page pages_[SCREEN_PAGES] = {};
  // Per page: 1 where the right eye's (colour 2) and the left eye's
  // (colour 4) lines were drawn; kept only for pages marked with glasses.
  alignas(64) Page eyes_[SCREEN_PAGES][2] = {};
  bool marked_[SCREEN_PAGES] = {};  // this page shows with the glasses' colours
  Glasses glasses_ = Glasses::red_green;
  bool anaglyph_ = false;
  int active_ = 0;
  int visual_ = 0;
  uint8_t color_ = 15;
  std::mutex mutex_;
  uint64_t generation_ = 1;  // bumped, under the lock, whenever the shown image changes
};

// The machine's screen. A plain object, not a function's static: every
// line of a frame goes through here.
extern Screen the_screen;
inline Screen& screen() { return the_screen; }

// Turns a page of palette indices into 32-bit pixels through a 16-entry
// colour table, into `pixels` with `pitch` bytes per row (the locked pixels
// of a streaming texture).
void convert_page(const uint8_t* page, const uint32_t lut[16], void* pixels, int pitch);
