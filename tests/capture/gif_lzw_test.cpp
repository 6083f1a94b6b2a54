// The frames' own compression, read back by giflib's decoder (and by
// gifsicle's, which rewrites the file): every pixel as given, or for a
// pixel that may be either, its colour or the transparent index. Without
// deferred clears it makes exactly giflib's bytes.
#include "capture/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../scratch_testing.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

std::string temp_path(const std::string& name) {
  return (scratch_testing::process_dir() / ("lzw-" + name + ".gif")).string();
}

// One frame whose codes come from `lzw` (already finished), in a file with
// a colour table of 1 << code_size colours; false if giflib refuses it.
bool write_frame(const std::string& path, const Picture& p, int code_size, int transparent,
                 const GifLzw& lzw) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) return false;
  std::vector<GifColorType> colours(size_t(1) << code_size);
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i)};
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  bool ok = map && EGifPutScreenDesc(g, p.width, p.height, code_size, 0, map) != GIF_ERROR;
  GifFreeMapObject(map);
  if (ok && transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_ERROR;
  }
  ok = ok && EGifPutImageDesc(g, 0, 0, p.width, p.height, false, nullptr) != GIF_ERROR;
  GifByteType block[256];
  for (size_t at = 0; ok && at < lzw.size(); at += 255) {
    const size_t len = std::min<size_t>(255, lzw.size() - at);
    block[0] = GifByteType(len);
    std::copy_n(lzw.data() + at, len, block + 1);
    ok = (at == 0 ? EGifPutCode(g, code_size, block) : EGifPutCodeNext(g, block)) != GIF_ERROR;
  }
  ok = ok && EGifPutCodeNext(g, nullptr) != GIF_ERROR;
  return EGifCloseFile(g, &err) != GIF_ERROR && ok;
}

// The first frame's pixels as giflib decodes them (or their colours);
// empty if it cannot.
std::vector<uint32_t> decode_colours(const std::string& path) {
  std::vector<uint32_t> out;
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  if (!g) return out;
  if (DGifSlurp(g) == GIF_OK && g->ImageCount > 0) {
    const SavedImage& s = g->SavedImages[0];
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : g->SColorMap;
    for (size_t i = 0; i < size_t(s.ImageDesc.Width) * s.ImageDesc.Height; ++i) {
      const GifColorType c = map->Colors[s.RasterBits[i] % map->ColorCount];
      out.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  }
  DGifCloseFile(g, &err);
  return out;
}

// The first frame's pixels as giflib decodes them; empty if it cannot.
std::vector<uint8_t> decode(const std::string& path) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  if (!g) return out;
  if (DGifSlurp(g) == GIF_OK && g->ImageCount > 0) {
    const SavedImage& s = g->SavedImages[0];
    out.assign(s.RasterBits, s.RasterBits + size_t(s.ImageDesc.Width) * s.ImageDesc.Height);
  }
  DGifCloseFile(g, &err);
  return out;
}

void compress(GifLzw* lzw, const Picture& p, int code_size, int transparent = -1) {
  lzw->begin(code_size, transparent);
  for (int y = 0; y < p.height; ++y) lzw->add(&p.pixels[size_t(y) * p.width], size_t(p.width));
  lzw->finish();
}

