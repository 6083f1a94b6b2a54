// The GIF of a flight, read back with giflib's decoder: its size and colours,
// the loop, the delays against the pages' times, and every frame as the
// picture shows it after the rectangles before it.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../scratch_testing.h"
#include "capture/capture.h"
#include "platform/graphics.h"

namespace fs = std::filesystem;

namespace {

using Page = std::vector<uint8_t>;

constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

// A page with a block of colour `c` whose left edge is at x.
Page block_page(int x, uint8_t c = 15) {
  Page p(size_t(W) * H, 0);
  for (int y = 100; y < 160; ++y)
    for (int i = x; i < x + 30 && i < W; ++i) p[size_t(y) * W + i] = c;
  return p;
}

struct Decoded {
  int width = 0, height = 0;
  bool loops = false;
  std::vector<int> delays;
  std::vector<std::vector<uint8_t>> pictures;  // the 640x480 canvas after each frame
  std::vector<bool> transparent, own_colours;  // per frame: a transparent colour, a colour table
  std::vector<GifColorType> palette;
};

Decoded decode(const std::string& path) {
  Decoded d;
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  if (!g) {
    ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(err);
    return d;
  }
  if (DGifSlurp(g) != GIF_OK) {
    ADD_FAILURE() << "cannot read " << path << ": " << GifErrorString(g->Error);
    DGifCloseFile(g, &err);
    return d;
  }
  d.width = g->SWidth;
  d.height = g->SHeight;
  if (g->SColorMap)
    d.palette.assign(g->SColorMap->Colors, g->SColorMap->Colors + g->SColorMap->ColorCount);
  // giflib files the blocks before the first image with that image.
  auto find_loop = [&](const ExtensionBlock* blocks, int n) {
    for (int i = 0; i + 1 < n; ++i) {
      const ExtensionBlock& b = blocks[i];
      const ExtensionBlock& sub = blocks[i + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0")
        d.loops = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
    }
  };
  find_loop(g->ExtensionBlocks, g->ExtensionBlockCount);
  if (g->ImageCount > 0)
    find_loop(g->SavedImages[0].ExtensionBlocks, g->SavedImages[0].ExtensionBlockCount);
  // The canvas in global palette indices.
  std::vector<uint8_t> canvas(size_t(d.width) * d.height, 0);
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& s = g->SavedImages[i];
    GraphicsControlBlock gcb;
    DGifSavedExtensionToGCB(g, i, &gcb);
    d.delays.push_back(gcb.DelayTime);
    const ColorMapObject* local = s.ImageDesc.ColorMap;
    d.transparent.push_back(gcb.TransparentColor != NO_TRANSPARENT_COLOR);
    d.own_colours.push_back(local != nullptr);
    for (int y = 0; y < s.ImageDesc.Height; ++y)
      for (int x = 0; x < s.ImageDesc.Width; ++x) {
        int v = s.RasterBits[size_t(y) * s.ImageDesc.Width + x];
        if (v == gcb.TransparentColor) continue;
        if (local) {
          // Back to the global index of the same colour.
          const GifColorType c = local->Colors[v];
          for (int k = 0; k < 16; ++k)
            if (d.palette[size_t(k)].Red == c.Red && d.palette[size_t(k)].Green == c.Green &&
                d.palette[size_t(k)].Blue == c.Blue) {
              v = k;
              break;
            }
        }
        canvas[size_t(s.ImageDesc.Top + y) * d.width + s.ImageDesc.Left + x] = uint8_t(v);
      }
    d.pictures.push_back(canvas);
  }
  DGifCloseFile(g, &err);
  return d;
}

// The page as the picture shows it: row y is page row floor(y * 350 / 480).
std::vector<uint8_t> stretched(const Page& p) {
  std::vector<uint8_t> out(size_t(W) * 480);
  for (int y = 0; y < 480; ++y)
    std::copy_n(p.begin() + ptrdiff_t(y * H / 480) * W, W, out.begin() + ptrdiff_t(y) * W);
  return out;
}

fs::path temp_gif(const std::string& name) {
  return scratch_testing::process_dir() / ("gif-" + name + ".gif");
}

struct Flight {
  const char* name;
  std::vector<long long> times_us;  // when each page is shown
  long long end_us;
  bool all_different;  // each page differs from the one before
  long long hundredths;  // the delays' sum: the flight's length, worked out by hand
};

long long us70(int k) { return k * 1000000LL / 70; }

std::vector<long long> at_70hz(int n, long long from = 0) {
  std::vector<long long> t;
  for (int k = 0; k < n; ++k) t.push_back(from + us70(k));
  return t;
}

TEST(GifWriter, FramesShowThePageShownAtTheirTime) {
  std::vector<long long> slow;
  for (int k = 0; k < 12; ++k) slow.push_back(k * 100000LL);  // 10 a second
  std::vector<long long> uneven = {0, 5000, 6000, 150000, 151000, 152000, 400000, 1200000};
  const Flight flights[] = {
      {"at 70 a second", at_70hz(140, 3000000), 3000000 + us70(140), true, 200},
      {"at 10 a second", slow, 1200000, true, 120},
      {"uneven", uneven, 1214000, true, 121},
      // 1.43 and 1.7 hundredths: a frame is never shorter than 2.
      {"one page", {0}, us70(1), true, 2},
      {"two close pages", {0, 3000}, 17000, true, 2},
  };
  for (const Flight& f : flights) {
    SCOPED_TRACE(f.name);
    const fs::path path = temp_gif(f.name);
    std::vector<Page> pages;
    for (size_t i = 0; i < f.times_us.size(); ++i) pages.push_back(block_page(int(i * 4) % 600));
    {
      GifWriter gif;
      std::string why;
      ASSERT_TRUE(gif.open(path, kDefaultPalette, &why)) << why;
      for (size_t i = 0; i < pages.size(); ++i) gif.add(pages[i].data(), f.times_us[i]);
      ASSERT_TRUE(gif.close(f.end_us, &why)) << why;
    }
    const Decoded d = decode(path);
    fs::remove(path);
    ASSERT_FALSE(d.pictures.empty());
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_TRUE(d.loops) << "the picture loops forever";
    ASSERT_EQ(d.palette.size(), 16u);
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(d.palette[size_t(c)].Red, kDefaultPalette[c].r) << "colour " << c;
      EXPECT_EQ(d.palette[size_t(c)].Green, kDefaultPalette[c].g) << "colour " << c;
      EXPECT_EQ(d.palette[size_t(c)].Blue, kDefaultPalette[c].b) << "colour " << c;
    }

    const long long origin = f.times_us.front();
    long long start = 0;
    for (size_t i = 0; i < d.delays.size(); ++i) {
      EXPECT_GE(d.delays[i], 2) << "frame " << i << ": browsers slow shorter delays down";
      const bool last = i + 1 == d.delays.size();
      if (!last) {
        // The page shown at the frame's start: the latest one shown by then.
        size_t shown = 0;
        while (shown + 1 < pages.size() && f.times_us[shown + 1] - origin <= start * 10000) ++shown;
        EXPECT_EQ(d.pictures[i], stretched(pages[shown]))
            << "frame " << i << " at " << start << " hundredths should show page " << shown;
      }
      start += d.delays[i];
    }
    EXPECT_EQ(start, f.hundredths) << "the delays add up to the flight's length";
    EXPECT_EQ(d.pictures.back(), stretched(pages.back())) << "the last frame is the last page";
    EXPECT_LE(double(d.delays.size()), double(start) / 2.0 + 1) << "at most 50 frames a second";
  }
}

