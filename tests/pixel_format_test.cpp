// The pixel formats, rounding, dithering and the preview against models
// written here from the formats' definitions, one loop per layout over a
// whole picture in memory: every format over small pictures of odd widths
// and heights, handed out in runs that end mid-row; the mono threshold at
// its boundary; both dithers against pictures worked out by hand and
// against a whole-picture Floyd-Steinberg; the brightness of a flat grey;
// the byte text's lines; the preview decoded back from its PNG; the
// packer fed grey levels against the packer fed grey pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "read/open_picture.h"
#include "write/byte_lines.h"
#include "write/dither.h"
#include "write/fs_bands.h"
#include "write/pixel_format.h"
#include "write/preview_png.h"

namespace bmp565::testing {
namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture makePicture(int width, int height, const std::function<Rgb(int, int)>& colour) {
  Picture picture{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.pixels.push_back(colour(x, y));
  return picture;
}

Picture flat(int width, int height, std::uint8_t level) {
  return makePicture(width, height, [level](int, int) { return Rgb{level, level, level}; });
}

// Hands out runs of at most maxRun pixels, each in a buffer of its own size.
class PicturePixels final : public PixelSource {
 public:
  PicturePixels(const Picture& picture, std::size_t maxRun) : picture_(picture), maxRun_(maxRun) {}
  int Width() const override { return picture_.width; }
  int Height() const override { return picture_.height; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    if (y_ == picture_.height) return {};
    const std::size_t left = static_cast<std::size_t>(picture_.width) - x_;
    const std::size_t run = std::min({maxPixels, maxRun_, left});
    run_.clear();
    for (std::size_t i = 0; i < run; ++i) {
      const Rgb& pixel = picture_.at(static_cast<int>(x_ + i), y_);
      run_.insert(run_.end(), {pixel.blue, pixel.green, pixel.red});
    }
    run_.shrink_to_fit();
    x_ += run;
    if (x_ == static_cast<std::size_t>(picture_.width)) {
      x_ = 0;
      ++y_;
    }
    return run_;
  }

 private:
  const Picture& picture_;
  std::size_t maxRun_;
  std::size_t x_ = 0;
  int y_ = 0;
  std::vector<std::uint8_t> run_;
};

class ByteCollector final : public ByteSink {
 public:
  void putBytes(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  std::vector<std::uint8_t> bytes_;
};

// The core's bytes, the picture handed out in runs of at most maxRun.
std::vector<std::uint8_t> produce(const Picture& picture, const Reduction& reduction, bool swap = false,
                                  std::size_t maxRun = 5) {
  PicturePixels pixels(picture, maxRun);
  ByteCollector out;
  packPicture(pixels, reduction, swap, out);
  return out.bytes_;
}

// ---- The models -------------------------------------------------------

int modelGrey(const Rgb& p) { return (299 * p.red + 587 * p.green + 114 * p.blue + 500) / 1000; }

// A channel reduced to `bits`: its top bits, or the nearest level.
int modelLevel(int value, int bits, bool round) {
  const int max = (1 << bits) - 1;
  return round ? (value * max + 127) / 255 : value >> (8 - bits);
}

// The levels of every pixel, one or three a pixel, before any packing. A
// dithered picture's levels come from the dither models below.
using Levels = std::vector<std::vector<int>>;  // [y * width + x][channel]

Levels plainLevels(const Picture& picture, const Reduction& reduction) {
  Levels levels;
  const FormatInfo& info = formatInfo(reduction.format);
  for (const Rgb& p : picture.pixels) {
    if (info.bits[0] == 1) {
      levels.push_back({(modelGrey(p) >= reduction.threshold) != reduction.invert ? 1 : 0});
    } else if (info.grey) {
      levels.push_back({modelLevel(modelGrey(p), info.bits[0], reduction.round)});
    } else {
      levels.push_back({modelLevel(p.red, info.bits[0], reduction.round), modelLevel(p.green, info.bits[1], reduction.round),
                        modelLevel(p.blue, info.bits[2], reduction.round)});
    }
  }
  return levels;
}

// Lays levels out as the format's bytes, each layout written out as its
// definition reads; `invert`: mono-pages' rows past the picture are dark,
// which is 1 when inverted.
std::vector<std::uint8_t> modelPack(const Levels& levels, PixelFormat format, int width, int height, bool swap,
                                    bool invert = false) {
  std::vector<std::uint8_t> bytes;
  const auto at = [&](int x, int y) -> const std::vector<int>& { return levels[static_cast<std::size_t>(y * width + x)]; };
  const auto push = [&bytes](int byte) { bytes.push_back(static_cast<std::uint8_t>(byte)); };
  switch (format) {
    case PixelFormat::Rgb565:
      for (const auto& l : levels) {
        const int value = l[0] << 11 | l[1] << 5 | l[2];
        push(swap ? value >> 8 : value & 0xFF);
        push(swap ? value & 0xFF : value >> 8);
      }
      break;
    case PixelFormat::Rgb888:
      for (const auto& l : levels) {
        push(l[0]);
        push(l[1]);
        push(l[2]);
      }
      break;
    case PixelFormat::Rgb332:
      for (const auto& l : levels) push(l[0] << 5 | l[1] << 2 | l[2]);
      break;
    case PixelFormat::Gray8:
      for (const auto& l : levels) push(l[0]);
      break;
    case PixelFormat::Gray4:
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) push(at(x, y)[0] << 4 | (x + 1 < width ? at(x + 1, y)[0] : 0));
      break;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb:
      for (int y = 0; y < height; ++y) {
        for (int first = 0; first < width; first += 8) {
          int byte = 0;
          for (int k = 0; k < 8 && first + k < width; ++k)
            if (at(first + k, y)[0]) byte |= format == PixelFormat::Mono ? 0x80 >> k : 1 << k;
          push(byte);
        }
      }
      break;
    case PixelFormat::MonoPages:
      for (int page = 0; page < (height + 7) / 8; ++page) {
        for (int x = 0; x < width; ++x) {
          int byte = 0;
          for (int k = 0; k < 8; ++k)
            if (8 * page + k < height ? at(x, 8 * page + k)[0] != 0 : invert) byte |= 1 << k;
          push(byte);
        }
      }
      break;
  }
  return bytes;
}

// The shown level of a channel's value: its bits repeated from the top.
int modelShown(int level, int bits) {
  switch (bits) {
    case 1: return level * 255;
    case 2: return level * 85;
    case 3: return level << 5 | level << 2 | level >> 1;
    case 4: return level * 17;
    case 5: return level << 3 | level >> 2;
    case 6: return level << 2 | level >> 4;
    default: return level;
  }
}

// The Bayer matrix built the classic way, each size from the one half its
// size: M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1].
std::vector<std::vector<int>> bayer(int size) {
  if (size == 1) return {{0}};
  const auto half = bayer(size / 2);
  std::vector<std::vector<int>> m(static_cast<std::size_t>(size), std::vector<int>(static_cast<std::size_t>(size)));
  const int add[2][2] = {{0, 2}, {3, 1}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          4 * half[static_cast<std::size_t>(y % (size / 2))][static_cast<std::size_t>(x % (size / 2))] +
          add[y / (size / 2)][x / (size / 2)];
  return m;
}

// The channels of a pixel in the format's order (red, green, blue; or Y)
// with their bits.
std::vector<std::pair<int, int>> channelsOf(const Rgb& p, const FormatInfo& info) {
  if (info.grey) return {{modelGrey(p), info.bits[0]}};
  return {{p.red, info.bits[0]}, {p.green, info.bits[1]}, {p.blue, info.bits[2]}};
}

Levels orderedLevels(const Picture& picture, const Reduction& reduction) {
  const auto matrix = bayer(8);
  const FormatInfo& info = formatInfo(reduction.format);
  Levels levels;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int t = (2 * matrix[static_cast<std::size_t>(y % 8)][static_cast<std::size_t>(x % 8)] + 1) * 255 / 128;
      std::vector<int> l;
      for (auto [value, bits] : channelsOf(picture.at(x, y), info)) {
        if (bits == 1) {
          const int shifted = std::clamp(value + 128 - reduction.threshold, 0, 255);
          l.push_back((shifted + t >= 255) != reduction.invert ? 1 : 0);
        } else {
          l.push_back((value * ((1 << bits) - 1) + t) / 255);
        }
      }
      levels.push_back(l);
    }
  }
  return levels;
}

// Floyd-Steinberg over the whole picture at once, an error matrix of its
// own size in sixteenths.
Levels floydSteinbergLevels(const Picture& picture, const Reduction& reduction) {
  const FormatInfo& info = formatInfo(reduction.format);
  const int w = picture.width, h = picture.height;
  const std::size_t channels = info.grey ? 1 : 3;
  std::vector<std::vector<int>> error(channels, std::vector<int>(static_cast<std::size_t>(w * h)));
  Levels levels(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto channels_ = channelsOf(picture.at(x, y), info);
      for (std::size_t c = 0; c < channels; ++c) {
        auto& e = error[c];
        const auto [value, bits] = channels_[c];
        const int sum = e[static_cast<std::size_t>(y * w + x)];
        const int wanted = std::clamp(value + static_cast<int>(std::floor((sum + 8) / 16.0)), 0, 255);
        const int max = (1 << bits) - 1;
        const int level = bits == 1 ? (wanted >= reduction.threshold ? 1 : 0) : (wanted * max + 127) / 255;
        const int diff = wanted - modelShown(level, bits);
        const auto push = [&](int dx, int dy, int weight) {
          if (x + dx >= 0 && x + dx < w && y + dy < h) e[static_cast<std::size_t>((y + dy) * w + x + dx)] += weight * diff;
        };
        push(1, 0, 7);
        push(-1, 1, 3);
        push(0, 1, 5);
        push(1, 1, 1);
        levels[static_cast<std::size_t>(y * w + x)].push_back(bits == 1 && reduction.invert ? 1 - level : level);
      }
    }
  }
  return levels;
}