// giflib's own compression of the picture: the bytes of its codes.
std::vector<uint8_t> giflib_codes(const std::string& path, const Picture& p, int code_size) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) return out;
  std::vector<GifColorType> colours(size_t(1) << code_size, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  bool ok = EGifPutScreenDesc(g, p.width, p.height, code_size, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(g, 0, 0, p.width, p.height, false, nullptr) != GIF_ERROR;
  GifFreeMapObject(map);
  std::vector<GifPixelType> row(size_t(p.width));
  for (int y = 0; ok && y < p.height; ++y) {
    std::copy_n(&p.pixels[size_t(y) * p.width], p.width, row.begin());
    ok = EGifPutLine(g, row.data(), p.width) != GIF_ERROR;
  }
  EGifCloseFile(g, &err);
  GifFileType* d = DGifOpenFileName(path.c_str(), &err);
  if (!d) return out;
  GifRecordType type;
  while (ok && DGifGetRecordType(d, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetImageDesc(d) != GIF_OK || DGifGetCode(d, &size, &block) != GIF_OK) break;
    while (block) {
      out.insert(out.end(), block + 1, block + 1 + block[0]);
      if (DGifGetCodeNext(d, &block) != GIF_OK) break;
    }
    break;
  }
  DGifCloseFile(d, &err);
  return out;
}

Picture make(int width, int height, const std::function<uint8_t(int, int)>& pixel) {
  Picture p{width, height, std::vector<uint8_t>(size_t(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels[size_t(y) * width + x] = pixel(x, y);
  return p;
}

struct Case {
  const char* name;
  int code_size;
  Picture picture;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (int code_size = 2; code_size <= 4; ++code_size) {
    const int colours = 1 << code_size;
    auto rng = std::make_shared<std::mt19937>(unsigned(code_size));
    out.push_back({"one colour", code_size, make(300, 200, [=](int, int) { return uint8_t(colours - 1); })});
    out.push_back({"noise", code_size, make(640, 480, [=](int, int) { return uint8_t((*rng)() % unsigned(colours)); })});
    out.push_back({"runs", code_size, make(500, 300, [=](int x, int y) {
                     return uint8_t(((x / 37 + y / 11) * 7 + (x * y) / 997) % colours);
                   })});
    out.push_back({"one column", code_size, make(1, 5000, [=](int, int y) { return uint8_t((y / 3) % colours); })});
    out.push_back({"one pixel", code_size, make(1, 1, [=](int, int) { return uint8_t(1); })});
    // Noise, then hatching, then blocks: what the table learned above is
    // of little use below.
    out.push_back({"changing", code_size, make(400, 480, [=](int x, int y) {
                     if (y < 160) return uint8_t((*rng)() % unsigned(colours));
                     if (y < 320) return uint8_t((x + y) % 7 == 0 ? colours - 1 : 0);
                     return uint8_t((x / 3 + y / 5) % 4 ? 1 : 2);
                   })});
  }
  // Pixels past the code size: their higher bits are dropped, as giflib does.
  out.push_back({"high bits", 2, make(200, 100, [](int x, int y) { return uint8_t(x * 7 + y); })});
  return out;
}

std::vector<uint8_t> masked(const Picture& p, int code_size) {
  std::vector<uint8_t> out = p.pixels;
  for (uint8_t& v : out) v &= uint8_t((1 << code_size) - 1);
  return out;
}

TEST(GifLzw, GiflibDecodesEveryPictureToItsPixels) {
  GifLzw lzw;
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(c.code_size));
    compress(&lzw, c.picture, c.code_size);
    const std::string path = temp_path("picture");
    ASSERT_TRUE(write_frame(path, c.picture, c.code_size, -1, lzw));
    EXPECT_EQ(decode(path), masked(c.picture, c.code_size));
  }
}

// Around the table's end: noise of every length from some way before the
// table is full until after, so that it fills at each place of the last
// codes and of the picture, with and without clearing when full.
TEST(GifLzw, TheTableFillingAtAnyPixelDecodes) {
  for (int code_size = 2; code_size <= 4; ++code_size) {
    std::mt19937 rng(7);
    const Picture noise =
        make(60000, 1, [&](int, int) { return uint8_t(rng() % (1u << code_size)); });
    auto first_n = [&](int n) {
      return Picture{n, 1, std::vector<uint8_t>(noise.pixels.begin(), noise.pixels.begin() + n)};
    };
    // The shortest noise that fills the table, cleared at once when full.
    GifLzw eager(GifLzw::Clearing{0});
    int lo = 1, hi = 60000;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      compress(&eager, first_n(mid), code_size);
      (eager.clears() > 0 ? hi : lo) = eager.clears() > 0 ? mid : mid + 1;
    }
    ASSERT_LT(lo, 60000) << "the noise fills the table";
    for (int window : {0, 512}) {
      GifLzw lzw(GifLzw::Clearing{window});
      for (int n = lo - 40; n < lo + 40; ++n) {
        const Picture p = first_n(n);
        compress(&lzw, p, code_size);
        const std::string path = temp_path("boundary");
        ASSERT_TRUE(write_frame(path, p, code_size, -1, lzw));
        ASSERT_EQ(decode(path), p.pixels) << "code size " << code_size << ", window " << window
                                          << ", " << n << " pixels, full from " << lo;
      }
    }
  }
}

TEST(GifLzw, ClearingWhenFullMakesGiflibsOwnBytes) {
  GifLzw eager(GifLzw::Clearing{0});
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(c.code_size));
    compress(&eager, c.picture, c.code_size);
    const std::vector<uint8_t> ours(eager.data(), eager.data() + eager.size());
    EXPECT_EQ(ours, giflib_codes(temp_path("giflib"), c.picture, c.code_size));
  }
}

