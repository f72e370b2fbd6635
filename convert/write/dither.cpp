#include "write/dither.h"

#include <algorithm>
#include <array>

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
  // Floyd-Steinberg's level and error for every level a pixel can want,
  // error included, before it is clamped: the sixteenths that reach a pixel
  // come to at most 16 x 255 either way, so it wants -255 to 510. Mono
  // formats show their level inverted with --invert; the error is measured
  // before.
  const int flip = mono_ && reduction.invert ? 255 : 0;
  for (std::size_t c = 0; c < 3; ++c) {
    for (int wanted = -kFsOffset; wanted < kFsLevels - kFsOffset; ++wanted) {
      const int clamped = clampLevel(wanted);
      const int level = nearest_[c][static_cast<std::size_t>(clamped)];
      fsSteps_[c * kFsLevels + static_cast<std::size_t>(wanted + kFsOffset)] = {
          static_cast<std::int16_t>(7 * (clamped - level)), static_cast<std::int16_t>(clamped - level),
          static_cast<std::uint8_t>(level ^ flip)};
    }
  }
  if (reduction.dither == Dither::FloydSteinberg && inner.Height() > 1) {
    below_.assign((static_cast<std::size_t>(inner.Width()) + 2) * (grey_ ? 1u : 3u), 0);
    errors_.assign(below_.size(), 0);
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

// The chain that limits the speed runs along the row through `carry`: a
// pixel's level needs its left neighbour's error. It is kept short (an add,
// a shift and one table load for 7 x the error) and alone in the first
// loop, which notes each pixel's error; the second spreads the errors over
// the row below for every column whose right neighbour is done, with no
// chain at all.
template <std::size_t kChannels, bool kFromAbove, bool kToBelow>
void ReducedPixels::floydSteinberg(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t count) {
  // Slot x + 1 is column x's; slot 0 stands for column -1.
  const std::size_t first = (x_ + 1) * kChannels;
  const std::int16_t* __restrict above = kFromAbove ? below_.data() + first : nullptr;
  std::int16_t* __restrict errors = kToBelow ? errors_.data() + first : nullptr;
  // In locals for the run, one named variable a channel: stores through
  // `out` could otherwise alias them, and an array of them is not always
  // kept in registers (a spilled carry puts a store and a load in the chain).
  // 64-bit, so that the sum indexes the table with no widening in the chain.
  std::ptrdiff_t carry0 = carry_[0], carry1 = carry_[1], carry2 = carry_[2];
  const FsStep* const steps = fsSteps_.data() + kFsOffset;
  // One channel's step: 16 v + what came from above, apart from the chain
  // of carries that runs along the row; v + floor((sum + 8) / 16) is then
  // one shift.
  const auto reduce = [&](std::size_t c, int value, std::size_t slot, std::ptrdiff_t& carry) {
    std::ptrdiff_t fromAbove = 16 * value + 8;
    if constexpr (kFromAbove) fromAbove += above[slot];
    const FsStep& step = steps[static_cast<std::ptrdiff_t>(c * kFsLevels) + ((fromAbove + carry) >> 4)];
    carry = step.carry;
    if constexpr (kToBelow) errors[slot] = step.error;
    return step.shown;
  };
  for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
    if constexpr (kChannels == 1) {
      out[0] = out[1] = out[2] = reduce(0, greyLevel(in[2], in[1], in[0]), i, carry0);
    } else {
      out[0] = reduce(0, in[0], 3 * i, carry0);
      out[1] = reduce(1, in[1], 3 * i + 1, carry1);
      out[2] = reduce(2, in[2], 3 * i + 2, carry2);
    }
  }
  const std::ptrdiff_t carries[3] = {carry0, carry1, carry2};
  for (std::size_t c = 0; c < kChannels; ++c) carry_[c] = static_cast<int>(carries[c]);
  if constexpr (kToBelow) {
    // Below column x: 3/16 of the error of x + 1, 5/16 of x's, 1/16 of
    // x - 1's; complete for the columns before this run's last, and for
    // the last too at the row's end (slot width + 1 holds no error).
    const std::size_t end = x_ + count;
    const std::size_t from = (x_ > 0 ? x_ : 1) * kChannels;  // slot of column x_ - 1
    const std::size_t to = (end == static_cast<std::size_t>(inner_.Width()) ? end + 1 : end) * kChannels;
    const std::int16_t* __restrict made = errors_.data();
    std::int16_t* __restrict below = below_.data();
    for (std::size_t s = from; s < to; ++s)
      below[s] = static_cast<std::int16_t>(3 * made[s + kChannels] + 5 * made[s] + made[s - kChannels]);
  }
}

template <std::size_t kChannels>
void ReducedPixels::floydSteinberg(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  const bool fromAbove = !below_.empty();
  const bool toBelow = fromAbove && y_ + 1 < inner_.Height();
  if (toBelow) {
    floydSteinberg<kChannels, true, true>(in, out, count);
  } else if (fromAbove) {
    floydSteinberg<kChannels, true, false>(in, out, count);
  } else {
    floydSteinberg<kChannels, false, false>(in, out, count);
  }
}

std::span<const std::uint8_t> ReducedPixels::NextPixels(std::size_t maxPixels) {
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
      grey_ ? floydSteinberg<1>(in, out, count) : floydSteinberg<3>(in, out, count);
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
  PixelPacker packer(reduction.format, pixels.Width(), pixels.Height(), swapBytes, sink, nullptr, true);
  for (auto run = reduced.NextPixels(kPackRunPixels); !run.empty(); run = reduced.NextPixels(kPackRunPixels))
    packer.pack(run);
}

PackedBytes::PackedBytes(PixelSource& pixels, const Reduction& reduction, bool swapBytes)
    : pixels_(&pixels),
      packer_(reduction.format, pixels.Width(), pixels.Height(), swapBytes, *this,
              dithered(reduction) ? nullptr : &reduction, dithered(reduction)) {
  if (dithered(reduction)) pixels_ = &reduced_.emplace(pixels, reduction);
}

std::span<const std::uint8_t> PackedBytes::next() {
  // A few hundred pixels at a time: a reader that stops at the first
  // difference has packed little past it.
  constexpr std::size_t kRunPixels = 512;
  bytes_.clear();
  while (bytes_.empty()) {
    const auto run = pixels_->NextPixels(kRunPixels);
    if (run.empty()) break;
    packer_.pack(run);
    packer_.flush();
  }
  return bytes_;
}

void PackedBytes::putBytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

}  // namespace bmp565
