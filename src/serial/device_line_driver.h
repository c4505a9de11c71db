// The line driver of the program itself. The device of a port (the comN
// setting of horavel.cfg) names a serial device of the host, run through
// the TtyLineDriver; the word "uart" instead runs the UART driver on the
// PC's own ports at that port's address. Descriptors the host hands over
// (given by the command line, never by the settings) run through the
// DescriptorLineDriver instead of any device.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "serial/descriptor_line_driver.h"
#include "serial/line_driver.h"
#include "serial/port_io.h"
#include "serial/tty_line_driver.h"
#include "serial/uart_line_driver.h"
#include "serial/uart_port_table.h"

namespace horavel {

class DeviceLineDriver final : public LineDriver {
 public:
  // Hands out the ports of one UART; null when they cannot be had.
  using PortSource = std::function<std::unique_ptr<PortIo>(const UartPort&)>;

  // `ports` defaults to the machine's own; tests give emulated ones.
  explicit DeviceLineDriver(Clock& clock, PortSource ports = {});
  ~DeviceLineDriver() override;
  DeviceLineDriver(const DeviceLineDriver&) = delete;
  DeviceLineDriver& operator=(const DeviceLineDriver&) = delete;

  // True for the device setting that selects the UART driver.
  static bool NamesUart(const std::string& device);

  bool UseInheritedLine(const InheritedLine& line) override;
  bool Answers(int port, const std::string& device) override;
  void Abandon() override;
  bool Attach(int port, const std::string& device, SerialPort& serial) override;
  std::string OpenProblem() const override { return problem_; }
  void Detach() override;
  void TransmitQueued() override;
  void BeginRingChange() override {
    if (active_) active_->BeginRingChange();
  }
  void EndRingChange(bool queued) override {
    if (active_) active_->EndRingChange(queued);
  }
  bool GathersOutput() const override { return active_ && active_->GathersOutput(); }
  std::size_t SendNow(std::span<const std::uint8_t> bytes) override { return active_ ? active_->SendNow(bytes) : 0; }
  int WatchFd() const override { return active_ ? active_->WatchFd() : -1; }
  void WatchedReady() override {
    if (active_) active_->WatchedReady();
  }
  void Service() override;
  bool WaitForRoom() override;
  bool Carrier() override;
  bool HungUp() const override { return active_ && active_->HungUp(); }
  void GiveUpLine() override {
    if (active_) active_->GiveUpLine();
  }
  int ReceiveFd() const override;
  bool IsLine(int fd) const override { return active_ && active_->IsLine(fd); }
  void SetDtr(bool raised) override;
  void SetLineControl(std::uint8_t value) override;
  void SetDivisor(std::uint16_t divisor) override;

 private:
  LineDriver* Choose(int port, const std::string& device);
  void DropUart();

  Clock& clock_;
  PortSource ports_;
  TtyLineDriver tty_;
  DescriptorLineDriver descriptors_{tty_.ReceiveFd()};
  bool inherited_ = false;  // the next opening takes the descriptors
  std::unique_ptr<PortIo> io_;
  std::unique_ptr<UartLineDriver> uart_;
  LineDriver* active_ = nullptr;
  std::string problem_;  // why the last opening failed, kept past DropUart
};

}  // namespace horavel
