#include "testkit/machine/emulated_pic.h"

#include "serial/uart_registers.h"

namespace horavel {

namespace {

std::uint8_t Bit(int line) { return static_cast<std::uint8_t>(1u << line); }

}  // namespace

std::uint8_t EmulatedPic::Read(std::uint16_t port) const {
  if (port == pic::kMaskPort) return mask_;
  return readInService_ ? inService_ : requests_;
}

void EmulatedPic::Write(std::uint16_t port, std::uint8_t value) {
  if (port == pic::kMaskPort) {
    mask_ = value;
    return;
  }
  if (value & 0x10) return;  // initialisation is the BIOS's business, done before any program runs
  if (value & 0x08) {
    // Which register a read of the command port gives.
    if (value & 0x02) readInService_ = (value & 0x01) != 0;
    return;
  }
  switch (value >> 5) {
    case 1:  // end of interrupt: the highest line in service
      for (int line = 0; line < 8; ++line) {
        if (inService_ & Bit(line)) {
          inService_ = static_cast<std::uint8_t>(inService_ & ~Bit(line));
          break;
        }
      }
      return;
    case 3:  // end of interrupt for the line named
      inService_ = static_cast<std::uint8_t>(inService_ & ~Bit(value & 7));
      return;
    default:
      return;  // priority rotation is not used on the PC
  }
}

void EmulatedPic::SetLine(int line, bool high) {
  if (high && !(lines_ & Bit(line))) requests_ |= Bit(line);
  lines_ = static_cast<std::uint8_t>(high ? (lines_ | Bit(line)) : (lines_ & ~Bit(line)));
}

std::optional<int> EmulatedPic::Due() const {
  std::uint8_t wanted = static_cast<std::uint8_t>(requests_ & ~mask_);
  for (int line = 0; line < 8; ++line) {
    if (inService_ & Bit(line)) return std::nullopt;
    if (wanted & Bit(line)) return line;
  }
  return std::nullopt;
}

std::optional<EmulatedPic::Taken> EmulatedPic::Acknowledge() {
  std::optional<int> line = Due();
  if (!line) return std::nullopt;
  requests_ = static_cast<std::uint8_t>(requests_ & ~Bit(*line));
  if (!(lines_ & Bit(*line))) return Taken{static_cast<std::uint8_t>(pic::kVectorBase + 7), true};
  inService_ |= Bit(*line);
  return Taken{static_cast<std::uint8_t>(pic::kVectorBase + *line), false};
}

}  // namespace horavel