std::vector<std::uint8_t> model(const Picture& picture, const Reduction& reduction, bool swap = false) {
  const Levels levels = reduction.dither == Dither::Ordered          ? orderedLevels(picture, reduction)
                        : reduction.dither == Dither::FloydSteinberg ? floydSteinbergLevels(picture, reduction)
                                                                     : plainLevels(picture, reduction);
  return modelPack(levels, reduction.format, picture.width, picture.height, swap, reduction.invert);
}

// ---- Every format against its model ----------------------------------

const std::vector<std::pair<int, int>> kSizes = {{1, 1}, {7, 3}, {9, 9}, {15, 17}, {1, 12}, {16, 8}, {33, 2}};

std::vector<Picture> testPictures() {
  std::vector<Picture> pictures;
  for (const auto& size : kSizes) {
    const int w = size.first, h = size.second;
    pictures.push_back(makePicture(w, h, noisePixel));
    // A diagonal ramp: every grey level, and whole lit and dark runs.
    pictures.push_back(makePicture(w, h, [w, h](int x, int y) {
      const auto v = static_cast<std::uint8_t>(255 * (x + y) / std::max(1, w + h - 2));
      return Rgb{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
    }));
  }
  return pictures;
}

std::string describe(const Picture& p, const Reduction& r, std::size_t run) {
  static const char* dithers[] = {"none", "ordered", "fs"};
  return std::string(formatInfo(r.format).name) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
         " round=" + std::to_string(r.round) + " dither=" + dithers[static_cast<int>(r.dither)] +
         " threshold=" + std::to_string(r.threshold) + " invert=" + std::to_string(r.invert) +
         " run=" + std::to_string(run);
}

TEST(PixelFormats, EveryFormatMatchesItsModel) {
  for (const Picture& picture : testPictures()) {
    for (const FormatInfo& info : pixelFormats()) {
      for (bool round : {false, true}) {
        for (Dither dither : {Dither::None, Dither::Ordered, Dither::FloydSteinberg}) {
          for (std::size_t run : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            const Reduction reduction{info.format, round, dither, 128, false};
            const auto expected = model(picture, reduction);
            ASSERT_EQ(expected.size(), formatByteCount(info.format, picture.width, picture.height));
            ASSERT_EQ(produce(picture, reduction, false, run), expected) << describe(picture, reduction, run);
            if (dither == Dither::None && run == 5) {
              // The same reduction as a picture of shown levels, as the
              // classic text and --check take it.
              PicturePixels pixels(picture, run);
              ReducedPixels reduced(pixels, reduction);
              ByteCollector out;
              packPicture(reduced, info.format, false, out);
              ASSERT_EQ(out.bytes_, expected) << "reduced first: " << describe(picture, reduction, run);
            }
          }
        }
      }
    }
  }
}

// The colour formats' Floyd-Steinberg goes 16 rows at a time where the
// processor has AVX2, two at a time elsewhere or with BMP565_FS_PATH=pairs:
// the tests of Floyd-Steinberg over rows run each way in turn, setting the
// variable for the length of a scope.
class FsPath {
 public:
  explicit FsPath(const char* path) {
    if (const char* old = std::getenv("BMP565_FS_PATH")) old_ = old;
    path ? setenv("BMP565_FS_PATH", path, 1) : unsetenv("BMP565_FS_PATH");
  }
  FsPath(const FsPath&) = delete;
  FsPath& operator=(const FsPath&) = delete;
  ~FsPath() { old_ ? setenv("BMP565_FS_PATH", old_->c_str(), 1) : unsetenv("BMP565_FS_PATH"); }

 private:
  std::optional<std::string> old_;
};

// The default way (bands where the processor has AVX2), then two rows.
const char* const kFsPaths[] = {nullptr, "pairs"};
std::string pathName(const char* path) { return path ? path : "default"; }

// Floyd-Steinberg reduces two rows at a time, the lower kFsLag + 1 columns
// behind: widths about the lag and its multiples, heights that leave a row
// alone at the end or not, and runs that split the rows anywhere.
TEST(PixelFormats, FloydSteinbergRowPairsMatchTheModel) {
  constexpr int kLag = static_cast<int>(ReducedPixels::kFsLag);
  for (const char* path : kFsPaths) {
    const FsPath chosen(path);
    for (int w : {1, 2, 3, kLag - 1, kLag, kLag + 1, kLag + 2, kLag + 3, 2 * kLag + 1, 2 * kLag + 2, 3 * kLag + 7}) {
      for (int h : {1, 2, 3, 4, 5}) {
        const Picture picture = makePicture(w, h, noisePixel);
        for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb332, PixelFormat::Gray4, PixelFormat::Mono}) {
          for (std::size_t run : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(kLag + 2), std::size_t{4096}}) {
            const Reduction reduction{format, false, Dither::FloydSteinberg, 100, format == PixelFormat::Mono};
            ASSERT_EQ(produce(picture, reduction, false, run), model(picture, reduction))
                << describe(picture, reduction, run) << " " << pathName(path);
          }
        }
      }
    }
  }
}

