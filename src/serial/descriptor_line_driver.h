// The line side on descriptors the host hands over: standard input and
// output, or one inherited descriptor, each a terminal the host made, a
// pipe or a socket. The same line thread as on a serial device moves the
// bytes. A terminal gets the serial device's raw settings, and its own back
// at the end; a descriptor that is not a socket is made non-blocking only
// while the visit lasts, since the host shares it. A telnet socket's
// commands are filtered out.
//
// The far end going is the lost carrier: end of file, a hang-up, a broken
// pipe, a reset connection, or a serial line's DCD dropping.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/line_driver.h"
#include "serial/line_pump.h"
#include "serial/telnet_filter.h"

namespace horavel {

class DescriptorLineDriver final : public LineDriver {
 public:
  // `receivedFd` is nudged after every arrival; it stays the caller's.
  explicit DescriptorLineDriver(int receivedFd) : receivedFd_(receivedFd) {}
  ~DescriptorLineDriver() override;
  DescriptorLineDriver(const DescriptorLineDriver&) = delete;
  DescriptorLineDriver& operator=(const DescriptorLineDriver&) = delete;

  bool UseInheritedLine(const InheritedLine& line) override;
  // Takes the descriptors given last; `port` and `device` are not used.
  bool Attach(int port, const std::string& device, SerialPort& serial) override;
  void Detach() override;
  void TransmitQueued() override;
  bool GathersOutput() const override { return true; }
  std::size_t SendNow(std::span<const std::uint8_t> bytes) override { return pump_.SendNow(bytes); }
  int WatchFd() const override { return pump_.WatchFd(); }
  void WatchedReady() override { pump_.ReceiveNow(); }
  bool Carrier() override;
  bool HungUp() const override { return pump_.HungUp(); }
  void GiveUpLine() override;
  int ReceiveFd() const override { return receivedFd_; }
  void SetDtr(bool raised) override;
  void SetLineControl(std::uint8_t value) override;
  void SetDivisor(std::uint16_t divisor) override;

  // A telnet filter is running (a telnet socket, or a client's bytes
  // relayed by the host).
  bool Filtering() const { return telnet_ != nullptr; }

 private:
  struct HostTerminal {
    int fd;
    termios saved;
    bool modemLines;  // a real serial line with DCD and DTR
    bool dtrWasRaised;
  };
  struct HostFlags {
    int fd;
    int flags;  // as the host left them
  };
  bool TakeTerminal(int fd);
  // Changes the settings of every terminal of the line, while attached.
  void ChangeSettings(const std::function<void(termios&)>& change);
  bool MakeNonBlocking(int fd);
  void GiveBack(bool hungUp);

  const int receivedFd_;
  std::mutex control_;
  InheritedLine line_;
  bool attached_ = false;
  std::vector<HostTerminal> terminals_;
  std::vector<HostFlags> flags_;
  std::unique_ptr<LineFilter> telnet_;
  LinePump pump_{receivedFd_};
};

}  // namespace horavel
