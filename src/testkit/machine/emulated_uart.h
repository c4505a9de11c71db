// An emulated PC serial UART: an 8250/16450, or a 16550A whose FIFOs a
// program may switch on. Its serial side is a LineModel, the far end of the
// line; time is given by the machine it sits in, in LineTicks.
//
// What it does as the chips do: the divisor latch behind line-control bit 7;
// the interrupt identification with its priorities (line status, received
// data, transmitter empty, modem status), where reading the identification
// clears a transmitter-empty interrupt that it reports, as writing the
// transmit register does; a transmit holding register in front of the shift
// register; an overrun when a byte comes before the last one was read; the
// modem status with its change bits; loopback; and in FIFO mode 16-byte
// FIFOs, trigger levels, the receive timeout and the upper identification
// bits. A byte whose frame differs from the far end's arrives with a framing
// error, as a real line garbles it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/clock.h"
#include "testkit/machine/line_frame.h"
#include "testkit/machine/line_model.h"

namespace horavel {

enum class UartChip { k16450, k16550A };

class EmulatedUart {
 public:
  EmulatedUart(Clock& clock, UartChip chip, LineFrame farEnd);

  LineModel& Line() { return line_; }
  const LineModel& Line() const { return line_; }

  std::uint8_t Read(std::uint16_t offset, LineTicks now);
  void Write(std::uint16_t offset, std::uint8_t value, LineTicks now);
  // When the UART next changes by itself (a byte sent or received, a
  // receive timeout); empty when it is quiet.
  std::optional<LineTicks> NextEvent(LineTicks now) const;
  // Does what is due by `now`.
  void Run(LineTicks now);
  // The interrupt output as the PC wires it: only through OUT2, and not in
  // loopback, where the UART holds its modem outputs off.
  bool InterruptLine(LineTicks now) const;

  // While set, the line status shows the transmitter busy (bits 5 and 6
  // clear) whatever it holds: a UART whose status lags behind its
  // transmitter-empty interrupt.
  void ShowTransmitterBusy(bool busy) { showBusy_ = busy; }

  // The registers as they stand, read without a read's side effects.
  std::uint8_t InterruptEnable() const { return ier_; }
  std::uint8_t LineControl() const { return lcr_; }
  std::uint8_t ModemControl() const { return mcr_; }
  std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
  bool FifosOn() const { return fifos_; }
  // The output pins the far end sees.
  bool Dtr() const;
  bool Rts() const;

 private:
  struct Received {
    std::uint8_t byte;
    std::uint8_t errors;
  };
  bool Latched() const;
  LineFrame Frame() const { return LineFrame(lcr_, Divisor()); }
  std::uint8_t Identify(LineTicks now) const;
  std::optional<LineTicks> TimeoutAt() const;
  std::uint8_t LineStatus() const;
  std::uint8_t ModemInputs() const;
  void SampleModemLines();
  void Store(std::uint8_t byte, std::uint8_t errors, LineTicks at);
  void StartSending(LineTicks now);
  void FinishSending(LineTicks at);
  void WriteFifoControl(std::uint8_t value);

  UartChip chip_;
  LineModel line_;
  std::uint8_t ier_ = 0, mcr_ = 0, scratch_ = 0;
  std::uint8_t lcr_ = 0x03, dll_ = 12, dlm_ = 0;  // 9600 bit/s, 8 data bits, as a BIOS leaves it
  bool fifos_ = false;
  std::size_t trigger_ = 1;
  std::deque<Received> rx_;  // the receive buffer register, or the FIFO
  std::uint8_t lastByte_ = 0;
  std::uint8_t lineErrors_ = 0;  // overrun, parity, framing, break, until read
  LineTicks rxActivity_ = 0;     // the last byte received or read
  std::deque<std::uint8_t> tx_;  // the transmit holding register, or the FIFO
  std::optional<std::uint8_t> shifting_;
  LineTicks shiftEnd_ = 0;
  std::optional<LineFrame> shiftFrame_;
  bool transmitEmptyPending_ = false;
  bool showBusy_ = false;
  std::uint8_t modemInputs_ = 0;  // as last seen, for the change bits
  std::uint8_t modemChanges_ = 0;
};

}  // namespace horavel
