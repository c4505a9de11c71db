#include "testkit/machine/line_frame.h"

#include "serial/uart_registers.h"

namespace horavel {

using namespace uart;

LineFrame::LineFrame(std::uint8_t lineControl, std::uint16_t divisorLatch)
    : format(static_cast<std::uint8_t>(lineControl & 0x3F)), divisor(divisorLatch == 0 ? 65536u : divisorLatch) {
  if ((format & kParityOn) == 0) format &= kWordLength | kTwoStopBits;
}

LineFrame LineFrame::AtSpeed(std::int32_t bitsPerSecond, std::uint8_t format) {
  return LineFrame(format, static_cast<std::uint16_t>(kBaseRate / bitsPerSecond));
}

namespace {

// One bit lasts divisor / 115200 s, which is 10 * divisor ticks.
LineTicks HalfBits(int count, std::uint32_t divisor) { return LineTicks{count} * 5 * divisor; }

}  // namespace

LineTicks LineFrame::UntilSampled() const {
  return HalfBits(2 * (1 + DataBits() + ((format & kParityOn) ? 1 : 0)) + 1, divisor);
}

LineTicks LineFrame::Length() const {
  int halfBits = 2 * (1 + DataBits() + ((format & kParityOn) ? 1 : 0));
  // The second stop bit is half a bit long with 5 data bits.
  if (format & kTwoStopBits) {
    halfBits += DataBits() == 5 ? 3 : 4;
  } else {
    halfBits += 2;
  }
  return HalfBits(halfBits, divisor);
}

}  // namespace horavel
