// A cursor over a byte span whose reads fail, rather than invent a value,
// when the bytes are not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bmp565 {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }

  bool skip(std::size_t count) {
    if (remaining() < count) return false;
    pos_ += count;
    return true;
  }

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }

  // Little-endian, as every BMP field is.
  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    const auto value = static_cast<std::uint16_t>(byteAt(0) | byteAt(1) << 8);
    pos_ += 2;
    return value;
  }

  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    const std::uint32_t value = byteAt(0) | byteAt(1) << 8 | byteAt(2) << 16 | byteAt(3) << 24;
    pos_ += 4;
    return value;
  }

  std::optional<std::int32_t> i32() {
    const auto value = u32();
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }

 private:
  std::uint32_t byteAt(std::size_t i) const { return static_cast<std::uint32_t>(bytes_[pos_ + i]); }

  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace bmp565
