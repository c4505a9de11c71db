/*
 * Keeps UARTs, interrupt controller and processor flag in step with a clock. A port access first
 * brings the machine up to the clock's time, then touches the register, works out the interrupt
 * lines again and delivers what the processor accepts. Pausing moves the clock on to the next UART
 * event, so waiting code makes progress without real hardware.
 */
#include "testkit/machine/emulated_pc.h"

#include <algorithm>

#include "serial/uart_registers.h"

namespace horavel {

namespace {

class LentPorts final : public PortIo {
 public:
  explicit LentPorts(EmulatedPc& pc) : pc_(pc) {}
  std::uint8_t In(std::uint16_t port) override { return pc_.In(port); }
  void Out(std::uint16_t port, std::uint8_t value) override { pc_.Out(port, value); }
  void DisableInterrupts() override { pc_.DisableInterrupts(); }
  void EnableInterrupts() override { pc_.EnableInterrupts(); }
  InterruptHandler* Vector(std::uint8_t number) override { return pc_.Vector(number); }
  void SetVector(std::uint8_t number, InterruptHandler* handler) override { pc_.SetVector(number, handler); }
  void Pause() override { pc_.Pause(); }

 private:
  EmulatedPc& pc_;
};

}  // namespace

std::unique_ptr<PortIo> EmulatedPc::Lend() { return std::make_unique<LentPorts>(*this); }

EmulatedUart& EmulatedPc::InstallUart(std::uint16_t base, int irqLine, UartChip chip, LineFrame farEnd) {
  uarts_.push_back(Slot{base, irqLine, std::make_unique<EmulatedUart>(clock_, chip, farEnd)});
  // The UART lives behind its own pointer, so this reference stays valid when a later installation
  // makes the vector move its slots.
  return *uarts_.back().uart;
}

EmulatedPc::Slot* EmulatedPc::UartAt(std::uint16_t port) {
  for (Slot& slot : uarts_) {
    if (port >= slot.base && port < slot.base + uart::kRegisterCount) return &slot;
  }
  return nullptr;
}

std::uint8_t EmulatedPc::In(std::uint16_t port) {
  CatchUp();
  std::uint8_t value = 0xFF;
  if (Slot* slot = UartAt(port)) {
    value = slot->uart->Read(static_cast<std::uint16_t>(port - slot->base), now_);
  } else if (port == pic::kCommandPort || port == pic::kMaskPort) {
    value = pic_.Read(port);
  }
  // The read itself may have changed the UART's interrupt output, so the lines are set again
  // before anything is delivered.
  UpdateLines();
  TakeInterrupts();
  return value;
}

void EmulatedPc::Out(std::uint16_t port, std::uint8_t value) {
  CatchUp();
  if (Slot* slot = UartAt(port)) {
    slot->uart->Write(static_cast<std::uint16_t>(port - slot->base), value, now_);
  } else if (port == pic::kCommandPort || port == pic::kMaskPort) {
    pic_.Write(port, value);
  }
  UpdateLines();
  TakeInterrupts();
}

void EmulatedPc::DisableInterrupts() {
  // Catching up comes first, so that interrupts due before this moment are still taken while the
  // flag is set.
  CatchUp();
  interruptsEnabled_ = false;
}

void EmulatedPc::EnableInterrupts() {
  CatchUp();
  interruptsEnabled_ = true;
  TakeInterrupts();
}

void EmulatedPc::UpdateLines() {
  // The levels are gathered before any line is set; setting them UART by UART would let a quiet
  // one pull down a line its neighbour holds high.
  std::uint8_t high = 0;
  for (const Slot& slot : uarts_) {
    // Two UARTs may share a line; either one's output raises it.
    if (slot.uart->InterruptLine(now_)) high = static_cast<std::uint8_t>(high | (1u << slot.irqLine));
  }
  for (int line = 0; line < 8; ++line) pic_.SetLine(line, (high >> line) & 1);
}

void EmulatedPc::TakeInterrupts() {
  while (interruptsEnabled_) {
    std::optional<EmulatedPic::Taken> taken = pic_.Acknowledge();
    if (!taken) return;
    InterruptHandler* handler = vectors_[taken->vector];
    // With the flag cleared, port accesses made by the handler come back through here without
    // starting a second handler inside the first.
    interruptsEnabled_ = false;
    if (taken->spurious) {
      ++spurious_;
      if (handler) handler->Interrupt();
    } else if (handler) {
      handler->Interrupt();
    } else {
      ++unhandled_;
      // No handler will end this interrupt, and without its end the controller would hold back
      // further ones from the same line.
      pic_.Write(pic::kCommandPort, pic::kEndOfInterrupt);
    }
    // The return from the interrupt enables interrupts again.
    interruptsEnabled_ = true;
    // The handler may have served the UART or left more to do, so the next round must ask with
    // fresh levels.
    UpdateLines();
  }
}

void EmulatedPc::CatchUp() {
  // A handler's own port accesses happen at the moment of its interrupt.
  if (catchingUp_) return;
  catchingUp_ = true;
  // Clears the flag on every way out, including an exception from a handler; a flag left set would
  // stop the machine's time for good.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{catchingUp_};

  // The machine's time never runs backwards, even if the clock reads less than the moment already
  // reached.
  LineTicks target = std::max(now_, ClockTicks());
  for (Slot& slot : uarts_) slot.uart->Run(now_);
  UpdateLines();
  TakeInterrupts();
  for (;;) {
    std::optional<LineTicks> next = NextEvent();
    // With the machine at 100, the clock at 500 and events at 200 and 600, the loop stops at 200,
    // then time jumps to 500 and the later event waits.
    if (!next || *next > target) break;
    now_ = std::max(now_, *next);
    for (Slot& slot : uarts_) slot.uart->Run(now_);
    UpdateLines();
    TakeInterrupts();
  }
  now_ = target;
  UpdateLines();
  TakeInterrupts();
}

std::optional<LineTicks> EmulatedPc::NextEvent() const {
  std::optional<LineTicks> next;
  for (const Slot& slot : uarts_) {
    std::optional<LineTicks> t = slot.uart->NextEvent(now_);
    if (t && (!next || *t < *next)) next = t;
  }
  return next;
}

void EmulatedPc::Pause() {
  CatchUp();
  std::optional<LineTicks> next = NextEvent();
  LineTicks wait = next ? *next - now_ : kTicksPerMs;
  // Rounded up to whole milliseconds, since rounding down would wake before the event: one tick
  // more than a millisecond sleeps 2 ms. An event due now still sleeps 1 ms, so a loop of pauses
  // moves on.
  clock_.SleepMs(static_cast<int>(std::max<LineTicks>(1, (wait + kTicksPerMs - 1) / kTicksPerMs)));
  CatchUp();
}

bool EmulatedPc::RunUntil(const std::function<bool()>& done, std::int64_t limitMs) {
  std::int64_t deadline = clock_.MonotonicMs() + limitMs;
  CatchUp();
  // The condition is tested before the deadline, so it still counts when it comes true in the last
  // pause, and a limit of 0 tests it once.
  while (!done()) {
    if (clock_.MonotonicMs() >= deadline) return false;
    Pause();
  }
  return true;
}

}  // namespace horavel
