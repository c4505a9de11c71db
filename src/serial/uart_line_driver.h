// The serial port's line side on the PC's own hardware: the UART's registers
// and the interrupt controller, reached through a PortIo, with an interrupt
// handler that fills the receive ring and drains the transmit ring.
//
// Opening takes the port's interrupt over and switches the UART's interrupt
// output on; closing hands both back as they were, except that DTR stays
// raised so that the caller is still connected to the BBS afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "serial/line_driver.h"
#include "serial/port_io.h"
#include "serial/uart_port_table.h"

namespace horavel {

class UartLineDriver final : public LineDriver, public InterruptHandler {
 public:
  // `clock` bounds the wait at closing for the line to send what is queued.
  UartLineDriver(PortIo& io, Clock& clock) : io_(io), clock_(clock) {}
  ~UartLineDriver();
  UartLineDriver(const UartLineDriver&) = delete;
  UartLineDriver& operator=(const UartLineDriver&) = delete;

  // The UART check: a UART's interrupt-enable register reads back the 0
  // written to it. `device` is not used: the port number says where.
  bool Answers(int port, const std::string& device) override;
  void Abandon() override;
  bool Attach(int port, const std::string& device, SerialPort& serial) override;
  void Detach() override;
  void TransmitQueued() override {}  // EndRingChange switched the transmitter on
  void BeginRingChange() override;
  void EndRingChange(bool queued) override;
  bool WaitForRoom() override;
  bool Carrier() override;
  void SetDtr(bool raised) override;
  void SetLineControl(std::uint8_t value) override;
  void SetDivisor(std::uint16_t divisor) override;

  // The interrupt handler of the open port.
  void Interrupt() override;
  // An eventfd to nudge after every received byte, so that a wait for keys
  // wakes at once (the machine's own UART has no descriptor of its own).
  void NudgeOnReceive(int eventFd) { nudge_ = eventFd; }

 private:
  std::uint8_t Read(std::uint16_t offset) { return io_.In(static_cast<std::uint16_t>(port_->base + offset)); }
  void Write(std::uint16_t offset, std::uint8_t value) {
    io_.Out(static_cast<std::uint16_t>(port_->base + offset), value);
  }
  void SendWhatIsQueued();
  void HandBack();

  PortIo& io_;
  Clock& clock_;
  SerialPort* serial_ = nullptr;  // set while attached
  std::optional<UartPort> port_;  // set from the check on
  // Saved at opening, put back at closing.
  std::uint8_t savedIer_ = 0;
  std::uint8_t savedMcr_ = 0;
  std::uint8_t savedMask_ = 0;
  InterruptHandler* savedVector_ = nullptr;
  bool changing_ = false;  // BeginRingChange disabled interrupts
  int nudge_ = -1;
};

}  // namespace horavel
