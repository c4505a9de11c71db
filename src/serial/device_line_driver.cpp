/*
 * Passes a port's calls on to one of three drivers, chosen when the port is opened. Answers or
 * Attach calls Choose, which points active_ at the inherited descriptors, the tty driver or a
 * newly made UART driver, and later calls go there. While active_ is null they do nothing or
 * report no carrier. A failed opening, Abandon and Detach all end in DropUart, which clears the
 * choice.
 */
#include "serial/device_line_driver.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "serial/direct_port_io.h"

namespace horavel {

DeviceLineDriver::DeviceLineDriver(Clock& clock, PortSource ports) : clock_(clock), ports_(std::move(ports)) {
  if (!ports_) ports_ = OpenDirectPorts;
}

DeviceLineDriver::~DeviceLineDriver() { DropUart(); }

bool DeviceLineDriver::NamesUart(const std::string& device) {
  if (device.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast matters: tolower is undefined for a negative char. The length check above keeps the
    // index within both strings.
    if (std::tolower(static_cast<unsigned char>(device[i])) != "uart"[i]) return false;
  }
  return true;
}

void DeviceLineDriver::DropUart() {
  // The driver hands the ports back before they close.
  uart_.reset();
  io_.reset();
  // Cleared for a tty or descriptors too, so the next opening chooses again.
  active_ = nullptr;
}

bool DeviceLineDriver::UseInheritedLine(const InheritedLine& line) {
  inherited_ = descriptors_.UseInheritedLine(line);
  return inherited_;
}

LineDriver* DeviceLineDriver::Choose(int port, const std::string& device) {
  DropUart();
  problem_.clear();
  // Descriptors from the host come before any device setting, even "uart".
  if (inherited_) return active_ = &descriptors_;
  if (!NamesUart(device)) return active_ = &tty_;
  std::optional<UartPort> where = UartPortFor(port);
  if (!where) {
    problem_ = "no such port";
    return nullptr;
  }
  io_ = ports_(*where);
  if (!io_) {
    problem_ = "the PC's UART ports cannot be had (they need x86 Linux and root)";
    return nullptr;
  }
  uart_ = std::make_unique<UartLineDriver>(*io_, clock_);
  uart_->NudgeOnReceive(tty_.ReceiveFd());
  return active_ = uart_.get();
}

bool DeviceLineDriver::Answers(int port, const std::string& device) {
  LineDriver* driver = Choose(port, device);
  if (driver && driver->Answers(port, device)) return true;
  // A null driver means that Choose has already set problem_, which is then left as it is.
  if (driver && driver == uart_.get()) {
    char address[8];
    std::snprintf(address, sizeof address, "0x%X", UartPortFor(port)->base);
    problem_ = std::string("no UART answers at ") + address;
  } else if (driver) {
    problem_ = driver->OpenProblem();
  }
  DropUart();
  return false;
}

void DeviceLineDriver::Abandon() {
  if (active_) active_->Abandon();
  DropUart();
}

bool DeviceLineDriver::Attach(int port, const std::string& device, SerialPort& serial) {
  // After a successful Answers the chosen driver is still active and is used as it stands, so the
  // UART's ports are not taken twice.
  if (!active_ && !Choose(port, device)) return false;
  if (active_->Attach(port, device, serial)) return true;
  // The reason is copied before DropUart, which may destroy the driver that holds it.
  problem_ = active_->OpenProblem();
  DropUart();
  return false;
}

void DeviceLineDriver::Detach() {
  if (!active_) return;
  active_->Detach();
  DropUart();
}

void DeviceLineDriver::TransmitQueued() {
  if (active_) active_->TransmitQueued();
}

void DeviceLineDriver::Service() {
  if (active_) active_->Service();
}

bool DeviceLineDriver::WaitForRoom() { return active_ ? active_->WaitForRoom() : LineDriver::WaitForRoom(); }

bool DeviceLineDriver::Carrier() { return active_ && active_->Carrier(); }

// The tty driver's eventfd serves every way: the other drivers nudge it too.
int DeviceLineDriver::ReceiveFd() const { return tty_.ReceiveFd(); }

void DeviceLineDriver::SetDtr(bool raised) {
  if (active_) active_->SetDtr(raised);
}

void DeviceLineDriver::SetLineControl(std::uint8_t value) {
  if (active_) active_->SetLineControl(value);
}

void DeviceLineDriver::SetDivisor(std::uint16_t divisor) {
  if (active_) active_->SetDivisor(divisor);
}

}  // namespace horavel
