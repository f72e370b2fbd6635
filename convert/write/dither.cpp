#include "write/dither.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "write/vectorize.h"

namespace bmp565 {

namespace {

// The ordered dither's thresholds in 255ths of a level: (2i + 1) * 255 / 128
// for index i, 1 to 253, centred on the 127 that rounding adds, so that a
// flat area shows the two nearest levels in the proportion that keeps its
// brightness.
constexpr std::array<std::array<int, 8>, 8> kOrderedOffsets = [] {
  std::array<std::array<int, 8>, 8> offsets{};
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 8; ++x) offsets[y][x] = (2 * kBayer8[y][x] + 1) * 255 / 128;
  return offsets;
}();

inline int clampLevel(int value) { return std::clamp(value, 0, 255); }

template <std::size_t kChannels>
inline int channelValue(const std::uint8_t* pixel, std::size_t c) {
  if constexpr (kChannels == 1) return greyLevel(pixel[2], pixel[1], pixel[0]);
  return pixel[c];
}

template <std::size_t kChannels>
inline void store(std::uint8_t* out, const int* shown) {
  if constexpr (kChannels == 1) {
    out[0] = out[1] = out[2] = static_cast<std::uint8_t>(shown[0]);
  } else {
    out[0] = static_cast<std::uint8_t>(shown[0]);
    out[1] = static_cast<std::uint8_t>(shown[1]);
    out[2] = static_cast<std::uint8_t>(shown[2]);
  }
}

// 7 x 28087 = 3 x 2^16 + 1: a 7 x error, times this modulo 2^16, is the
// error again, and a sum of them the sum of the errors. The chain keeps 14
// x each error (the step to the next pixel's entry, in bytes), so the
// product is twice the error, halved exactly by a shift.
constexpr int kInverseOf7 = 28087;
inline std::int16_t errorOf(int steps) {
  return static_cast<std::int16_t>(static_cast<std::int16_t>(steps * kInverseOf7) >> 1);
}

// Before the chain: base[s] = 16 v + 8 + the sixteenths from above, for
// `slots` channel values; `above` (or nullptr) the steps of the row above,
// from the slot of the column left of the first. Their weighted sum, 14 x
// at most 9 x 255, fits 16 bits.
template <std::size_t kChannels>
[[gnu::always_inline]] inline void fsBasesOf(const std::uint8_t* __restrict values, const std::int16_t* __restrict above,
                                             std::size_t slots, std::int16_t* __restrict base) {
  if (above == nullptr) {
    for (std::size_t s = 0; s < slots; ++s) base[s] = static_cast<std::int16_t>(16 * values[s] + 8);
    return;
  }
  // Below column x: 3/16 of the error of x + 1, 5/16 of x's, 1/16 of x - 1's.
  for (std::size_t s = 0; s < slots; ++s)
    base[s] = static_cast<std::int16_t>(
        16 * values[s] + 8 +
        errorOf(static_cast<std::int16_t>(3 * above[s + 2 * kChannels] + 5 * above[s + kChannels] + above[s])));
}

// One channel's step along the chain: the entry for the pixel's sum, its
// base and the left neighbour's error, found as its base's entry moved by
// the step the neighbour left, so that only the load waits for the
// neighbour. `entry` is hidden from the compiler, which would otherwise
// add base and step first and put the add in the chain.
inline std::ptrdiff_t fsStep(const std::int16_t* table, std::int16_t base, std::ptrdiff_t step) {
  const char* entry = reinterpret_cast<const char*>(table + base);
#if defined(__GNUC__)
  asm("" : "+r"(entry));
#endif
  std::int16_t next;
  std::memcpy(&next, entry + step, sizeof next);
  return next;
}

// A step stored alone, not merged with its neighbours' by shifts and ors
// that cost more than the stores they save.
inline std::ptrdiff_t storeStep(std::int16_t& slot, std::ptrdiff_t step) {
  *static_cast<volatile std::int16_t*>(&slot) = static_cast<std::int16_t>(step);
  return step;
}

// The chain: each pixel's step from its left neighbour's and its base, for
// `pixels` pixels; `carry` the left neighbour's on entry, the last pixel's
// on return; `table` the first channel's table, the others kFsSums
// entries apart. Kept in named locals, with one index counting up to 0
// and the tables at constant distances, so that everything fits the
// registers (a spilled carry puts a store and a load in the chain).
template <std::size_t kChannels>
void fsChain(const std::int16_t* __restrict base, std::int16_t* __restrict steps, std::size_t pixels,
             const std::int16_t* table, std::ptrdiff_t* carry) {
  constexpr auto kSums = static_cast<std::ptrdiff_t>(ReducedPixels::kFsSums);
  const auto end = static_cast<std::ptrdiff_t>(pixels * kChannels);
  base += end;
  steps += end;
  std::ptrdiff_t c0 = carry[0], c1 = carry[1], c2 = carry[2];
  for (std::ptrdiff_t s = -end; s != 0; s += static_cast<std::ptrdiff_t>(kChannels)) {
    c0 = storeStep(steps[s], fsStep(table, base[s], c0));
    if constexpr (kChannels == 3) {
      c1 = storeStep(steps[s + 1], fsStep(table + kSums, base[s + 1], c1));
      c2 = storeStep(steps[s + 2], fsStep(table + 2 * kSums, base[s + 2], c2));
    }
  }
  carry[0] = c0, carry[1] = c1, carry[2] = c2;
}

// Two rows' chains in one loop, so that each runs while the other waits.
template <std::size_t kChannels>
void fsChainPair(const std::int16_t* __restrict base, std::int16_t* __restrict steps, std::ptrdiff_t* carry,
                 const std::int16_t* __restrict base2, std::int16_t* __restrict steps2, std::ptrdiff_t* carry2,
                 std::size_t pixels, const std::int16_t* table) {
  constexpr auto kSums = static_cast<std::ptrdiff_t>(ReducedPixels::kFsSums);
  const auto end = static_cast<std::ptrdiff_t>(pixels * kChannels);
  base += end;
  steps += end;
  base2 += end;
  steps2 += end;
  std::ptrdiff_t c0 = carry[0], c1 = carry[1], c2 = carry[2];
  std::ptrdiff_t d0 = carry2[0], d1 = carry2[1], d2 = carry2[2];
  for (std::ptrdiff_t s = -end; s != 0; s += static_cast<std::ptrdiff_t>(kChannels)) {
    c0 = storeStep(steps[s], fsStep(table, base[s], c0));
    d0 = storeStep(steps2[s], fsStep(table, base2[s], d0));
    if constexpr (kChannels == 3) {
      c1 = storeStep(steps[s + 1], fsStep(table + kSums, base[s + 1], c1));
      d1 = storeStep(steps2[s + 1], fsStep(table + kSums, base2[s + 1], d1));
      c2 = storeStep(steps[s + 2], fsStep(table + 2 * kSums, base[s + 2], c2));
      d2 = storeStep(steps2[s + 2], fsStep(table + 2 * kSums, base2[s + 2], d2));
    }
  }
  carry[0] = c0, carry[1] = c1, carry[2] = c2;
  carry2[0] = d0, carry2[1] = d1, carry2[2] = d2;
}

// After the chain: the level shown for each slot, the level the pixel had
// (its base and its left neighbour's error, from the step in the slot
// kChannels before) clamped, less its error.
template <std::size_t kChannels>
[[gnu::always_inline]] inline void fsShownOf(const std::int16_t* __restrict base, const std::int16_t* __restrict carries,
                                             std::size_t slots, int flip, std::uint8_t* __restrict out) {
  // In 16 bits, which the sums fit, so that a vector holds more of them.
  const auto flip16 = static_cast<std::int16_t>(flip);
  // The left neighbours' steps; indexed from here, as s - kChannels would
  // wrap around for s = 0.
  const std::int16_t* const left = carries - kChannels;
  for (std::size_t s = 0; s < slots; ++s) {
    const auto sum = static_cast<std::int16_t>(base[s] + (left[s] >> 1));
    const auto had = std::clamp(static_cast<std::int16_t>(sum >> 4), std::int16_t{0}, std::int16_t{255});
    const auto shown = static_cast<std::uint8_t>(static_cast<std::int16_t>(had - errorOf(carries[s])) ^ flip16);
    out[s] = shown;
  }
}

// The passes before and after the chain in the widest vectors the
// processor has: with SSE2 alone they took a fifth of the time.
template <std::size_t kChannels>
[[BMP565_VECTORIZE]] void fsBasesPlain(const std::uint8_t* values, const std::int16_t* above, std::size_t slots,
                                       std::int16_t* base) {
  fsBasesOf<kChannels>(values, above, slots, base);
}
template <std::size_t kChannels>
[[BMP565_VECTORIZE]] void fsShownPlain(const std::int16_t* base, const std::int16_t* carries, std::size_t slots, int flip,
                                       std::uint8_t* out) {
  fsShownOf<kChannels>(base, carries, slots, flip, out);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <std::size_t kChannels>
[[gnu::target("avx2"), BMP565_VECTORIZE]] void fsBasesAvx2(const std::uint8_t* values, const std::int16_t* above,
                                                          std::size_t slots, std::int16_t* base) {
  fsBasesOf<kChannels>(values, above, slots, base);
}
template <std::size_t kChannels>
[[gnu::target("avx2"), BMP565_VECTORIZE]] void fsShownAvx2(const std::int16_t* base, const std::int16_t* carries,
                                                          std::size_t slots, int flip, std::uint8_t* out) {
  fsShownOf<kChannels>(base, carries, slots, flip, out);
}
template <std::size_t kChannels>
[[gnu::target("avx512bw"), BMP565_VECTORIZE]] void fsBasesAvx512(const std::uint8_t* values, const std::int16_t* above,
                                                                std::size_t slots, std::int16_t* base) {
  fsBasesOf<kChannels>(values, above, slots, base);
}
template <std::size_t kChannels>
[[gnu::target("avx512bw"), BMP565_VECTORIZE]] void fsShownAvx512(const std::int16_t* base, const std::int16_t* carries,
                                                                std::size_t slots, int flip, std::uint8_t* out) {
  fsShownOf<kChannels>(base, carries, slots, flip, out);
}

enum class FsVectors { Plain, Avx2, Avx512 };

FsVectors fsVectors() {
  return cpuHasAvx512bw() ? FsVectors::Avx512 : cpuHasAvx2() ? FsVectors::Avx2 : FsVectors::Plain;
}
#endif

template <std::size_t kChannels>
void fsBases(const std::uint8_t* values, const std::int16_t* above, std::size_t slots, std::int16_t* base) {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (fsVectors()) {
    case FsVectors::Avx512:
      return fsBasesAvx512<kChannels>(values, above, slots, base);
    case FsVectors::Avx2:
      return fsBasesAvx2<kChannels>(values, above, slots, base);
    case FsVectors::Plain:
      break;
  }
#endif
  fsBasesPlain<kChannels>(values, above, slots, base);
}
template <std::size_t kChannels>
void fsShown(const std::int16_t* base, const std::int16_t* carries, std::size_t slots, int flip, std::uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (fsVectors()) {
    case FsVectors::Avx512:
      return fsShownAvx512<kChannels>(base, carries, slots, flip, out);
    case FsVectors::Avx2:
      return fsShownAvx2<kChannels>(base, carries, slots, flip, out);
    case FsVectors::Plain:
      break;
  }
#endif
  fsShownPlain<kChannels>(base, carries, slots, flip, out);
}

// A grey format's pixels from their levels: each in all three bytes.
// Stored 4 bytes at a time, the fourth overwritten by the next pixel's.
void spreadGreys(const std::uint8_t* __restrict greys, std::size_t count, std::uint8_t* __restrict out) {
  if (count == 0) return;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const std::uint32_t pixel = greys[i] * 0x010101u;
    std::memcpy(out + 3 * i, &pixel, sizeof pixel);
  }
  out[3 * count - 3] = out[3 * count - 2] = out[3 * count - 1] = greys[count - 1];
}

}  // namespace

