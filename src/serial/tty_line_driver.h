// The line side on the host's serial device: a real port, a USB adapter or a
// pty slave. One thread stands in for the UART interrupt handler and moves
// bytes between the device and the port's rings.
//
// The host keeps its speed and framing; we switch off only what would change
// the bytes (echo, line editing, signal keys, CR/LF translation). HUPCL stays
// cleared even after Detach, so that no close of the device, ours or a later
// one, drops DTR: the caller must still be connected to the BBS when we end.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "serial/line_driver.h"
#include "serial/line_pump.h"

namespace horavel {

class TtyLineDriver final : public LineDriver {
 public:
  TtyLineDriver();
  ~TtyLineDriver() override;
  TtyLineDriver(const TtyLineDriver&) = delete;
  TtyLineDriver& operator=(const TtyLineDriver&) = delete;

  // `device` is the path of the tty; `port` only names it for the caller.
  bool Attach(int port, const std::string& device, SerialPort& serial) override;
  std::string OpenProblem() const override;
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
  bool IsLine(int fd) const override;
  void SetDtr(bool raised) override;
  void SetLineControl(std::uint8_t value) override;
  void SetDivisor(std::uint16_t divisor) override;

  // The termios speed nearest to 115200 / divisor (never B0, which would hang
  // up the line). Divisor 0 counts as 1.
  static speed_t SpeedForDivisor(std::uint16_t divisor);
  // Sets data bits, stop bits and parity in `t` from a UART line-control
  // value; every other flag is left alone.
  static void ApplyLineControl(termios& t, std::uint8_t value);
  // The host's settings with only what would change the bytes switched off.
  static termios RawSettings(const termios& host);
  // The host's settings as they go back on the line: HUPCL cleared, so that
  // whoever closes the device last (us, or the host after us) does not drop
  // DTR and with it the caller.
  static void PutBack(int fd, termios saved, int when);
  // Waits until `until` for a real port to shift out what was written to it,
  // then puts the host's settings back; throws away only what a stalled line
  // would not take anyway.
  static void PutBackWhenSent(int fd, const termios& saved, std::chrono::steady_clock::time_point until);
  // A serial line's carrier: DCD where the device has modem lines.
  static bool CarrierDetected(int fd);

 private:
  void Release(std::chrono::steady_clock::time_point until);
  bool Attached() const { return fd_ >= 0; }

  // Owned by the program's side; control_ keeps calls from several threads
  // (and Detach) from overlapping.
  mutable std::mutex control_;
  int fd_ = -1;
  int receivedFd_ = -1;  // the line thread nudges it after every arrival
  termios saved_{};
  bool modemLines_ = false;  // TIOCMGET works: a real port with DCD
  bool dtrWasRaised_ = false;
  std::string problem_;  // why the last Attach failed; empty after one that worked
  LinePump pump_{receivedFd_};
};

}  // namespace horavel
