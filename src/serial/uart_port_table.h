// Where COM1 to COM4 sit on the PC: the UART's base address, the interrupt
// vector and the interrupt controller's line.
#pragma once

#include <cstdint>
#include <optional>

namespace horavel {

struct UartPort {
  std::uint16_t base;
  std::uint8_t vector;
  std::uint8_t irqLine;
  std::uint8_t MaskBit() const { return static_cast<std::uint8_t>(1u << irqLine); }
};

// Empty for a port number other than 1 to 4.
inline std::optional<UartPort> UartPortFor(int port) {
  static constexpr UartPort kPorts[] = {
      {0x3F8, 0x0C, 4},
      {0x2F8, 0x0B, 3},
      {0x3E8, 0x0C, 4},
      {0x2E8, 0x0B, 3},
  };
  if (port < 1 || port > 4) return std::nullopt;
  return kPorts[port - 1];
}

}  // namespace horavel