// 16 rows at a time: row r of a band takes column t - 2r at step t, eight
// steps to a block, the blocks at the band's two ends masked; widths about
// the band's skew (30 columns) and the block, heights about the band, the
// band's top row fed by the last row of the band above; the widest picture
// taken in bands, and the next width, which goes two rows at a time.
TEST(PixelFormats, FloydSteinbergBandsMatchTheModel) {
  constexpr int kRows = static_cast<int>(FsBands::kRows);
  const std::function<Rgb(int, int)> ramp = [](int x, int y) {
    return Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(255 - x - 3 * y),
               static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0)};
  };
  // Half way between two of rgb332's levels in every channel: the largest
  // errors there are, also into the columns past the edges.
  const std::function<Rgb(int, int)> between = [](int, int) { return Rgb{18, 18, 42}; };
  for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 29, 30, 31, 37, 38, 39, 40, 41, 47, 55, 100}) {
    for (int h : {2, kRows - 1, kRows, kRows + 1, 2 * kRows + 1}) {
      for (const auto& colour : {std::function<Rgb(int, int)>(noisePixel), ramp, between}) {
        const Picture picture = makePicture(w, h, colour);
        const std::vector<Reduction> reductions = {
            {PixelFormat::Rgb565, false, Dither::FloydSteinberg},
            {PixelFormat::Rgb332, false, Dither::FloydSteinberg},
            {PixelFormat::Gray4, false, Dither::FloydSteinberg},
            {PixelFormat::Mono, false, Dither::FloydSteinberg, 100, true},
            {PixelFormat::MonoPages, false, Dither::FloydSteinberg, 200},
        };
        for (const Reduction& reduction : reductions) {
          const auto expected = model(picture, reduction);
          for (std::size_t run : {std::size_t{3}, std::size_t{4096}})
            ASSERT_EQ(produce(picture, reduction, false, run), expected) << describe(picture, reduction, run);
        }
      }
    }
  }
  for (const auto w : {FsBands::kMaxWidth, FsBands::kMaxWidth + 1}) {
    const Picture picture = makePicture(static_cast<int>(w), 3, noisePixel);
    for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Mono}) {
      const Reduction reduction{format, false, Dither::FloydSteinberg};
      ASSERT_EQ(produce(picture, reduction, false, 4096), model(picture, reduction)) << describe(picture, reduction, 4096);
    }
  }
}

