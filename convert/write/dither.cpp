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

}  // namespace

std::optional<Dither> ditherNamed(std::string_view name) {
  if (name == "none") return Dither::None;
  if (name == "ordered") return Dither::Ordered;
  if (name == "fs") return Dither::FloydSteinberg;
  return std::nullopt;
}

bool reductionChangesPixels(const Reduction& reduction) {
  const FormatInfo& info = formatInfo(reduction.format);
  if (info.bits[0] == 1) return true;
  if (!reduction.round && reduction.dither == Dither::None) return false;
  const int channels = info.grey ? 1 : 3;
  return std::any_of(info.bits, info.bits + channels, [](int bits) { return bits < 8; });
}

ReducedPixels::ReducedPixels(PixelSource& inner, const Reduction& reduction)
    : inner_(inner), reduction_(reduction) {
  const FormatInfo& info = formatInfo(reduction.format);
  grey_ = info.grey;
  mono_ = info.bits[0] == 1;
  channels_ = grey_ ? 1 : 3;
  // Pixels come blue, green, red.
  bits_[0] = grey_ ? info.bits[0] : info.bits[2];
  bits_[1] = info.bits[1];
  bits_[2] = info.bits[0];
  for (int c = 0; c < channels_; ++c) {
    const int max = (1 << bits_[c]) - 1;
    for (int v = 0; v < 256; ++v) {
      int shown = 0;
      if (mono_) {
        shown = (v >= reduction.threshold) != reduction.invert ? 255 : 0;
      } else {
        const int level = reduction.round ? (v * max + 127) / 255 : v >> (8 - bits_[c]);
        shown = widenLevel(static_cast<unsigned>(level), bits_[c]);
      }
      table_[c][v] = static_cast<std::uint8_t>(shown);
    }
  }
  if (reduction.dither == Dither::FloydSteinberg && inner.Height() > 1)
    below_.assign((static_cast<std::size_t>(inner.Width()) + 2) * static_cast<std::size_t>(channels_), 0);
}

int ReducedPixels::quantize(int channel, int value, int threshold) const {
  if (mono_) return value >= threshold ? 255 : 0;
  const int max = (1 << bits_[channel]) - 1;
  return widenLevel(static_cast<unsigned>((value * max + 127) / 255), bits_[channel]);
}

template <Dither kMode, bool kGrey>
void ReducedPixels::reduce(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  const int threshold = reduction_.threshold;
  const bool invert = mono_ && reduction_.invert;
  const bool hasBelow = y_ + 1 < inner_.Height() && !below_.empty();
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
    const std::size_t x = x_ + i;
    std::uint8_t shown[3];
    for (std::size_t c = 0; c < channels; ++c) {
      const int value = kGrey ? greyLevel(in[2], in[1], in[0]) : in[c];
      const int ci = static_cast<int>(c);
      if constexpr (kMode == Dither::None) {
        shown[c] = table_[c][value];
        continue;
      } else if constexpr (kMode == Dither::Ordered) {
        const int offset = kOrderedOffsets[static_cast<std::size_t>(y_ & 7)][x & 7];
        int level = 0;
        if (mono_) {
          // Lit where value + offset - 127 >= threshold: the threshold is
          // the grey the pattern is centred on.
          level = (clampLevel(value + 128 - threshold) + offset) / 255 * 255;
        } else {
          const int max = (1 << bits_[c]) - 1;
          level = widenLevel(static_cast<unsigned>((value * max + offset) / 255), bits_[c]);
        }
        shown[c] = static_cast<std::uint8_t>(level);
      } else {
        const std::size_t slot = (x + 1) * channels + c;
        const int reaching = (below_.empty() ? 0 : below_[slot]) + carry_[c];
        const int wanted = clampLevel(value + ((reaching + 8) >> 4));
        const int level = quantize(ci, wanted, threshold);
        const int error = wanted - level;
        carry_[c] = 7 * error;
        if (hasBelow) {
          if (x > 0) below_[slot - channels] = static_cast<std::int16_t>(below_[slot - channels] + 3 * error);
          below_[slot] = static_cast<std::int16_t>(5 * error + pending_[c]);
          pending_[c] = error;
        }
        shown[c] = static_cast<std::uint8_t>(level);
      }
    }
    if constexpr (kMode != Dither::None) {
      if (invert) shown[0] = static_cast<std::uint8_t>(255 - shown[0]);
    }
    if (kGrey) {
      out[0] = out[1] = out[2] = shown[0];
    } else {
      out[0] = shown[0];
      out[1] = shown[1];
      out[2] = shown[2];
    }
  }
}

std::span<const std::uint8_t> ReducedPixels::NextPixels(std::size_t maxPixels) {
  const auto run = inner_.NextPixels(maxPixels);
  if (run.empty()) return run;
  out_.resize(run.size());
  const std::size_t count = run.size() / 3;
  switch (reduction_.dither) {
    case Dither::None:
      grey_ ? reduce<Dither::None, true>(run.data(), out_.data(), count)
            : reduce<Dither::None, false>(run.data(), out_.data(), count);
      break;
    case Dither::Ordered:
      grey_ ? reduce<Dither::Ordered, true>(run.data(), out_.data(), count)
            : reduce<Dither::Ordered, false>(run.data(), out_.data(), count);
      break;
    case Dither::FloydSteinberg:
      grey_ ? reduce<Dither::FloydSteinberg, true>(run.data(), out_.data(), count)
            : reduce<Dither::FloydSteinberg, false>(run.data(), out_.data(), count);
      break;
  }
  x_ += count;
  if (x_ == static_cast<std::size_t>(inner_.Width())) {
    x_ = 0;
    ++y_;
    std::fill(std::begin(carry_), std::end(carry_), 0);
    std::fill(std::begin(pending_), std::end(pending_), 0);
  }
  return out_;
}

}  // namespace bmp565
