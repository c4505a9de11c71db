// Integers in records are stored little-endian, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace horavel {

// Both bytes must lie inside the span, as indexing does not check. FE FF gives 0xFFFE, which the
// signed cast turns into -2.
inline std::int16_t GetInt16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

inline void PutInt16(std::span<std::uint8_t> b, std::size_t at, std::int16_t value) {
  auto u = static_cast<std::uint16_t>(value);
  b[at] = static_cast<std::uint8_t>(u & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int32_t GetInt32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would not fit after moving 24 bits.
  std::uint32_t u = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                    (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  return static_cast<std::int32_t>(u);
}

inline void PutInt32(std::span<std::uint8_t> b, std::size_t at, std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

}  // namespace horavel