std::optional<Dither> ditherNamed(std::string_view name) {
  if (name == "none") return Dither::None;
  if (name == "ordered") return Dither::Ordered;
  if (name == "fs") return Dither::FloydSteinberg;
  return std::nullopt;
}

ReducedPixels::ReducedPixels(PixelSource& inner, const Reduction& reduction)
    : inner_(inner), reduction_(reduction), shown_(levelTables(reduction)) {
  const FormatInfo& info = formatInfo(reduction.format);
  grey_ = info.grey;
  mono_ = info.bits[0] == 1;
  // Pixels come blue, green, red.
  const int bits[3] = {grey_ ? info.bits[0] : info.bits[2], info.bits[1], info.bits[0]};
  Reduction nearest = reduction;
  nearest.round = true;
  nearest.invert = false;
  nearest_ = levelTables(nearest);
  for (std::size_t c = 0; c < 3; ++c) {
    max_[c] = (1 << bits[c]) - 1;
    for (unsigned v = 0; v <= static_cast<unsigned>(max_[c]) && bits[c] > 0; ++v) widened_[c][v] = widenLevel(v, bits[c]);
  }
  flip_ = mono_ && reduction.invert ? 255 : 0;
  if (reduction.dither != Dither::FloydSteinberg) return;
  if (reduction.alpha != AlphaLayout::None && reduction.alpha != AlphaLayout::AlphaOnly) {
    masked_ = true;
    const auto width = static_cast<std::size_t>(inner.Width());
    const std::size_t channels = grey_ ? 1 : 3;
    maskedPixels_.resize(3 * width);
    maskedAlpha_.resize(width);
    maskedErrors_[0].assign((width + 2) * channels, 0);
    maskedErrors_[1].assign((width + 2) * channels, 0);
    maskedAt_ = width;
    // For every level a pixel's sixteenths can come to, -256 to 511: the
    // level shown and the error, clamped first, so that the chain from one
    // pixel to the next is a shift, a load and a multiply.
    maskedTables_.resize(3 * 2 * kFsLevels);
    for (std::size_t c = 0; c < 3; ++c)
      for (int wanted = -kFsOffset; wanted < kFsLevels - kFsOffset; ++wanted) {
        const int had = clampLevel(wanted);
        const int level = nearest_[c][static_cast<std::size_t>(had)];
        std::int16_t* entry = &maskedTables_[(c * kFsLevels + static_cast<std::size_t>(wanted + kFsOffset)) * 2];
        entry[0] = static_cast<std::int16_t>(level);
        entry[1] = static_cast<std::int16_t>(had - level);
      }
    return;
  }
  const auto width = static_cast<std::size_t>(inner.Width());
  const std::size_t channels = grey_ ? 1 : 3;
  const char* path = std::getenv("BMP565_FS_PATH");
  if (inner.Height() > 1 && (path == nullptr || std::string_view(path) != "pairs"))
    bands_ = FsBands::make(width, channels, bits, nearest_);
  if (bands_) {
    // One row handed out at a time, taken from the band as it is reached.
    rows_.resize(3 * width);
    if (grey_) greys_.resize(width);
    return;
  }
  // Floyd-Steinberg's step for every sum of sixteenths a pixel can have,
  // error included, before its level is clamped: the sixteenths that reach
  // a pixel come to at most 16 x 255 either way, so it wants -255 to 510.
  // Mono formats show their level inverted with --invert; the error is
  // measured before.
  fsSteps_.resize(3 * kFsSums);
  for (std::size_t c = 0; c < 3; ++c) {
    for (int wanted = -kFsOffset; wanted < kFsLevels - kFsOffset; ++wanted) {
      const int clamped = clampLevel(wanted);
      const auto step = static_cast<std::int16_t>(14 * (clamped - nearest_[c][static_cast<std::size_t>(clamped)]));
      std::fill_n(fsSteps_.begin() + static_cast<std::ptrdiff_t>(c * kFsSums) + 16 * (wanted + kFsOffset), 16, step);
    }
  }
  if (inner.Height() > 1) {
    rows_.resize(2 * 3 * width);
    if (grey_) greys_.resize(2 * width);
    bases_.resize(2 * channels * width);
    carries_[0].assign((width + 2) * channels, 0);
    carries_[1].assign((width + 2) * channels, 0);
  }
}

