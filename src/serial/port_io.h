// The PC as the UART driver sees it: bytes read and written at I/O
// addresses, the processor's interrupt flag, and the interrupt vectors. One
// implementation is the machine's own ports; another is an emulated PC for
// tests.
#pragma once

#include <cstdint>

namespace horavel {

// What an interrupt vector points at.
class InterruptHandler {
 public:
  // Entered with interrupts disabled; they are enabled again on return.
  virtual void Interrupt() = 0;

 protected:
  ~InterruptHandler() = default;
};

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
  // No interrupt is taken between these two; one that comes meanwhile waits
  // and is taken at EnableInterrupts.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  virtual InterruptHandler* Vector(std::uint8_t number) = 0;
  virtual void SetVector(std::uint8_t number, InterruptHandler* handler) = 0;
  // The processor has nothing to do for a moment (a writer waits for the
  // line); interrupts are taken meanwhile.
  virtual void Pause() = 0;
};

}  // namespace horavel