// The bands work a channel's levels out in their lanes: they serve every
// dithered format's channels where the processor has AVX2 (the mono
// formats' at any threshold), and refuse what their lanes would get wrong:
// levels other than the nearest, a channel of other bits, a picture past
// their widest.
TEST(PixelFormats, FloydSteinbergBandsServeEveryDitheredFormat) {
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  const int rgb565[3] = {5, 6, 5}, rgb332[3] = {2, 3, 3}, gray4[3] = {4}, mono[3] = {1}, rgb888[3] = {8, 8, 8};
  const LevelTables nearest565 = levelTables({PixelFormat::Rgb565, true});
  const LevelTables nearest332 = levelTables({PixelFormat::Rgb332, true});
  EXPECT_EQ(FsBands::make(1, 3, rgb565, nearest565) != nullptr, avx2);
  EXPECT_EQ(FsBands::make(FsBands::kMaxWidth, 3, rgb332, nearest332) != nullptr, avx2);
  EXPECT_EQ(FsBands::make(64, 1, gray4, levelTables({PixelFormat::Gray4, true})) != nullptr, avx2);
  for (int threshold : {0, 1, 128, 254, 255})
    EXPECT_EQ(FsBands::make(64, 1, mono, levelTables({PixelFormat::Mono, true, Dither::None, threshold})) != nullptr, avx2)
        << threshold;
  EXPECT_EQ(FsBands::make(FsBands::kMaxWidth + 1, 3, rgb565, nearest565), nullptr);
  EXPECT_EQ(FsBands::make(64, 3, rgb565, levelTables({PixelFormat::Rgb565, false})), nullptr);  // dropped bits
  EXPECT_EQ(FsBands::make(64, 3, rgb332, nearest565), nullptr);
  EXPECT_EQ(FsBands::make(64, 3, rgb888, levelTables({PixelFormat::Rgb888, true})), nullptr);
  LevelTables offByOne = nearest565;
  offByOne[1][200] = static_cast<std::uint8_t>(offByOne[1][200] + 1);
  EXPECT_EQ(FsBands::make(64, 3, rgb565, offByOne), nullptr);
}