template <std::size_t kChannels>
void ReducedPixels::plain(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
    int shown[3];
    for (std::size_t c = 0; c < kChannels; ++c) shown[c] = shown_[c][static_cast<std::size_t>(channelValue<kChannels>(in, c))];
    store<kChannels>(out, shown);
  }
}

template <std::size_t kChannels>
void ReducedPixels::ordered(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
  const auto& offsets = kOrderedOffsets[static_cast<std::size_t>(y_ & 7)];
  const int shift = 128 - reduction_.threshold;
  const int flip = mono_ && reduction_.invert ? 255 : 0;
  for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
    const int offset = offsets[(x_ + i) & 7];
    int shown[3];
    for (std::size_t c = 0; c < kChannels; ++c) {
      const int value = channelValue<kChannels>(in, c);
      if (mono_) {
        // Lit where value + offset - 127 >= threshold: the threshold is the
        // grey the pattern is centred on.
        shown[c] = ((clampLevel(value + shift) + offset) / 255 * 255) ^ flip;
      } else {
        shown[c] = widened_[c][static_cast<std::size_t>((value * max_[c] + offset) / 255)];
      }
    }
    store<kChannels>(out, shown);
  }
}

template <std::size_t kChannels>
void ReducedPixels::floydSteinbergRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  const std::uint8_t* values = in;
  if constexpr (kChannels == 1) {
    if (greys_.size() < count) greys_.resize(count);
    greyLevels(in, count, greys_.data());
    values = greys_.data();
  }
  const std::size_t slots = count * kChannels;
  if (bases_.size() < slots) bases_.resize(slots);
  // The carries of the pixel before the run first.
  runCarries_.resize(slots + kChannels);
  for (std::size_t c = 0; c < kChannels; ++c) runCarries_[c] = static_cast<std::int16_t>(carry_[c]);
  fsBases<kChannels>(values, nullptr, slots, bases_.data());
  fsChain<kChannels>(bases_.data(), runCarries_.data() + kChannels, count, fsSteps_.data() + 16 * kFsOffset, carry_);
  if constexpr (kChannels == 1) {
    fsShown<1>(bases_.data(), runCarries_.data() + 1, count, flip_, greys_.data());
    spreadGreys(greys_.data(), count, out);
  } else {
    fsShown<3>(bases_.data(), runCarries_.data() + 3, slots, flip_, out);
  }
}

