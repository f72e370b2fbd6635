#include "write/pixel_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "write/rgb565.h"
#include "write/vectorize.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace bmp565 {

namespace {

constexpr std::array<FormatInfo, 8> kFormats{{
    {PixelFormat::Rgb565, "rgb565", {5, 6, 5}, false,
     "16 bits a pixel, red in bits 15-11, green 10-5, blue 4-0", "colour TFTs: drawRGBBitmap-style calls"},
    {PixelFormat::Rgb888, "rgb888", {8, 8, 8}, false, "3 bytes a pixel: red, green, blue",
     "24-bit colour panels, frame buffers, image tools"},
    {PixelFormat::Rgb332, "rgb332", {3, 3, 2}, false,
     "1 byte a pixel, red in bits 7-5, green 4-2, blue 1-0", "8-bit colour displays and palettes"},
    {PixelFormat::Gray8, "gray8", {8, 0, 0}, true, "1 byte a pixel, 0 black to 255 white",
     "grey displays and 8-bit alpha masks"},
    {PixelFormat::Gray4, "gray4", {4, 0, 0}, true,
     "4 bits a pixel, two a byte, the left pixel in the high nibble, rows padded to a whole byte",
     "16-level grey OLEDs (SSD1322-style)"},
    {PixelFormat::Mono, "mono", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, 8 a byte, the leftmost in bit 7, rows padded to a whole byte",
     "drawBitmap-style calls"},
    {PixelFormat::MonoLsb, "mono-lsb", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, 8 a byte, the leftmost in bit 0, rows padded to a whole byte",
     "XBM, drawXBM-style calls"},
    {PixelFormat::MonoPages, "mono-pages", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, pages of 8 rows from the top, a byte a column, bit 0 the page's top row, "
     "the last page padded with dark rows",
     "SSD1306 and SH1106 page buffers"},
}};

// Bytes collected before they go to the sink, and pixels packed at a time
// (a pixel makes at most 3 bytes).
constexpr std::size_t kChunkPixels = 4096;
constexpr std::size_t kOutBytes = std::size_t{1} << 16;

// greyLevel with its division by 1000 as a multiply that 32-bit lanes
// hold: floor(x / 1000) = floor(floor(x / 8) * 33555 / 2^22) for every x up
// to 255,500 (the test compares all 2^24 pixels), so that the loop
// vectorizes.
[[gnu::always_inline]] inline void greyLevelsOf(const std::uint8_t* __restrict p, std::size_t count, std::uint8_t* __restrict grey) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t sum = 299u * p[3 * i + 2] + 587u * p[3 * i + 1] + 114u * p[3 * i] + 500u;
    grey[i] = static_cast<std::uint8_t>(((sum >> 3) * 33555u) >> 22);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// SSE2 alone has no 32-bit multiply; AVX2 runs the loop about 3 times as fast.
[[gnu::target("avx2"), BMP565_VECTORIZE]] void greyLevelsAvx2(const std::uint8_t* p, std::size_t count, std::uint8_t* grey) {
  greyLevelsOf(p, count, grey);
}
#endif

// A picture reduced already: its grey is in every pixel's first byte.
[[BMP565_VECTORIZE]] void firstBytes(const std::uint8_t* __restrict p, std::size_t count, std::uint8_t* __restrict grey) {
  for (std::size_t i = 0; i < count; ++i) grey[i] = p[3 * i];
}

// Bit 7 of each of 8 levels, the first in bit 7 (msbFirst) or bit 0.
inline unsigned topBits(const std::uint8_t* g, bool msbFirst) {
  unsigned byte = 0;
  for (unsigned k = 0; k < 8; ++k) byte |= static_cast<unsigned>(g[k] >> 7) << (msbFirst ? 7 - k : k);
  return byte;
}

// Each byte with its bits in the reverse order.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned b = 0; b < 8; ++b) reversed[v] |= static_cast<std::uint8_t>((v >> b & 1) << (7 - b));
  return reversed;
}();

}  // namespace

void greyLevels(const std::uint8_t* pixels, std::size_t count, std::uint8_t* grey) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpuHasAvx2()) return greyLevelsAvx2(pixels, count, grey);
#endif
  greyLevelsOf(pixels, count, grey);
}

std::span<const FormatInfo> pixelFormats() { return kFormats; }

