// An emulated PC as far as the serial driver sees it: UARTs at chosen I/O
// addresses, the interrupt controller at 0x20 and 0x21, the processor's
// interrupt flag and the interrupt vectors. Nothing answers at other
// addresses: they read 0xFF, as an empty bus does.
//
// Time comes from a Clock. Whenever the program touches the machine, the
// machine first catches up with the clock, one event after the other (a
// byte sent, a byte received), and takes each interrupt at its own moment
// if the processor allows it then; an interrupt that comes while they are
// disabled is taken when they are enabled again. A handler runs with
// interrupts disabled and takes no time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "serial/port_io.h"
#include "testkit/machine/emulated_pic.h"
#include "testkit/machine/emulated_uart.h"
#include "testkit/machine/line_frame.h"

namespace horavel {

class EmulatedPc final : public PortIo {
 public:
  explicit EmulatedPc(Clock& clock) : clock_(clock) {}

  // A UART at `base` whose interrupt output goes to controller line
  // `irqLine`; its far end starts with `farEnd`.
  EmulatedUart& InstallUart(std::uint16_t base, int irqLine, UartChip chip = UartChip::k16450,
                            LineFrame farEnd = LineFrame::AtSpeed(9600));
  EmulatedPic& Pic() { return pic_; }

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  InterruptHandler* Vector(std::uint8_t number) override { return vectors_[number]; }
  void SetVector(std::uint8_t number, InterruptHandler* handler) override { vectors_[number] = handler; }
  // Lets the clock run on to the machine's next event (at least 1 ms).
  void Pause() override;

  // A PortIo that passes everything on to this machine, for a driver that
  // wants ports of its own; the machine must outlive it.
  std::unique_ptr<PortIo> Lend();

  // Brings the machine up to the clock's time.
  void CatchUp();
  // Pauses until `done` holds; false when `limitMs` of the clock pass first.
  bool RunUntil(const std::function<bool()>& done, std::int64_t limitMs);

  bool InterruptsEnabled() const { return interruptsEnabled_; }
  // Interrupts that found no handler on their vector (the BIOS's default
  // one ends them), and spurious ones from a line that dropped too soon.
  int UnhandledInterrupts() const { return unhandled_; }
  int SpuriousInterrupts() const { return spurious_; }

 private:
  struct Slot {
    std::uint16_t base;
    int irqLine;
    std::unique_ptr<EmulatedUart> uart;
  };
  Slot* UartAt(std::uint16_t port);
  LineTicks ClockTicks() const { return clock_.MonotonicMs() * kTicksPerMs; }
  std::optional<LineTicks> NextEvent() const;
  void UpdateLines();
  void TakeInterrupts();

  Clock& clock_;
  EmulatedPic pic_;
  std::vector<Slot> uarts_;
  std::array<InterruptHandler*, 256> vectors_{};
  bool interruptsEnabled_ = true;
  bool catchingUp_ = false;
  LineTicks now_ = 0;
  int unhandled_ = 0;
  int spurious_ = 0;
};

}  // namespace horavel