template <std::size_t kChannels>
bool ReducedPixels::readBases(std::size_t row, std::size_t first, std::size_t count, const std::int16_t* above) {
  const auto width = static_cast<std::size_t>(inner_.Width());
  std::int16_t* const base = bases_.data() + row * width * kChannels;
  for (std::size_t x = first; x < first + count;) {
    const auto run = inner_.NextPixels(first + count - x);
    if (run.empty()) return false;
    const std::size_t pixels = run.size() / 3;
    const std::uint8_t* values = run.data();
    if constexpr (kChannels == 1) {
      std::uint8_t* const greys = greys_.data() + row * width + x;
      greyLevels(values, pixels, greys);
      values = greys;
    }
    fsBases<kChannels>(values, above ? above + x * kChannels : nullptr, pixels * kChannels, base + x * kChannels);
    x += pixels;
  }
  return true;
}

// The upper row's chain runs alone over its first kFsLag + 1 columns; then
// the two rows take kFsLag columns at a time each, the lower row's pixels
// read and their bases found, before each chunk, from the upper row's
// steps, which are all there up to the column right of the chunk's last;
// the lower row ends alone.
template <std::size_t kChannels>
bool ReducedPixels::floydSteinbergRows(int rows, bool spread) {
  const auto width = static_cast<std::size_t>(inner_.Width());
  const std::size_t slots = width * kChannels;
  const std::int16_t* const table = fsSteps_.data() + 16 * kFsOffset;
  std::int16_t* const base[2] = {bases_.data(), bases_.data() + slots};
  // The upper row's steps replace those of the row above once its bases
  // are found.
  std::int16_t* const upper = carries_[lower_].data();
  std::int16_t* const lower = carries_[1 - lower_].data();
  if (!readBases<kChannels>(0, 0, width, fromAbove_ ? upper : nullptr)) return false;
  std::ptrdiff_t carry[3] = {}, carry2[3] = {};
  std::size_t top = std::min(width, kFsLag + 1);
  fsChain<kChannels>(base[0], upper + kChannels, top, table, carry);
  if (rows == 2) {
    std::size_t bottom = 0;
    while (top < width) {
      const std::size_t chunk = std::min(kFsLag, width - top);
      const std::size_t at = bottom * kChannels;
      if (!readBases<kChannels>(1, bottom, chunk, upper)) return false;
      fsChainPair<kChannels>(base[0] + top * kChannels, upper + kChannels + top * kChannels, carry, base[1] + at,
                             lower + kChannels + at, carry2, chunk, table);
      top += chunk;
      bottom += chunk;
    }
    const std::size_t at = bottom * kChannels;
    if (!readBases<kChannels>(1, bottom, width - bottom, upper)) return false;
    fsChain<kChannels>(base[1] + at, lower + kChannels + at, width - bottom, table, carry2);
  } else {
    fsChain<kChannels>(base[0] + top * kChannels, upper + kChannels + top * kChannels, width - top, table, carry);
  }
  for (int r = 0; r < rows; ++r) {
    const std::int16_t* carries = (r == 0 ? upper : lower) + kChannels;
    std::uint8_t* const out = rows_.data() + static_cast<std::size_t>(r) * 3 * width;
    if constexpr (kChannels == 1) {
      std::uint8_t* const greys = greys_.data() + static_cast<std::size_t>(r) * width;
      fsShown<1>(base[r], carries, width, flip_, greys);
      if (spread) spreadGreys(greys, width, out);
    } else {
      fsShown<3>(base[r], carries, slots, flip_, out);
    }
  }
  if (rows == 2) lower_ = 1 - lower_;
  fromAbove_ = true;
  return true;
}