// Each frame may leave the pixels that did not change transparent, and may
// carry a colour table of its own; whichever way it was stored, every frame
// must show exactly its page.
void draw(Page& p, int x1, int y1, int x2, int y2, uint8_t c) {
  const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
  for (int k = 0; k <= n; ++k) {
    const int x = x1 + (n ? (x2 - x1) * k / n : 0), y = y1 + (n ? (y2 - y1) * k / n : 0);
    if (x >= 0 && x < W && y >= 0 && y < H) p[size_t(y) * W + x] = c;
  }
}

// The pictures in colours, whatever the file's palette.
std::vector<std::vector<uint32_t>> in_colours(const Decoded& d) {
  std::vector<std::vector<uint32_t>> out;
  for (const std::vector<uint8_t>& p : d.pictures) {
    std::vector<uint32_t>& colours = out.emplace_back();
    for (const uint8_t v : p) {
      const GifColorType c = v < d.palette.size() ? d.palette[v] : GifColorType{1, 2, 3};
      colours.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  }
  return out;
}

// gifsicle's own decoder, through the file it writes again from ours; false
// when it is not installed (which fails under CI).
bool rewritten_by_gifsicle(const fs::path& from, const fs::path& to) {
  if (std::system("gifsicle --version >/dev/null 2>&1") != 0) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
      ADD_FAILURE() << "gifsicle is missing (scripts/install-deps test)";
    return false;
  }
  const std::string command =
      "gifsicle --no-warnings '" + from.string() + "' -o '" + to.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return true;
}