// Floyd-Steinberg looks a pixel's error up by the sum of sixteenths that
// reaches it, in a table that has to cover every sum there can be: a
// picture lit everywhere (threshold 0) piles up the most negative errors
// there are, one just dark (threshold 255) the most positive, and among
// the colours rgb332's two-bit blue has the largest; over rows, so that
// the errors from above add to those from the left.
TEST(PixelFormats, FloydSteinbergAtTheEndsOfItsTable) {
  constexpr int kLag = static_cast<int>(ReducedPixels::kFsLag);
  const std::vector<std::pair<std::string, std::function<Rgb(int, int)>>> pictures = {
      {"black", [](int, int) { return Rgb{0, 0, 0}; }},
      {"254", [](int, int) { return Rgb{254, 254, 254}; }},
      {"white", [](int, int) { return Rgb{255, 255, 255}; }},
      {"blocks", [](int x, int y) { return (x / 3 + y / 2) % 2 ? Rgb{255, 0, 255} : Rgb{0, 255, 1}; }},
  };
  for (const char* path : kFsPaths) {
    const FsPath chosen(path);
    for (int w : {1, 2, 9, kLag + 3}) {
      for (int h : {2, 3, 6, 19}) {
        for (const auto& [name, colour] : pictures) {
          const Picture picture = makePicture(w, h, colour);
          std::vector<Reduction> reductions;
          for (int threshold : {0, 1, 254, 255})
            for (bool invert : {false, true})
              reductions.push_back({PixelFormat::Mono, false, Dither::FloydSteinberg, threshold, invert});
          for (PixelFormat format : {PixelFormat::Rgb332, PixelFormat::Rgb565, PixelFormat::Gray4, PixelFormat::Gray8})
            reductions.push_back({format, false, Dither::FloydSteinberg});
          for (const Reduction& reduction : reductions)
            ASSERT_EQ(produce(picture, reduction), model(picture, reduction))
                << name << " " << describe(picture, reduction, 5) << " " << pathName(path);
        }
      }
    }
  }
}

// Hands out a picture's first `pixels` pixels, then nothing: a source that
// ends before the rows it promised.
class EndingPixels final : public PixelSource {
 public:
  EndingPixels(const Picture& picture, std::size_t pixels) : inner_(picture, 5), left_(pixels) {}
  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    if (left_ == 0) return {};
    const auto run = inner_.NextPixels(std::min(maxPixels, left_));
    left_ -= run.size() / 3;
    return run;
  }

 private:
  PicturePixels inner_;
  std::size_t left_;
};

// Floyd-Steinberg reads a pair's lower row as its chain goes: a source that
// ends part of the way ends the picture there, the rows before it as they
// would have been.
TEST(PixelFormats, FloydSteinbergStopsWhereItsSourceStops) {
  constexpr std::size_t kLag = ReducedPixels::kFsLag;
  constexpr std::size_t kHeight = FsBands::kRows + 3;
  for (const char* path : kFsPaths) {
    const FsPath chosen(path);
    for (int w : {3, static_cast<int>(2 * kLag + 5)}) {
      const auto width = static_cast<std::size_t>(w);
      const Picture picture = makePicture(w, static_cast<int>(kHeight), noisePixel);
      for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb332, PixelFormat::Gray4, PixelFormat::Mono}) {
        const Reduction reduction{format, false, Dither::FloydSteinberg};
        const auto whole = produce(picture, reduction);
        for (std::size_t pixels : {std::size_t{0}, width - 1, width, width + 1, width + kLag + 2, 2 * width - 1,
                                   2 * width + 1, 3 * width + 2, 4 * width + 1, 5 * width - 1, 16 * width - 1,
                                   16 * width, 17 * width + 1, kHeight * width - 1}) {
          if (pixels >= kHeight * width) continue;
          EndingPixels source(picture, pixels);
          ByteCollector out;
          packPicture(source, reduction, false, out);
          ASSERT_LT(out.bytes_.size(), whole.size())
              << describe(picture, reduction, 5) << " ending after " << pixels << " " << pathName(path);
          ASSERT_TRUE(std::equal(out.bytes_.begin(), out.bytes_.end(), whole.begin()))
              << describe(picture, reduction, 5) << " ending after " << pixels << " " << pathName(path);
        }
      }
    }
  }
}