int ReducedPixels::floydSteinbergBand(int rows) {
  const auto width = static_cast<std::size_t>(inner_.Width());
  for (int r = 0; r < rows; ++r) {
    for (std::size_t x = 0; x < width;) {
      const auto run = inner_.NextPixels(width - x);
      if (run.empty()) {
        // The rows before are as they would have been: no row takes
        // anything from those below it.
        ended_ = true;
        rows = r;
        break;
      }
      const std::size_t pixels = run.size() / 3;
      const std::uint8_t* levels = run.data();
      if (grey_) {
        greyLevels(run.data(), pixels, greys_.data());
        levels = greys_.data();
      }
      bands_->putLevels(static_cast<std::size_t>(r), x, levels, pixels);
      x += pixels;
    }
  }
  if (rows > 0) bands_->reduce();
  return rows;
}

std::span<const std::uint8_t> ReducedPixels::nextHeld(std::size_t maxPixels, bool greys) {
  const std::size_t pixelBytes = greys ? 1 : 3;
  const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(inner_.Width());
  if (handedBytes_ == heldBytes_) {
    int rows = 0;
    if (bands_) {
      if (!ended_) rows = floydSteinbergBand(std::min(static_cast<int>(FsBands::kRows), inner_.Height() - y_));
    } else {
      rows = std::min(2, inner_.Height() - y_);
      if (rows > 0 && !(grey_ ? floydSteinbergRows<1>(rows, !greys) : floydSteinbergRows<3>(rows, true))) rows = 0;
    }
    if (rows <= 0) return {};
    y_ += rows;
    heldBytes_ = static_cast<std::size_t>(rows) * rowBytes;
    handedBytes_ = 0;
  }
  const std::size_t size = std::min(pixelBytes * maxPixels, rowBytes - handedBytes_ % rowBytes);
  const std::uint8_t* held = (greys ? greys_.data() : rows_.data()) + handedBytes_;
  if (bands_) {
    // The band holds the levels shown; its rows are laid out as pixels or
    // grey levels as they are reached.
    const std::size_t row = handedBytes_ / rowBytes, at = handedBytes_ % rowBytes;
    if (at == 0) {
      if (!grey_) {
        bands_->shownRow(row, 0, rows_.data());
      } else {
        bands_->shownRow(row, static_cast<std::uint8_t>(flip_), greys_.data());
        if (!greys) spreadGreys(greys_.data(), static_cast<std::size_t>(inner_.Width()), rows_.data());
      }
    }
    held = (greys ? greys_.data() : rows_.data()) + at;
  }
  const std::span<const std::uint8_t> run(held, size);
  handedBytes_ += size;
  return run;
}

