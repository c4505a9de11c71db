/*
 * Runs a caller's line over descriptors that are already open and puts them back as they were
 * found. UseInheritedLine stores the descriptors; Attach saves and changes their terminal settings
 * and flags, picks a telnet filter and starts the pump; Detach finishes the pump, and only then
 * does GiveBack undo the changes. The mutex control_ is held through each of these steps, and
 * TakeTerminal, MakeNonBlocking and GiveBack rely on their caller holding it.
 */
#include "serial/descriptor_line_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/line_identity.h"
#include "platform/signal_endings.h"
#include "serial/tty_line_driver.h"

namespace horavel {

namespace {

// Detach gives this to the pump, and GiveBack then counts it afresh for the terminals, so closing
// may take about twice as long.
constexpr auto kDrainTime = std::chrono::seconds(2);

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

DescriptorLineDriver::~DescriptorLineDriver() { Detach(); }

bool DescriptorLineDriver::UseInheritedLine(const InheritedLine& line) {
  std::lock_guard lock(control_);
  if (attached_) return false;
  line_ = line;
  return true;
}

bool DescriptorLineDriver::TakeTerminal(int fd) {
  // Input and output are often one terminal. Saving it a second time would record the raw settings
  // as the host's own.
  for (const HostTerminal& taken : terminals_)
    if (SameLine(taken.fd, fd)) return true;
  HostTerminal t{fd, {}, false, false};
  if (tcgetattr(fd, &t.saved) != 0) return false;
  termios raw = TtyLineDriver::RawSettings(t.saved);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  int bits = 0;
  // A terminal without modem lines, such as a pty, refuses this request, and Carrier and SetDtr
  // then pass it over.
  t.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  t.dtrWasRaised = t.modemLines && (bits & TIOCM_DTR) != 0;
  terminals_.push_back(t);
  return true;
}

bool DescriptorLineDriver::MakeNonBlocking(int fd) {
  // When input and output are one descriptor, a second record would take O_NONBLOCK for the host's
  // own flag.
  for (const HostFlags& taken : flags_)
    if (taken.fd == fd) return true;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags_.push_back({fd, flags});
  return (flags & O_NONBLOCK) != 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool DescriptorLineDriver::Attach(int /*port*/, const std::string& /*device*/, SerialPort& serial) {
  std::lock_guard lock(control_);
  if (attached_ || line_.input < 0 || line_.output < 0) return false;
  bool usable = true;
  for (int fd : {line_.input, line_.output}) {
    if (fcntl(fd, F_GETFD) < 0) {
      usable = false;
      break;
    }
    if (isatty(fd) && !TakeTerminal(fd)) usable = false;
    if (!IsSocket(fd) && !MakeNonBlocking(fd)) usable = false;
    // A shell the operator opens must not hold the caller's line; 0 to 2
    // are for the program and its children to decide.
    if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  // The telnet flag counts only on a socket: pipes with it set run unfiltered, unless
  // relayedTelnet is set too.
  if (usable && line_.telnet && IsSocket(line_.input)) {
    telnet_ = std::make_unique<TelnetFilter>();
  } else if (usable && line_.relayedTelnet) {
    telnet_ = std::make_unique<RelayedTelnetFilter>();
  }
  if (!usable || !pump_.Start({line_.input, line_.output}, serial, telnet_.get())) {
    // The lists hold just what was taken so far, so this undoes a half-done Attach. Passing true
    // skips the wait for output to drain.
    GiveBack(true);
    return false;
  }
  if (!terminals_.empty()) RememberLineSettings(terminals_.front().fd, terminals_.front().saved);
  attached_ = true;
  return true;
}

void DescriptorLineDriver::GiveBack(bool hungUp) {
  // One deadline for all the terminals together, not one for each.
  auto until = std::chrono::steady_clock::now() + kDrainTime;
  for (const HostTerminal& t : terminals_) {
    if (hungUp) {
      TtyLineDriver::PutBack(t.fd, t.saved, TCSANOW);
    } else {
      TtyLineDriver::PutBackWhenSent(t.fd, t.saved, until);
    }
    ForgetLineSettings(t.fd);
    // SetDtr may have dropped DTR during the visit. It is raised again only if the host had it
    // raised.
    if (t.modemLines && t.dtrWasRaised) {
      int dtr = TIOCM_DTR;
      ioctl(t.fd, TIOCMBIS, &dtr);
    }
  }
  for (const HostFlags& f : flags_) fcntl(f.fd, F_SETFL, f.flags);
  terminals_.clear();
  flags_.clear();
  telnet_.reset();
}

void DescriptorLineDriver::Detach() {
  std::lock_guard lock(control_);
  if (!attached_) return;
  // The thread writes out what the program queued before it lets go. The
  // descriptors stay open: they are the host's.
  pump_.Finish(std::chrono::steady_clock::now() + kDrainTime);
  // The pump has to be finished first: it was given a bare pointer to the filter that GiveBack
  // destroys.
  GiveBack(pump_.HungUp());
  attached_ = false;
}

void DescriptorLineDriver::GiveUpLine() {
  std::lock_guard lock(control_);
  if (attached_) pump_.GiveUp();
}

void DescriptorLineDriver::TransmitQueued() {
  std::lock_guard lock(control_);
  if (attached_) pump_.TransmitQueued();
}

bool DescriptorLineDriver::Carrier() {
  std::lock_guard lock(control_);
  if (!attached_ || pump_.HungUp()) return false;
  // One terminal without DCD is enough to lose the carrier. Pipes, sockets and ptys have no such
  // line and depend on the pump's HungUp alone.
  for (const HostTerminal& t : terminals_)
    if (t.modemLines && !TtyLineDriver::CarrierDetected(t.fd)) return false;
  return true;
}

void DescriptorLineDriver::SetDtr(bool raised) {
  std::lock_guard lock(control_);
  if (!attached_) return;
  int dtr = TIOCM_DTR;
  for (const HostTerminal& t : terminals_)
    if (t.modemLines) ioctl(t.fd, raised ? TIOCMBIS : TIOCMBIC, &dtr);
}

void DescriptorLineDriver::ChangeSettings(const std::function<void(termios&)>& change) {
  std::lock_guard lock(control_);
  if (!attached_) return;
  for (const HostTerminal& h : terminals_) {
    termios t{};
    // Starts from the current settings, not the saved ones, so that a change of speed and a change
    // of line control add up.
    if (tcgetattr(h.fd, &t) != 0) continue;
    change(t);
    tcsetattr(h.fd, TCSANOW, &t);
  }
}

void DescriptorLineDriver::SetLineControl(std::uint8_t value) {
  ChangeSettings([value](termios& t) { TtyLineDriver::ApplyLineControl(t, value); });
}

void DescriptorLineDriver::SetDivisor(std::uint16_t divisor) {
  speed_t speed = TtyLineDriver::SpeedForDivisor(divisor);
  ChangeSettings([speed](termios& t) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  });
}

}  // namespace horavel