const FormatInfo& formatInfo(PixelFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

std::optional<PixelFormat> pixelFormatNamed(std::string_view name) {
  for (const auto& info : kFormats)
    if (info.name == name) return info.format;
  return std::nullopt;
}

std::uint64_t formatByteCount(PixelFormat format, std::int64_t width, std::int64_t height, PackLayout layout) {
  if (format == PixelFormat::Gray4 && layout == PackLayout::NibbleBytes) return formatByteCount(PixelFormat::Gray8, width, height);
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  switch (format) {
    case PixelFormat::Rgb565: return 2 * w * h;
    case PixelFormat::Rgb888: return 3 * w * h;
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8: return w * h;
    case PixelFormat::Gray4: return (w + 1) / 2 * h;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: return (w + 7) / 8 * h;
    case PixelFormat::MonoPages: return w * ((h + 7) / 8);
  }
  return 0;
}

std::size_t formatUnitBytes(PixelFormat format, std::size_t width) {
  switch (format) {
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Rgb888: return 3;
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8: return 1;
    case PixelFormat::Gray4: return (width + 1) / 2;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: return (width + 7) / 8;
    case PixelFormat::MonoPages: return width;
  }
  return 0;
}

bool reductionChangesPixels(const Reduction& reduction) {
  const FormatInfo& info = formatInfo(reduction.format);
  if (info.bits[0] == 1) return true;
  if (!reduction.round && reduction.dither == Dither::None) return false;
  const int channels = info.grey ? 1 : 3;
  return std::any_of(info.bits, info.bits + channels, [](int bits) { return bits < 8; });
}

LevelTables levelTables(const Reduction& reduction) {
  const FormatInfo& info = formatInfo(reduction.format);
  // Pixels come blue, green, red.
  const int bits[3] = {info.grey ? info.bits[0] : info.bits[2], info.bits[1], info.bits[0]};
  LevelTables tables{};
  for (std::size_t c = 0; c < (info.grey ? 1u : 3u); ++c) {
    const int max = (1 << bits[c]) - 1;
    for (int v = 0; v < 256; ++v) {
      int shown = 0;
      if (bits[c] == 1) {
        shown = (v >= reduction.threshold) != reduction.invert ? 255 : 0;
      } else {
        const int level = reduction.round ? (v * max + 127) / 255 : v >> (8 - bits[c]);
        shown = widenLevel(static_cast<unsigned>(level), bits[c]);
      }
      tables[c][static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(shown);
    }
  }
  return tables;
}

PixelPacker::PixelPacker(PixelFormat format, int width, int height, bool swapBytes, ByteSink& sink,
                         const Reduction* reduction, bool shownPixels, PackLayout layout)
    : format_(format),
      layout_(reduction ? reduction->layout : layout),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      swap_(swapBytes),
      grey_(formatInfo(format).grey),
      greyPixels_((shownPixels || (reduction && reduction->pixelsShown)) && grey_),
      sink_(sink) {
  // The last page's rows past the picture are dark: 0 bits, or 1 under
  // --invert.
  if (reduction && reduction->invert && format == PixelFormat::MonoPages) darkPad_ = 0xFF;
  if (reduction && !shownPixels && !reduction->pixelsShown && reductionChangesPixels(*reduction)) {
    tables_ = levelTables(*reduction);
    if (formatInfo(format).bits[0] == 1 && reduction->threshold >= 0 && reduction->threshold <= 255) {
      threshold_ = reduction->threshold;
      flip_ = reduction->invert ? 255 : 0;
    }
  }
  // Not zeroed: every byte is written before it is sent. Room for a chunk
  // past kOutBytes, and a row's last byte.
  out_.resize(kOutBytes + 3 * kChunkPixels + 1);
  if (grey_) greys_.resize(kChunkPixels);
}

void PixelPacker::flush() {
  if (used_ == 0) return;
  sink_.putBytes(std::span<const std::uint8_t>(out_.data(), used_));
  used_ = 0;
}

namespace {

// Four bytes from `p` as a little-endian word.
inline std::uint32_t loadWord(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Blue, green, red to red, green, blue. A load, a byte swap and a store a
// pixel rather than three of each: blue, green, red and the next pixel's
// first byte, reversed and shifted, are red, green, blue, stored as 4
// bytes, the fourth overwritten by the next pixel's. The last pixel byte by
// byte, so that no load passes the run.
std::uint8_t* rgbOfBgr(const std::uint8_t* __restrict p, std::size_t count, std::uint8_t* __restrict out) {
  if (count == 0) return out;
  for (std::size_t i = 0; i + 1 < count; ++i, p += 3, out += 3) {
    const std::uint32_t rgb = __builtin_bswap32(loadWord(p)) >> 8;
    std::memcpy(out, &rgb, sizeof rgb);
  }
  out[0] = p[2];
  out[1] = p[1];
  out[2] = p[0];
  return out + 3;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Five pixels a byte shuffle: 16 bytes loaded, the five pixels' 15
// reversed in their threes, 16 stored, the last overwritten by what comes
// next (the rest of the run always has a pixel left for rgbOfBgr).
[[gnu::target("avx2")]] std::uint8_t* rgbOfBgrAvx2(const std::uint8_t* p, std::size_t count, std::uint8_t* out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t i = 0;
  for (; 3 * i + 16 <= 3 * count; i += 5)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i)), order));
  return rgbOfBgr(p + 3 * i, count - i, out + 3 * i);
}

// rgb332 from pixels at their levels, 16 at a time: their 48 bytes sorted
// into blue, green and red by byte shuffles, then the top bits of each put
// in place. Returns the pixels packed; the rest are left to the caller.
// One channel of 16 pixels from their three 16-byte thirds.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i channelOf(__m128i a, __m128i b, __m128i c, __m128i fromA,
                                                                      __m128i fromB, __m128i fromC) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)), _mm_shuffle_epi8(c, fromC));
}