std::span<const std::uint8_t> ReducedPixels::NextGreys(std::size_t maxPixels) { return nextHeld(maxPixels, true); }

template <std::size_t kChannels>
void ReducedPixels::maskedRow() {
  const std::size_t width = maskedAlpha_.size();
  const int hidden = hiddenBelow(reduction_.alpha);
  // Column x's sixteenths from the row above in slot x + 1; this row's for
  // the next, each written once: column x - 1's, when pixel x has its
  // error (1/16 of x - 2's, 5/16 of x - 1's, 3/16 of x's).
  const std::int32_t* const from = maskedErrors_[0].data() + kChannels;
  std::int32_t* const to = maskedErrors_[1].data();
  std::int32_t right[3] = {}, last[3] = {}, before[3] = {};
  const std::int16_t* const tables = maskedTables_.data();
  int hiddenShown[3];
  for (std::size_t c = 0; c < kChannels; ++c) hiddenShown[c] = shown_[c][0];
  std::uint8_t* pixel = maskedPixels_.data();
  for (std::size_t x = 0; x < width; ++x, pixel += 3) {
    const bool visible = maskedAlpha_[x] >= hidden;
    int shown[3];
    for (std::size_t c = 0; c < kChannels; ++c) {
      const std::int32_t sum = 16 * channelValue<kChannels>(pixel, c) + 8 + from[x * kChannels + c] + right[c];
      const std::int16_t* entry =
          tables + (c * kFsLevels + static_cast<std::size_t>((sum >> 4) + kFsOffset)) * 2;
      const int error = visible ? entry[1] : 0;
      shown[c] = visible ? entry[0] ^ flip_ : hiddenShown[c];
      right[c] = 7 * error;
      to[x * kChannels + c] = before[c] + 5 * last[c] + 3 * error;
      before[c] = last[c];
      last[c] = error;
    }
    store<kChannels>(pixel, shown);
  }
  // The last column's, and none past the edge.
  for (std::size_t c = 0; c < kChannels; ++c) to[width * kChannels + c] = before[c] + 5 * last[c];
  std::swap(maskedErrors_[0], maskedErrors_[1]);
}

