// An emulated 8259 interrupt controller, the PC's first one, as the BIOS
// sets it up: edge-triggered, fixed priorities (line 0 first), lines 0 to 7
// on vectors 0x08 to 0x0F. A rising line is remembered as a request until
// the processor takes it; a taken line stays in service, holding back
// itself and every lower line, until an end-of-interrupt command. A line
// that stays high raises no second request, and one that drops before the
// processor takes it leaves a spurious interrupt on line 7.
#pragma once

#include <cstdint>
#include <optional>

namespace horavel {

class EmulatedPic {
 public:
  std::uint8_t Read(std::uint16_t port) const;
  void Write(std::uint16_t port, std::uint8_t value);
  void SetLine(int line, bool high);

  struct Taken {
    std::uint8_t vector;
    bool spurious;  // nothing is put in service: no end-of-interrupt is due
  };
  // The processor takes the request that is due, if any.
  std::optional<Taken> Acknowledge();
  bool RequestDue() const { return Due().has_value(); }

  std::uint8_t Mask() const { return mask_; }
  std::uint8_t Requests() const { return requests_; }
  std::uint8_t InService() const { return inService_; }

 private:
  std::optional<int> Due() const;

  std::uint8_t mask_ = 0xB8;  // as a BIOS leaves it: timer, keyboard, cascade and floppy on
  std::uint8_t requests_ = 0;
  std::uint8_t inService_ = 0;
  std::uint8_t lines_ = 0;
  bool readInService_ = false;
};

}  // namespace horavel