[[gnu::target("avx2")]] std::size_t rgb332OfBgrAvx2(const std::uint8_t* p, std::size_t count, std::uint8_t* out) {
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = load(p + 3 * i), b = load(p + 3 * i + 16), c = load(p + 3 * i + 32);
    const __m128i blue = channelOf(a, b, c, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
    const __m128i green = channelOf(a, b, c, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                  _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
                                  _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
    const __m128i red = channelOf(a, b, c, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1),
                                _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
    // Shifts of 16-bit lanes, the bits that cross from the next byte masked off.
    const __m128i value = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(red, _mm_set1_epi8(static_cast<char>(0xE0))),
                     _mm_and_si128(_mm_srli_epi16(green, 3), _mm_set1_epi8(0x1C))),
        _mm_and_si128(_mm_srli_epi16(blue, 6), _mm_set1_epi8(0x03)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), value);
  }
  return i;
}
#endif

}  // namespace

template <bool kTables>
std::uint8_t* PixelPacker::packColourRun(const std::uint8_t* __restrict p, std::size_t count,
                                         std::uint8_t* __restrict out) {
  const LevelTables* tables = kTables ? &*tables_ : nullptr;
  const auto level = [=](std::size_t channel, std::uint8_t value) -> unsigned {
    if constexpr (kTables) return (*tables)[channel][value];
    return value;
  };
  switch (format_) {
    case PixelFormat::Rgb565:
      for (std::size_t i = 0; i < count; ++i, p += 3) {
        std::uint16_t value = packRgb565(static_cast<std::uint8_t>(level(2, p[2])), static_cast<std::uint8_t>(level(1, p[1])),
                                         static_cast<std::uint8_t>(level(0, p[0])));
        if (swap_) value = swapBytes(value);
        *out++ = static_cast<std::uint8_t>(value);
        *out++ = static_cast<std::uint8_t>(value >> 8);
      }
      break;
    case PixelFormat::Rgb888: {
      if (layout_ == PackLayout::Bgr) {
        // The pixels come blue, green, red already.
        if constexpr (kTables) {
          for (std::size_t i = 0; i < 3 * count; ++i) out[i] = static_cast<std::uint8_t>(level(i % 3, p[i]));
        } else {
          std::memcpy(out, p, 3 * count);
        }
        return out + 3 * count;
      }
#if defined(__x86_64__) && defined(__GNUC__)
      if (cpuHasAvx2()) return rgbOfBgrAvx2(p, count, out);
#endif
      return rgbOfBgr(p, count, out);
    }
    case PixelFormat::Rgb332: {
      std::size_t i = 0;
      if constexpr (!kTables) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (cpuHasAvx2()) {
          i = rgb332OfBgrAvx2(p, count, out);
          p += 3 * i;
          out += i;
        }
#endif
        // The three bytes in one load, as for rgb888.
        for (; i + 1 < count; ++i, p += 3) {
          const std::uint32_t bgr = loadWord(p);
          *out++ = static_cast<std::uint8_t>((bgr >> 16 & 0xE0) | (bgr >> 11 & 0x1C) | (bgr >> 6 & 0x03));
        }
      }
      for (; i < count; ++i, p += 3)
        *out++ = static_cast<std::uint8_t>((level(2, p[2]) >> 5) << 5 | (level(1, p[1]) >> 5) << 2 | level(0, p[0]) >> 6);
      break;
    }
    default:
      break;
  }
  return out;
}