TEST(GifWriter, EveryFrameShowsItsPageHoweverItIsStored) {
  struct Case {
    const char* name;
    std::vector<uint8_t> colours;  // of the lines
    bool noise;                    // every pixel of the page changes at random too
    bool all_colours;              // a block in all 16 colours changes in every frame
    bool corners = false;          // over a still pattern, only two far corners change
  };
  const Case cases[] = {
      {"white lines turning", {15}, false, false},
      {"red and green lines", {2, 4}, false, false},
      {"lines in six colours", {1, 2, 3, 4, 5, 15}, false, false},
      {"noise", {15}, true, false},
      {"no colour left for transparency", {15}, false, true},
      {"two corners over a still pattern", {15}, false, false, true},
  };
  int transparent = 0, opaque = 0, own = 0, shared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(3);
    std::vector<Page> pages;
    for (int f = 0; f < 12; ++f) {
      Page p(size_t(W) * H, 0);
      for (int i = 0; i < 40; ++i) {
        const double a = 0.05 * f + 0.157 * i;
        draw(p, 320, 175, 320 + int(150 * std::cos(a)), 175 + int(150 * std::sin(a)),
             c.colours[size_t(i) % c.colours.size()]);
      }
      if (c.noise)
        for (uint8_t& v : p) v = uint8_t(rng() % 16);
      if (c.all_colours)
        for (int x = 0; x < 64; ++x) p[size_t(10) * W + x] = uint8_t((x + f) % 16);
      if (c.corners) {
        std::mt19937 still(5);
        for (uint8_t& v : p) v = still() % 3 == 0 ? 15 : 0;
        for (int k = 0; k < 8; ++k) {
          draw(p, f * 3, k, f * 3 + 20, k, 4);
          draw(p, W - 30 + f, H - 1 - k, W - 1, H - 1 - k, 2);
        }
      }
      pages.push_back(p);
    }
    const fs::path path = temp_gif("stored");
    {
      GifWriter gif;
      std::string why;
      ASSERT_TRUE(gif.open(path, kDefaultPalette, &why)) << why;
      // Ten a second: every page is a frame of its own.
      for (size_t i = 0; i < pages.size(); ++i) gif.add(pages[i].data(), long(i) * 100000);
      ASSERT_TRUE(gif.close(long(pages.size()) * 100000, &why)) << why;
    }
    const Decoded d = decode(path);
    // Read by another decoder, the frames are the same.
    const fs::path again = temp_gif("stored-again");
    if (rewritten_by_gifsicle(path, again)) {
      EXPECT_EQ(in_colours(decode(again)), in_colours(d)) << "as gifsicle reads it";
      fs::remove(again);
    }
    fs::remove(path);
    ASSERT_EQ(d.pictures.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(d.pictures[i], stretched(pages[i])) << "frame " << i;
      if (i == 0) continue;
      (d.transparent[i] ? transparent : opaque) += 1;
      (d.own_colours[i] ? own : shared) += 1;
      if (c.all_colours) {
        EXPECT_FALSE(d.transparent[i]) << "frame " << i << ": no colour is free";
      }
      if (c.noise || c.all_colours || c.colours.size() > 2) {
        EXPECT_FALSE(d.own_colours[i]) << "frame " << i << ": more than four colours";
      }
    }
  }
  // Both ways of storing a frame, and both kinds of colour table, were used.
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);
  EXPECT_GT(own, 0);
  EXPECT_GT(shared, 0);
}

TEST(GifWriter, UnchangedPagesMakeNoFramesAndChangesStoreTheirRectangle) {
  const fs::path path = temp_gif("still");
  const Page a = block_page(100), b = block_page(300, 4);
  {
    GifWriter gif;
    std::string why;
    ASSERT_TRUE(gif.open(path, kDefaultPalette, &why)) << why;
    for (int k = 0; k < 70; ++k) gif.add(a.data(), us70(k));    // one second of the same page
    for (int k = 70; k < 140; ++k) gif.add(b.data(), us70(k));  // then another
    ASSERT_TRUE(gif.close(us70(140), &why)) << why;
    EXPECT_EQ(gif.frames_written(), 2);
  }
  int err;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(DGifSlurp(g), GIF_OK);
  ASSERT_EQ(g->ImageCount, 2);
  EXPECT_EQ(g->SavedImages[0].ImageDesc.Width, 640) << "the first frame is whole";
  const GifImageDesc& second = g->SavedImages[1].ImageDesc;
  // Both blocks' columns (100..129 and 300..329), their rows 100..159 stretched.
  EXPECT_EQ(second.Left, 100);
  EXPECT_EQ(second.Width, 230);
  EXPECT_EQ(second.Top, (100 * 480 + 349) / 350);
  EXPECT_EQ(second.Top + second.Height, (160 * 480 + 349) / 350);
  GraphicsControlBlock gcb;
  DGifSavedExtensionToGCB(g, 0, &gcb);
  EXPECT_EQ(gcb.DelayTime, 100) << "the first page for one second";
  DGifCloseFile(g, &err);
  fs::remove(path);
}

TEST(GifWriter, FailuresAreReportedWithTheirReason) {
  GifWriter gif;
  std::string why;
  EXPECT_FALSE(gif.open("/nonexistent-folder/x.gif", kDefaultPalette, &why));
  EXPECT_EQ(why, "No such file or directory");

  // A full disk: the writes fail and the end says so.
  GifWriter full;
  ASSERT_TRUE(full.open("/dev/full", kDefaultPalette, &why)) << why;
  for (int k = 0; k < 40; ++k) {
    const Page p = block_page(k * 10);
    full.add(p.data(), us70(k * 2));
  }
  EXPECT_FALSE(full.close(us70(80), &why));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
}

}  // namespace