// Y by a multiply in vectors: every colour against greyLevel's division.
TEST(PixelFormats, GreyLevelsOfEveryColour) {
  constexpr std::size_t kRun = 1 << 16;
  std::vector<std::uint8_t> pixels(3 * kRun), greys(kRun);
  for (std::uint32_t first = 0; first < (1u << 24); first += kRun) {
    for (std::size_t i = 0; i < kRun; ++i) {
      const std::uint32_t colour = first + static_cast<std::uint32_t>(i);
      pixels[3 * i] = static_cast<std::uint8_t>(colour);
      pixels[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
      pixels[3 * i + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    greyLevels(pixels.data(), kRun, greys.data());
    for (std::size_t i = 0; i < kRun; ++i)
      ASSERT_EQ(greys[i], greyLevel(pixels[3 * i + 2], pixels[3 * i + 1], pixels[3 * i])) << first + i;
  }
}

// A grey format's packer given one grey level a pixel (ReducedPixels'
// NextGreys) packs the bytes it packs from the same levels as reduced
// pixels, each level three times: in runs that end anywhere in a row, and
// rows whose bytes end mid-byte and mid-page.
TEST(PixelFormats, PackingGreysIsPackingGreyPixels) {
  for (const PixelFormat format : {PixelFormat::Gray8, PixelFormat::Gray4, PixelFormat::Mono, PixelFormat::MonoLsb,
                                   PixelFormat::MonoPages})
    for (const int width : {1, 7, 9, 13, 40})
      for (const int height : {1, 3, 9})
        for (const std::size_t maxRun : {std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{4096}}) {
          std::mt19937 random(static_cast<unsigned>(width * 100 + height));
          std::vector<std::uint8_t> greys(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
          for (auto& grey : greys) grey = static_cast<std::uint8_t>(random());
          std::vector<std::uint8_t> pixels;
          for (const std::uint8_t grey : greys) pixels.insert(pixels.end(), 3, grey);
          ByteCollector fromPixels, fromGreys;
          PixelPacker pixelPacker(format, width, height, false, fromPixels, nullptr, true);
          PixelPacker greyPacker(format, width, height, false, fromGreys, nullptr, true);
          const auto rowWidth = static_cast<std::size_t>(width);
          for (std::size_t at = 0; at < greys.size();) {
            const std::size_t run = std::min(maxRun, rowWidth - at % rowWidth);
            pixelPacker.pack(std::span(pixels).subspan(3 * at, 3 * run));
            // Out of a buffer of the run's own size, so that a read past it
            // shows under AddressSanitizer.
            const std::vector<std::uint8_t> levels(greys.begin() + static_cast<std::ptrdiff_t>(at),
                                                   greys.begin() + static_cast<std::ptrdiff_t>(at + run));
            greyPacker.packGreys(levels);
            at += run;
          }
          ASSERT_FALSE(fromGreys.bytes_.empty());
          ASSERT_EQ(fromGreys.bytes_, fromPixels.bytes_)
              << formatInfo(format).name << ", " << width << " x " << height << ", runs of " << maxRun;
        }
}

TEST(PixelFormats, Rgb565BytesSwapped) {
  const Picture picture = makePicture(9, 3, noisePixel);
  for (bool round : {false, true}) {
    const Reduction reduction{PixelFormat::Rgb565, round};
    EXPECT_EQ(produce(picture, reduction, true), model(picture, reduction, true));
    EXPECT_NE(produce(picture, reduction, true), produce(picture, reduction, false));
  }
}

TEST(PixelFormats, MonoThresholdAndInvert) {
  // Greys from 0 to 255 along a row: the threshold's boundary lies in it.
  const Picture ramp = makePicture(256, 1, [](int x, int) {
    const auto v = static_cast<std::uint8_t>(x);
    return Rgb{v, v, v};
  });
  for (PixelFormat format : {PixelFormat::Mono, PixelFormat::MonoLsb, PixelFormat::MonoPages}) {
    for (int threshold : {0, 1, 100, 127, 128, 129, 255}) {
      for (bool invert : {false, true}) {
        for (Dither dither : {Dither::None, Dither::Ordered, Dither::FloydSteinberg}) {
          const Reduction reduction{format, false, dither, threshold, invert};
          EXPECT_EQ(produce(ramp, reduction), model(ramp, reduction)) << describe(ramp, reduction, 5);
        }
      }
    }
  }
  // The boundary itself: grey T is lit, T - 1 is not.
  for (int threshold : {1, 128, 255}) {
    const Picture two = makePicture(2, 1, [threshold](int x, int) {
      const auto v = static_cast<std::uint8_t>(threshold - 1 + x);
      return Rgb{v, v, v};
    });
    EXPECT_EQ(produce(two, {PixelFormat::Mono, false, Dither::None, threshold}), std::vector<std::uint8_t>{0x40});
    EXPECT_EQ(produce(two, {PixelFormat::Mono, false, Dither::None, threshold, true}), std::vector<std::uint8_t>{0x80});
  }
}

// Small pictures whose bytes were worked out by hand.
TEST(PixelFormats, LayoutsByHand) {
  // Row 0: white, black, white; row 1: black, white, black. 9 rows make a
  // second page of one row.
  const Picture checker = makePicture(3, 9, [](int x, int y) {
    const std::uint8_t v = (x + y) % 2 ? 0 : 255;
    return Rgb{v, v, v};
  });
  const auto bytes = [&](PixelFormat format) { return produce(checker, {format}); };
  EXPECT_EQ(bytes(PixelFormat::Mono)[0], 0xA0);  // 101 then five pad bits
  EXPECT_EQ(bytes(PixelFormat::Mono)[1], 0x40);
  EXPECT_EQ(bytes(PixelFormat::MonoLsb)[0], 0x05);
  EXPECT_EQ(bytes(PixelFormat::MonoLsb)[1], 0x02);
  EXPECT_EQ(bytes(PixelFormat::Mono).size(), 9u);
  EXPECT_EQ(bytes(PixelFormat::MonoPages),
            (std::vector<std::uint8_t>{0x55, 0xAA, 0x55, 0x01, 0x00, 0x01}));
  EXPECT_EQ(bytes(PixelFormat::Gray4)[0], 0xF0);
  EXPECT_EQ(bytes(PixelFormat::Gray4)[1], 0xF0);  // the row's last pixel, padded
  EXPECT_EQ(bytes(PixelFormat::Gray4)[2], 0x0F);
  const Picture one = makePicture(1, 1, [](int, int) { return Rgb{0xFF, 0x80, 0x3F}; });
  EXPECT_EQ(produce(one, {PixelFormat::Rgb332}), std::vector<std::uint8_t>{0xE0 | 0x10 | 0x00});
  EXPECT_EQ(produce(one, {PixelFormat::Rgb332, true}), std::vector<std::uint8_t>{0xE0 | 0x10 | 0x01});
  EXPECT_EQ(produce(one, {PixelFormat::Rgb888}), (std::vector<std::uint8_t>{0xFF, 0x80, 0x3F}));
  EXPECT_EQ(produce(one, {PixelFormat::Rgb565}), (std::vector<std::uint8_t>{0x07, 0xFC}));  // 0xFC07
}

// Floyd-Steinberg by hand: mono, threshold 128, a 3 x 2 picture of grey 100.
//   row 0: x0 100 -> dark, error 100 (700/16 right, 500 below, 100 below right)
//          x1 100 + floor(708/16) = 144 -> lit, error -111
//          x2 100 + floor(-769/16) = 51 -> dark, error 51
//   row 1: x0 100 + floor((500 - 333 + 8)/16) = 110 -> dark, error 110
//          x1 100 + floor((100 - 555 + 153 + 770 + 8)/16) = 129 -> lit, error -126
//          x2 100 + floor((-111 + 255 - 882 + 8)/16) = 54 -> dark
TEST(PixelFormats, FloydSteinbergByHand) {
  const Picture grey = flat(3, 2, 100);
  EXPECT_EQ(produce(grey, {PixelFormat::Mono, false, Dither::FloydSteinberg}), (std::vector<std::uint8_t>{0x40, 0x40}));
  EXPECT_EQ(produce(grey, {PixelFormat::Mono, false, Dither::FloydSteinberg, 128, true}),
            (std::vector<std::uint8_t>{0xA0, 0xA0}));
}

// Ordered by hand: grey 110 in gray4 lies between 6 (102) and 7 (119);
// (110 * 15 + t) / 255 reaches 7 where t >= 135, that is for the 30 matrix
// indices from 34 up. In mono, 110 + t >= 255 for the 28 from 36 up.
TEST(PixelFormats, OrderedByHand) {
  const Picture grey = flat(8, 8, 110);
  const auto gray4 = produce(grey, {PixelFormat::Gray4, false, Dither::Ordered});
  const auto mono = produce(grey, {PixelFormat::Mono, false, Dither::Ordered});
  const auto matrix = bayer(8);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      const int nibble = x % 2 ? gray4[y * 4 + x / 2] & 15 : gray4[y * 4 + x / 2] >> 4;
      EXPECT_EQ(nibble, matrix[y][x] >= 34 ? 7 : 6) << x << "," << y;
      EXPECT_EQ(mono[y] >> (7 - x) & 1, matrix[y][x] >= 36 ? 1 : 0) << x << "," << y;
    }
  }
}

// The mean shown level of a flat grey area.
double meanShown(const Picture& picture, const Reduction& reduction) {
  const auto bytes = produce(picture, reduction);
  double sum = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * picture.width + x);
      switch (reduction.format) {
        case PixelFormat::Gray4: sum += 17 * (x % 2 ? bytes[at / 2] & 15 : bytes[at / 2] >> 4); break;
        case PixelFormat::Mono: sum += 255 * (bytes[at / 8] >> (7 - at % 8) & 1); break;
        case PixelFormat::Rgb332: sum += modelShown(bytes[at] >> 5, 3); break;  // red
        default: ADD_FAILURE();
      }
    }
  return sum / (picture.width * picture.height);
}

