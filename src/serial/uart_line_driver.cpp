#include "serial/uart_line_driver.h"

#include <unistd.h>

#include <array>

#include "serial/serial_port.h"
#include "serial/uart_registers.h"

namespace horavel {

using namespace uart;

namespace {

// How long closing waits for the line while no byte leaves it. The UART has
// no flow control, so only a line without working interrupts stalls.
constexpr std::int64_t kStallMs = 1000;

}  // namespace

UartLineDriver::~UartLineDriver() { Detach(); }

bool UartLineDriver::Answers(int port, const std::string& /*device*/) {
  if (serial_) return false;  // the saved registers belong to the open port
  port_ = UartPortFor(port);
  if (!port_) return false;
  savedIer_ = Read(kInterruptEnable);
  Write(kInterruptEnable, 0);
  if (Read(kInterruptEnable) != 0) {
    port_.reset();
    return false;
  }
  return true;
}

void UartLineDriver::Abandon() {
  if (!port_ || serial_) return;
  Write(kInterruptEnable, savedIer_);
  port_.reset();
}

bool UartLineDriver::Attach(int port, const std::string& device, SerialPort& serial) {
  std::optional<UartPort> wanted = UartPortFor(port);
  if (serial_ || !wanted) return false;
  // Opening the port asks Answers first; a driver used on its own checks here.
  if (!port_ || port_->base != wanted->base) {
    if (!Answers(port, device)) return false;
  }
  const std::uint8_t mask = port_->MaskBit();
  serial_ = &serial;
  // The rings are there before the handler can be entered.
  io_.DisableInterrupts();
  savedVector_ = io_.Vector(port_->vector);
  io_.SetVector(port_->vector, this);
  io_.EnableInterrupts();

  io_.DisableInterrupts();
  savedMask_ = io_.In(pic::kMaskPort);
  io_.Out(pic::kMaskPort, static_cast<std::uint8_t>(savedMask_ | mask));
  savedMcr_ = Read(kModemControl);
  Write(kModemControl, kDtr | kRts | kOut2);
  Write(kInterruptEnable, kEnableReceived);
  io_.Out(pic::kMaskPort, static_cast<std::uint8_t>(io_.In(pic::kMaskPort) & ~mask));
  io_.EnableInterrupts();
  return true;
}

void UartLineDriver::SendWhatIsQueued() {
  // The handler keeps feeding the UART; wait until the ring and the UART
  // itself are empty, or until the line has stopped taking bytes.
  std::uint16_t left = serial_->OutputCount();
  std::int64_t lastProgressMs = clock_.MonotonicMs();
  while (left > 0 || (Read(kLineStatus) & kTransmitterIdle) == 0) {
    if (clock_.MonotonicMs() - lastProgressMs >= kStallMs) return;
    io_.Pause();
    std::uint16_t now = serial_->OutputCount();
    if (now < left) lastProgressMs = clock_.MonotonicMs();
    left = now;
  }
}

void UartLineDriver::Detach() {
  if (!serial_) return;
  // The port goes back to the host even when the wait ends in an exception
  // (a test's clock that has run out).
  struct HandBackAtEnd {
    UartLineDriver& driver;
    ~HandBackAtEnd() { driver.HandBack(); }
  } handBack{*this};
  SendWhatIsQueued();
}

void UartLineDriver::HandBack() {
  const std::uint8_t mask = port_->MaskBit();
  Write(kModemControl, static_cast<std::uint8_t>((Read(kModemControl) & kDtr) | savedMcr_));
  Write(kInterruptEnable, savedIer_);
  io_.DisableInterrupts();
  io_.Out(pic::kMaskPort, static_cast<std::uint8_t>((io_.In(pic::kMaskPort) & ~mask) | (savedMask_ & mask)));
  io_.SetVector(port_->vector, savedVector_);
  io_.EnableInterrupts();
  serial_ = nullptr;
  port_.reset();
}

void UartLineDriver::BeginRingChange() {
  // Before opening and after closing the handler is not on the vector.
  changing_ = serial_ != nullptr;
  if (changing_) io_.DisableInterrupts();
}

void UartLineDriver::EndRingChange(bool queued) {
  if (!changing_) return;
  changing_ = false;
  // Every queued byte switches the transmitter-empty interrupt on while
  // interrupts are still off; the handler switches it off once the ring
  // has run dry. An interrupt that came meanwhile is taken at the enable.
  if (queued) Write(kInterruptEnable, static_cast<std::uint8_t>(Read(kInterruptEnable) | kEnableTransmitEmpty));
  io_.EnableInterrupts();
}

bool UartLineDriver::WaitForRoom() {
  io_.Pause();
  return true;
}

bool UartLineDriver::Carrier() { return serial_ && (Read(kModemStatus) & kCarrier) != 0; }

void UartLineDriver::SetDtr(bool raised) {
  if (!serial_) return;
  std::uint8_t mcr = Read(kModemControl);
  Write(kModemControl, static_cast<std::uint8_t>(raised ? (mcr | kDtr) : (mcr & ~kDtr)));
}

void UartLineDriver::SetLineControl(std::uint8_t value) {
  if (serial_) Write(kLineControl, value);
}

void UartLineDriver::SetDivisor(std::uint16_t divisor) {
  if (!serial_) return;
  io_.DisableInterrupts();
  std::uint8_t lcr = Read(kLineControl);
  Write(kLineControl, static_cast<std::uint8_t>(lcr | kDivisorLatch));
  Write(kData, static_cast<std::uint8_t>(divisor & 0xFF));
  Write(kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
  Write(kLineControl, static_cast<std::uint8_t>(lcr & ~kDivisorLatch));
  io_.EnableInterrupts();
}

void UartLineDriver::Interrupt() {
  if (serial_) {
    for (;;) {
      std::uint8_t id = Read(kInterruptId);
      if (id & kIdNonePending) break;
      // Only bits 1 and 2 name the source; a 16550A in FIFO mode sets more.
      switch (id & kIdSource) {
        case kIdTransmitEmpty:
          if (serial_->OutputCount() == 0) {
            // Nothing to send: no more of these until a writer queues a byte.
            Write(kInterruptEnable, static_cast<std::uint8_t>(Read(kInterruptEnable) & ~kEnableTransmitEmpty));
          } else if (Read(kLineStatus) & kTransmitHoldingEmpty) {
            std::array<std::uint8_t, 1> byte{};
            if (serial_->LineTakeForSend(byte) == 1) Write(kData, byte[0]);
          }
          break;
        case kIdReceived:
          serial_->LineReceived(Read(kData));
          if (nudge_ >= 0) {
            std::uint64_t one = 1;
            ssize_t ignored = ::write(nudge_, &one, sizeof one);
            (void)ignored;
          }
          break;
        case kIdLineStatus:
          Read(kLineStatus);
          break;
        case kIdModemStatus:
          Read(kModemStatus);
          break;
      }
    }
  }
  io_.Out(pic::kCommandPort, pic::kEndOfInterrupt);
}

}  // namespace horavel
