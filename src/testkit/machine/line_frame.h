// How one byte travels over a serial line: the speed, as a UART divisor, and
// the framing bits of the UART's line-control register. A byte arrives whole
// only when both ends use the same frame.
#pragma once

#include <cstdint>

namespace horavel {

// Emulated time: 1,152,000 ticks a second, so that both a millisecond and
// half a bit at every divisor are whole numbers of ticks.
using LineTicks = std::int64_t;
inline constexpr LineTicks kTicksPerMs = 1152;

struct LineFrame {
  // `format` is bits 0 to 5 of the line-control value; a divisor of 0 is
  // taken as 65536, the slowest the UART's counter goes.
  LineFrame(std::uint8_t format, std::uint16_t divisor);
  static LineFrame AtSpeed(std::int32_t bitsPerSecond, std::uint8_t format = 0x03);

  int DataBits() const { return 5 + (format & 0x03); }
  std::uint8_t DataMask() const { return static_cast<std::uint8_t>((1u << DataBits()) - 1); }
  // Start bit, data bits, parity bit and stop bits.
  LineTicks Length() const;
  // From the start bit to the middle of the first stop bit, where a
  // receiver samples it and has the byte.
  LineTicks UntilSampled() const;
  bool operator==(const LineFrame&) const = default;

  std::uint8_t format;  // parity kind bits cleared when parity is off: they do not reach the wire
  std::uint32_t divisor;
};

}  // namespace horavel