// The full table is kept while it pays: on noise a fresh table does no
// better; where the picture changes, one does, and a clear is written.
TEST(GifLzw, AClearIsWrittenWhereAFreshTableDoesBetter) {
  GifLzw deferred, eager(GifLzw::Clearing{0});
  for (const Case& c : cases()) {
    const std::string name = c.name;
    if (name != "noise" && name != "changing") continue;
    SCOPED_TRACE(name + ", code size " + std::to_string(c.code_size));
    compress(&deferred, c.picture, c.code_size);
    compress(&eager, c.picture, c.code_size);
    EXPECT_LT(deferred.size(), eager.size());
    EXPECT_LT(deferred.clears(), eager.clears());
    if (name == "changing") {
      EXPECT_GT(deferred.clears(), 0) << "the table learned on noise is little use for hatching";
    }
    const std::string path = temp_path("deferred");
    ASSERT_TRUE(write_frame(path, c.picture, c.code_size, -1, deferred));
    EXPECT_EQ(decode(path), masked(c.picture, c.code_size));
  }
}

// Pixels that may be either: each decodes to its colour or to the
// transparent index, those that may not to their colour, and both kinds
// of choice are made.
TEST(GifLzw, PixelsThatMayBeEitherDecodeToOneOfTheTwo) {
  GifLzw lzw;
  for (int code_size = 2; code_size <= 4; ++code_size) {
    const int transparent = (1 << code_size) - 1;
    std::mt19937 rng(11);
    // Lines over black that moved a little: most pixels may be either,
    // long runs of them transparent first.
    const Picture p = make(400, 300, [&](int x, int y) {
      const uint8_t colour = uint8_t((x + y) % 13 == 0 ? 1 : 0);
      if (rng() % 9 == 0) return colour;
      return uint8_t(colour | GifLzw::kEither | ((x / 40) % 2 ? GifLzw::kClearFirst : 0));
    });
    compress(&lzw, p, code_size, transparent);
    const std::string path = temp_path("either");
    ASSERT_TRUE(write_frame(path, p, code_size, transparent, lzw));
    const std::vector<uint8_t> d = decode(path);
    ASSERT_EQ(d.size(), p.pixels.size());
    int as_colour = 0, as_transparent = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      const uint8_t colour = p.pixels[i] & 15;
      if (!(p.pixels[i] & GifLzw::kEither)) {
        ASSERT_EQ(d[i], colour) << "pixel " << i << " may not be transparent";
      } else {
        ASSERT_TRUE(d[i] == colour || d[i] == transparent) << "pixel " << i << ": " << int(d[i]);
        (d[i] == colour ? as_colour : as_transparent) += 1;
      }
    }
    EXPECT_GT(as_colour, 0) << "code size " << code_size;
    EXPECT_GT(as_transparent, 0) << "code size " << code_size;
  }
}

// gifsicle reads the file with a decoder of its own and writes it again:
// read back by giflib, the pixels are the same.
TEST(GifLzw, GifsicleDecodesThePicturesAlike) {
  if (std::system("gifsicle --version >/dev/null 2>&1") != 0) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
      FAIL() << "gifsicle is missing (scripts/install-deps test)";
    GTEST_SKIP() << "gifsicle is not installed";
  }
  GifLzw lzw;
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(c.code_size));
    compress(&lzw, c.picture, c.code_size);
    const std::string path = temp_path("ours"), again = temp_path("gifsicle");
    ASSERT_TRUE(write_frame(path, c.picture, c.code_size, -1, lzw));
    ASSERT_EQ(std::system(("gifsicle --no-warnings '" + path + "' -o '" + again + "'").c_str()), 0);
    EXPECT_EQ(decode_colours(again), decode_colours(path));
  }
}

}  // namespace