TEST(PixelFormats, DitheringKeepsTheBrightnessOfAFlatGrey) {
  const Picture grey = flat(64, 64, 110);  // widths a multiple of 8: no pad bits
  EXPECT_EQ(meanShown(grey, {PixelFormat::Gray4}), 102.0);  // truncation: 110 >> 4 = 6, shown as 102
  for (PixelFormat format : {PixelFormat::Gray4, PixelFormat::Mono, PixelFormat::Rgb332}) {
    for (Dither dither : {Dither::Ordered, Dither::FloydSteinberg}) {
      EXPECT_NEAR(meanShown(grey, {format, false, dither}), 110.0, 2.0)
          << formatInfo(format).name << " " << static_cast<int>(dither);
    }
  }
}

// ---- Text, preview ----------------------------------------------------

class TextSink final : public LineSink {
 public:
  void appendLine(std::string_view line) override { (text_ += line) += '\n'; }
  std::string text_;
};

TEST(PixelFormats, ByteTextLines) {
  for (int bytes : {1, 13, 14, 15, 28, 5000}) {
    const Picture row = makePicture(bytes, 1, noisePixel);
    PicturePixels pixels(row, 7);
    TextSink sink;
    writeByteArrayText(pixels, sink, Reduction{PixelFormat::Gray8}, "logo");
    std::string expected = "// Image " + std::to_string(bytes) + "px * 1px.\n// \n" + formatLine(PixelFormat::Gray8) +
                           "\nstatic const unsigned char logo[] PROGMEM = \n{\n";
    for (int x = 0; x < bytes; ++x) {
      char value[8];
      std::snprintf(value, sizeof value, "0x%02X, ", modelGrey(row.at(x, 0)));
      expected += value;
      if (x % 14 == 13 || x == bytes - 1) expected += '\n';
    }
    expected += "};\n";
    EXPECT_EQ(sink.text_, expected) << bytes;
  }
  EXPECT_EQ(formatLine(PixelFormat::Mono).rfind("// Format: mono, ", 0), 0u);
}