namespace {

// Each level lit (255) where it reaches `threshold`, dark (0) otherwise,
// then xor `flip`: the mono formats' level table, in vectors.
[[BMP565_VECTORIZE]] void thresholdLevels(std::uint8_t* levels, std::size_t count, std::uint8_t threshold,
                                          std::uint8_t flip) {
  const auto lit = static_cast<std::uint8_t>(255 ^ flip);
  for (std::size_t i = 0; i < count; ++i) levels[i] = levels[i] >= threshold ? lit : flip;
}

}  // namespace

const std::uint8_t* PixelPacker::greysOf(const std::uint8_t* __restrict p, std::size_t count, std::uint8_t* out) {
  std::uint8_t* __restrict grey = format_ == PixelFormat::Gray8 ? out : greys_.data();
  if (greyPixels_) {
    firstBytes(p, count, grey);
  } else {
    greyLevels(p, count, grey);
    if (threshold_ >= 0) {
      thresholdLevels(grey, count, static_cast<std::uint8_t>(threshold_), flip_);
    } else if (tables_) {
      const auto& table = (*tables_)[0];
      for (std::size_t i = 0; i < count; ++i) grey[i] = table[grey[i]];
    }
  }
  return grey;
}

std::uint8_t* PixelPacker::packGreyRun(const std::uint8_t* __restrict g, std::size_t count, std::uint8_t* __restrict out) {
  switch (format_) {
    case PixelFormat::Gray8:
      return out + count;  // greysOf wrote them there
    case PixelFormat::Gray4: {
      if (layout_ == PackLayout::NibbleBytes) {
        for (std::size_t i = 0; i < count; ++i) *out++ = static_cast<std::uint8_t>(g[i] >> 4);
        break;
      }
      std::size_t i = 0;
      if (x_ % 2 && count > 0) {  // the second half of a byte begun in the last run
        *out++ = static_cast<std::uint8_t>(partial_ | g[0] >> 4);
        partial_ = 0;
        i = 1;
      }
#if defined(__SSE2__)
      // 32 levels at once: each pair a 16-bit word, left in its low byte,
      // whose top nibble and the right one's make the byte.
      const __m128i leftNibble = _mm_set1_epi16(0x00F0);
      for (; i + 32 <= count; i += 32, out += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i + 16));
        const __m128i pairsA = _mm_or_si128(_mm_and_si128(a, leftNibble), _mm_srli_epi16(a, 12));
        const __m128i pairsB = _mm_or_si128(_mm_and_si128(b, leftNibble), _mm_srli_epi16(b, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairsA, pairsB));
      }
#endif
      for (; i + 2 <= count; i += 2) *out++ = static_cast<std::uint8_t>((g[i] >> 4) << 4 | g[i + 1] >> 4);
      if (i < count) partial_ = static_cast<unsigned>(g[i] >> 4) << 4;
      break;
    }
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: {
      const bool msbFirst = format_ == PixelFormat::Mono;
      std::size_t i = 0;
      const auto bitOf = [msbFirst](std::size_t column) { return msbFirst ? 7 - column % 8 : column % 8; };
      for (; i < count && (x_ + i) % 8 != 0; ++i) {
        const std::size_t column = x_ + i;
        partial_ |= static_cast<unsigned>(g[i] >> 7) << bitOf(column);
        if (column % 8 == 7) {
          *out++ = static_cast<std::uint8_t>(partial_);
          partial_ = 0;
        }
      }
#if defined(__SSE2__)
      // The top bits of 16 levels at once, the first in bit 0.
      for (; i + 16 <= count; i += 16) {
        const auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i))));
        out[0] = static_cast<std::uint8_t>(msbFirst ? kReversed[bits & 0xFF] : bits & 0xFF);
        out[1] = static_cast<std::uint8_t>(msbFirst ? kReversed[bits >> 8] : bits >> 8);
        out += 2;
      }