std::span<const std::uint8_t> ReducedPixels::nextMasked(std::size_t maxPixels) {
  const std::size_t width = maskedAlpha_.size();
  lastAlpha_ = {};
  if (maskedAt_ == width) {
    // The next row whole, with its alpha.
    std::size_t got = 0;
    while (got < width) {
      const auto run = inner_.NextPixels(width - got);
      if (run.empty()) return {};
      const std::size_t count = run.size() / 3;
      std::copy(run.begin(), run.end(), maskedPixels_.begin() + static_cast<std::ptrdiff_t>(3 * got));
      const auto alpha = inner_.LastAlpha();
      if (alpha.size() == count) std::copy(alpha.begin(), alpha.end(), maskedAlpha_.begin() + static_cast<std::ptrdiff_t>(got));
      else std::fill_n(maskedAlpha_.begin() + static_cast<std::ptrdiff_t>(got), count, std::uint8_t{255});
      got += count;
    }
    grey_ ? maskedRow<1>() : maskedRow<3>();
    maskedAt_ = 0;
  }
  const std::size_t count = std::min(maxPixels, width - maskedAt_);
  const std::span<const std::uint8_t> run(maskedPixels_.data() + 3 * maskedAt_, 3 * count);
  lastAlpha_ = {maskedAlpha_.data() + maskedAt_, count};
  maskedAt_ += count;
  return run;
}