// Decodes a PNG with the tool's own reader.
Picture readPng(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ImageInput input(fd, {}, true);
  const auto pixels = openImage(ImageFormat::Png, input, {});
  Picture picture{pixels->Width(), pixels->Height(), {}};
  for (auto run = pixels->NextPixels(64); !run.empty(); run = pixels->NextPixels(64))
    for (std::size_t i = 0; i < run.size(); i += 3) picture.pixels.push_back({run[i + 2], run[i + 1], run[i]});
  ::close(fd);
  return picture;
}

// Hands the bytes on one at a time, as a sink may get them cut anywhere,
// inside a pixel too.
class OneByteAtATime final : public ByteSink {
 public:
  explicit OneByteAtATime(ByteSink& sink) : sink_(sink) {}
  void putBytes(std::span<const std::uint8_t> bytes) override {
    for (std::size_t i = 0; i < bytes.size(); ++i) sink_.putBytes(bytes.subspan(i, 1));
  }

 private:
  ByteSink& sink_;
};

// Rows wider than the pieces the preview decodes at a time (4096 pixels),
// and the bytes in pieces of every size (one byte at a time with
// Floyd-Steinberg), show the levels written.
TEST(PixelFormats, PreviewShowsTheLevelsWritten) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 9}, {15, 17}, {8203, 3}}) {
    const Picture picture = makePicture(w, h, noisePixel);
    for (const FormatInfo& info : pixelFormats()) {
      for (Dither dither : {Dither::None, Dither::FloydSteinberg}) {
        const Reduction reduction{info.format, false, dither};
        const std::string path = (testTempDir() / "preview.png").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        {
          PreviewPng preview(fd, info.format, w, h, true);
          PicturePixels pixels(picture, 5);
          OneByteAtATime trickle(preview);
          packPicture(pixels, reduction, true, dither == Dither::None ? static_cast<ByteSink&>(preview) : trickle);
          preview.finish();
        }
        ::close(fd);
        const Picture shown = readPng(path);
        ASSERT_EQ(shown.width, w);
        ASSERT_EQ(shown.height, h);
        const Levels levels = dither == Dither::None ? plainLevels(picture, reduction)
                                                     : floydSteinbergLevels(picture, reduction);
        for (int i = 0; i < w * h; ++i) {
          const auto& l = levels[static_cast<std::size_t>(i)];
          const Rgb& got = shown.pixels[static_cast<std::size_t>(i)];
          if (info.grey) {
            const int level = modelShown(l[0], info.bits[0]);
            EXPECT_TRUE(got.red == level && got.green == level && got.blue == level) << info.name << " pixel " << i;
          } else {
            EXPECT_EQ(got.red, modelShown(l[0], info.bits[0])) << info.name << " pixel " << i;
            EXPECT_EQ(got.green, modelShown(l[1], info.bits[1])) << info.name << " pixel " << i;
            EXPECT_EQ(got.blue, modelShown(l[2], info.bits[2])) << info.name << " pixel " << i;
          }
        }
      }
    }
  }
}

TEST(PixelFormats, Names) {
  for (const FormatInfo& info : pixelFormats()) EXPECT_EQ(pixelFormatNamed(info.name), info.format);
  EXPECT_FALSE(pixelFormatNamed("mono-msb"));
  EXPECT_EQ(ditherNamed("fs"), Dither::FloydSteinberg);
  EXPECT_FALSE(ditherNamed("floyd"));
}

}  // namespace
}  // namespace bmp565::testing
