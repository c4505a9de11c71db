// The line side of the serial port: what moves bytes between the port's two
// rings and the caller's line. On the PC this is the UART's interrupt handler;
// here it is whatever stands in for it (the UART driver on a machine's ports,
// a reader thread on a serial device, a scripted line in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/input_wait.h"

namespace horavel {

class SerialPort;

// The caller's line when the host hands it over as open descriptors rather
// than naming a port: standard input and output, or one inherited socket.
struct InheritedLine {
  int input = -1;
  int output = -1;  // the same as input for one descriptor
  bool telnet = false;  // a socket carries telnet commands to be filtered out
  // The line carries a telnet client's bytes relayed by the host (its pty):
  // only the line ends are telnet's.
  bool relayedTelnet = false;
};

// As a WatchedInput, a driver whose line the program's own thread may read
// while it waits names the line's descriptor (see the descriptor and tty
// drivers); the others watch nothing and are heard through ReceiveFd().
class LineDriver : public WatchedInput {
 public:
  virtual ~LineDriver() = default;
  // The next opening takes the caller's line from `line` instead of the
  // port's device. False when this driver has no such lines.
  virtual bool UseInheritedLine(const InheritedLine& /*line*/) { return false; }
  // Asked before the port allocates its rings: false when nothing answers
  // for `port` at all. Drivers that can only tell by taking the line answer
  // true here and fail in Attach.
  virtual bool Answers(int /*port*/, const std::string& /*device*/) { return true; }
  // Opening stopped after Answers (no memory for the rings): put back
  // whatever Answers changed.
  virtual void Abandon() {}
  // Takes the line over for `port`. `device` names the line (a serial device
  // path); false when nothing answers there.
  virtual bool Attach(int port, const std::string& device, SerialPort& serial) = 0;
  // Why the last Answers or Attach said no, in words for the operator (the
  // system's reason where there is one); empty when the driver cannot tell.
  virtual std::string OpenProblem() const { return {}; }
  // Gives the line back as it was, except that DTR stays raised.
  virtual void Detach() = 0;
  // A writer has queued bytes in the transmit ring, or has begun to gather
  // bytes that the line side is to look after (see GathersOutput).
  virtual void TransmitQueued() = 0;
  // Around each change of the rings by the program (a byte queued or read,
  // a flush): the port calls BeginRingChange, changes the ring under its
  // lock, lets the lock go and calls EndRingChange. The lock keeps a line
  // thread out; an interrupt handler knows no lock, so the UART driver
  // disables interrupts from the one call to the other. `queued` tells that
  // a byte went into the transmit ring: the UART driver then switches its
  // transmitter on before interrupts come back.
  virtual void BeginRingChange() {}
  virtual void EndRingChange(bool /*queued*/) {}
  // True for a line side with a thread of its own that asks the port how
  // long it may sleep (SerialPort::LineWaitMs) and takes what has been
  // gathered once it falls due: the port may then keep what the program
  // writes together until it waits, and send it in one piece.
  virtual bool GathersOutput() const { return false; }
  // Writes what the line takes of `bytes` at once, on the writer's thread
  // and without waiting; how many it took (0 for a line that only its own
  // thread writes, or that would block). The port calls it with its lock
  // held, only while nothing else is on its way to the line, so the bytes
  // keep their order.
  virtual std::size_t SendNow(std::span<const std::uint8_t> /*bytes*/) { return 0; }
  // Called by the port while it waits or reads, for drivers that move bytes
  // only when asked (no thread of their own).
  virtual void Service() {}
  // A writer finds the transmit ring full. True when the driver has let the
  // line move on itself; false when the port should wait for a line thread.
  virtual bool WaitForRoom() {
    Service();
    return false;
  }
  virtual bool Carrier() = 0;
  // True once the driver has seen the far end go (end of file, a hang-up, a
  // closed socket) without asking the line: a flag its own thread sets, so
  // it may be asked as often as one likes.
  virtual bool HungUp() const { return false; }
  // True when `fd` leads to the line this driver holds open now: the same
  // terminal, whatever path opened it. False when nothing is open, and for
  // lines that are no descriptor of this process.
  virtual bool IsLine(int /*fd*/) const { return false; }
  // The port has given the line up: its caller took nothing for too long.
  // From then on the driver treats it as gone, as after a hang-up: nothing
  // more is sent or read, and Detach does not wait to send.
  virtual void GiveUpLine() {}
  // An eventfd that turns readable when bytes have arrived from the caller
  // (or the line has gone), for waits that block; -1 when there is none.
  virtual int ReceiveFd() const { return -1; }
  virtual void SetDtr(bool raised) = 0;
  // The UART line-control value (data bits, stop bits, parity).
  virtual void SetLineControl(std::uint8_t value) = 0;
  // The UART divisor: the line speed is 115200 / divisor.
  virtual void SetDivisor(std::uint16_t divisor) = 0;
};

}  // namespace horavel