#endif
      for (; i + 8 <= count; i += 8) *out++ = static_cast<std::uint8_t>(topBits(g + i, msbFirst));
      for (unsigned k = 0; i < count; ++i, ++k) partial_ |= static_cast<unsigned>(g[i] >> 7) << (msbFirst ? 7 - k : k);
      break;
    }
    case PixelFormat::MonoPages: {
      // A page of one row (the last of a picture whose height leaves one
      // over, a picture one row high) is complete as it comes: nothing is
      // held, however wide the picture.
      const unsigned row = static_cast<unsigned>(y_ % 8);
      if (!pageHeld()) {
        const auto pad = static_cast<std::uint8_t>(darkPad_ & 0xFE);
        for (std::size_t i = 0; i < count; ++i) *out++ = static_cast<std::uint8_t>(g[i] >> 7 | pad);
      } else {
        if (page_.size() != width_) page_.assign(width_, 0);
        std::uint8_t* page = page_.data() + x_;
        std::size_t i = 0;
#if defined(__SSE2__)
        // 16 columns at once: the row's bit where a level's top bit is set.
        const __m128i bit = _mm_set1_epi8(static_cast<char>(1u << row));
        for (; i + 16 <= count; i += 16) {
          const __m128i lit = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i)), _mm_setzero_si128());
          __m128i* const bytes = reinterpret_cast<__m128i*>(page + i);
          _mm_storeu_si128(bytes, _mm_or_si128(_mm_loadu_si128(bytes), _mm_and_si128(lit, bit)));
        }
#endif
        for (; i < count; ++i) page[i] = static_cast<std::uint8_t>(page[i] | (g[i] >> 7) << row);
      }
      break;
    }
    default:
      break;
  }
  return out;
}

void PixelPacker::pack(std::span<const std::uint8_t> pixels) {
  while (!pixels.empty()) {
    const std::size_t count = std::min(pixels.size() / 3, kChunkPixels);
    std::uint8_t* const start = out_.data() + used_;
    std::uint8_t* const end = grey_      ? packGreyRun(greysOf(pixels.data(), count, start), count, start)
                              : tables_ ? packColourRun<true>(pixels.data(), count, start)
                                        : packColourRun<false>(pixels.data(), count, start);
    pixels = pixels.subspan(3 * count);
    advance(static_cast<std::size_t>(end - start), count);
  }
}

void PixelPacker::packGreys(std::span<const std::uint8_t> greys) {
  while (!greys.empty()) {
    const std::size_t count = std::min(greys.size(), kChunkPixels);
    std::uint8_t* const start = out_.data() + used_;
    const std::uint8_t* g = greys.data();
    if (format_ == PixelFormat::Gray8) g = static_cast<const std::uint8_t*>(std::memcpy(start, g, count));
    std::uint8_t* const end = packGreyRun(g, count, start);
    greys = greys.subspan(count);
    advance(static_cast<std::size_t>(end - start), count);
  }
}

void PixelPacker::advance(std::size_t bytes, std::size_t pixels) {
  used_ += bytes;
  x_ += pixels;
  if (x_ == width_) rowDone();
  if (used_ >= kOutBytes) flush();
}

void PixelPacker::rowDone() {
  switch (format_) {
    case PixelFormat::Gray4:
      if (width_ % 2 && layout_ == PackLayout::Standard) out_[used_++] = static_cast<std::uint8_t>(partial_);
      break;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb:
      if (width_ % 8) out_[used_++] = static_cast<std::uint8_t>(partial_);
      break;
    case PixelFormat::MonoPages:
      if (pageHeld() && (y_ % 8 == 7 || y_ == height_ - 1)) {
        if (const auto pad = static_cast<std::uint8_t>(darkPad_ << (y_ % 8 + 1)); pad != 0)
          for (auto& byte : page_) byte |= pad;
        flush();
        sink_.putBytes(page_);
        std::fill(page_.begin(), page_.end(), std::uint8_t{0});
      }
      break;
    default:
      break;
  }
  partial_ = 0;
  x_ = 0;
  ++y_;
  if (y_ == height_) flush();
}

void packPicture(PixelSource& pixels, PixelFormat format, bool swapBytes, ByteSink& sink) {
  PixelPacker packer(format, pixels.Width(), pixels.Height(), swapBytes, sink);
  for (auto run = pixels.NextPixels(kChunkPixels); !run.empty(); run = pixels.NextPixels(kChunkPixels))
    packer.pack(run);
}

}  // namespace bmp565