std::span<const std::uint8_t> ReducedPixels::NextPixels(std::size_t maxPixels) {
  if (masked_) return nextMasked(maxPixels);
  if (!rows_.empty()) return nextHeld(maxPixels, false);  // Floyd-Steinberg over rows
  const auto run = inner_.NextPixels(maxPixels);
  if (run.empty()) return run;
  if (out_.size() < run.size()) out_.resize(run.size());
  const std::size_t count = run.size() / 3;
  const std::uint8_t* in = run.data();
  std::uint8_t* out = out_.data();
  switch (reduction_.dither) {
    case Dither::None:
      grey_ ? plain<1>(in, out, count) : plain<3>(in, out, count);
      break;
    case Dither::Ordered:
      grey_ ? ordered<1>(in, out, count) : ordered<3>(in, out, count);
      break;
    case Dither::FloydSteinberg:
      grey_ ? floydSteinbergRun<1>(in, out, count) : floydSteinbergRun<3>(in, out, count);
      break;
  }
  x_ += count;
  if (x_ == static_cast<std::size_t>(inner_.Width())) {
    x_ = 0;
    ++y_;
    std::fill(std::begin(carry_), std::end(carry_), 0);
  }
  return {out_.data(), run.size()};
}

namespace {

// Whether the packer takes the picture through ReducedPixels: dithering
// needs a pixel's neighbours, which the packer's tables do not see.
bool dithered(const Reduction& reduction) {
  return reduction.dither != Dither::None && reductionChangesPixels(reduction);
}

constexpr std::size_t kPackRunPixels = 4096;

}  // namespace

void packPicture(PixelSource& pixels, const Reduction& reduction, bool swapBytes, ByteSink& sink) {
  if (!dithered(reduction)) {
    PixelPacker packer(reduction.format, pixels.Width(), pixels.Height(), swapBytes, sink, &reduction);
    for (auto run = pixels.NextPixels(kPackRunPixels); !run.empty(); run = pixels.NextPixels(kPackRunPixels))
      packer.pack(run);
    return;
  }
  ReducedPixels reduced(pixels, reduction);
  PixelPacker packer(reduction.format, pixels.Width(), pixels.Height(), swapBytes, sink, &reduction, true);
  if (reduced.handsOutGreys()) {
    for (auto run = reduced.NextGreys(kPackRunPixels); !run.empty(); run = reduced.NextGreys(kPackRunPixels))
      packer.packGreys(run);
    return;
  }
  for (auto run = reduced.NextPixels(kPackRunPixels); !run.empty(); run = reduced.NextPixels(kPackRunPixels))
    packer.pack(run);
}

PackedBytes::PackedBytes(PixelSource& pixels, const Reduction& reduction, bool swapBytes, AlphaOutput* alpha,
                         std::size_t unit)
    : pixels_(&pixels),
      packer_(reduction.format, pixels.Width(), pixels.Height(), swapBytes,
              alpha ? alpha->colourSink(*this, unit) : static_cast<ByteSink&>(*this), &reduction, dithered(reduction)) {
  if (dithered(reduction)) {
    pixels_ = &reduced_.emplace(pixels, reduction);
    greys_ = reduced_->handsOutGreys();
  }
}

std::span<const std::uint8_t> PackedBytes::next() {
  // A few hundred pixels at a time: a reader that stops at the first
  // difference has packed little past it.
  constexpr std::size_t kRunPixels = 512;
  bytes_.clear();
  while (bytes_.empty()) {
    const auto run = greys_ ? reduced_->NextGreys(kRunPixels) : pixels_->NextPixels(kRunPixels);
    if (run.empty()) break;
    greys_ ? packer_.packGreys(run) : packer_.pack(run);
    packer_.flush();
  }
  return bytes_;
}

void PackedBytes::putBytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

}  // namespace bmp565
