#include "platform/signal_endings.h"
#include "serial/tty_line_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/line_identity.h"
#include "serial/serial_port.h"

namespace horavel {

namespace {

constexpr auto kDrainTime = std::chrono::seconds(2);

// strerror_r comes in two kinds: the GNU one gives the text, the POSIX one
// fills the buffer and gives 0.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

// The system's words for an errno, without the thread-unsafe strerror.
std::string ErrnoText(int err) {
  char buffer[256] = {};
  return ErrorTextOf(strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace

termios TtyLineDriver::RawSettings(const termios& host) {
  termios raw = host;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void TtyLineDriver::PutBack(int fd, termios saved, int when) {
  saved.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(fd, when, &saved);  // fails harmlessly on a line that hung up
}

TtyLineDriver::TtyLineDriver() : receivedFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TtyLineDriver::~TtyLineDriver() {
  Detach();
  if (receivedFd_ >= 0) close(receivedFd_);
}

bool TtyLineDriver::Attach(int /*port*/, const std::string& device, SerialPort& serial) {
  std::lock_guard lock(control_);
  if (Attached()) {
    problem_ = "the line is already in use";
    return false;
  }
  if (device.empty()) {
    problem_ = "no device is named";
    return false;
  }
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem_ = ErrnoText(errno);
    return false;
  }
  if (!isatty(fd)) {
    problem_ = "not a terminal device";
    close(fd);
    return false;
  }
  if (tcgetattr(fd, &saved_) != 0) {
    problem_ = ErrnoText(errno);
    close(fd);
    return false;
  }
  termios raw = RawSettings(saved_);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    problem_ = "its settings cannot be changed: " + ErrnoText(errno);
    PutBack(fd, saved_, TCSANOW);
    close(fd);
    return false;
  }
  int bits = 0;
  modemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  dtrWasRaised_ = modemLines_ && (bits & TIOCM_DTR) != 0;
  if (!pump_.Start({fd, fd}, serial, nullptr)) {
    problem_ = "the line's thread cannot start";
    PutBack(fd, saved_, TCSANOW);
    close(fd);
    return false;
  }
  fd_ = fd;
  problem_.clear();
  RememberLineSettings(fd, saved_);
  return true;
}

bool TtyLineDriver::IsLine(int fd) const {
  std::lock_guard lock(control_);
  return Attached() && SameLine(fd_, fd);
}

std::string TtyLineDriver::OpenProblem() const {
  std::lock_guard lock(control_);
  return problem_;
}

void TtyLineDriver::Detach() {
  std::lock_guard lock(control_);
  if (!Attached()) return;
  auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  // The thread writes out what the program queued before it lets go.
  pump_.Finish(deadline);
  Release(deadline);
}

void TtyLineDriver::Release(std::chrono::steady_clock::time_point until) {
  if (pump_.HungUp()) {
    PutBack(fd_, saved_, TCSANOW);
  } else {
    PutBackWhenSent(fd_, saved_, until);
  }
  ForgetLineSettings(fd_);
  if (modemLines_ && dtrWasRaised_) {
    int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);
  }
  close(fd_);
  fd_ = -1;
}

void TtyLineDriver::PutBackWhenSent(int fd, const termios& saved, std::chrono::steady_clock::time_point until) {
  // A real port may still be shifting out what we wrote. Changing its speed
  // back now would garble the tail, and close() would wait for it for up to
  // the kernel's closing_wait (30 s by default), so wait out the rest of our
  // time and throw away only what a stalled line would not take anyway.
  bool drained = false;
  int queued = 0;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0) {
    if (queued == 0) {
      drained = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    poll(nullptr, 0, 10);
  }
  if (!drained) tcflush(fd, TCOFLUSH);
  PutBack(fd, saved, drained ? TCSADRAIN : TCSANOW);
}

void TtyLineDriver::GiveUpLine() {
  std::lock_guard lock(control_);
  if (Attached()) pump_.GiveUp();
}

void TtyLineDriver::TransmitQueued() {
  std::lock_guard lock(control_);
  if (Attached()) pump_.TransmitQueued();
}

bool TtyLineDriver::CarrierDetected(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return false;
  return (bits & TIOCM_CD) != 0;
}

bool TtyLineDriver::Carrier() {
  std::lock_guard lock(control_);
  if (!Attached() || pump_.HungUp()) return false;
  if (modemLines_) return CarrierDetected(fd_);
  // No modem lines (a pty): the line is up until the far end has closed it,
  // which the line thread sees at once in its own poll (it waits on the
  // device all the time), so asking costs no system call.
  return true;
}

void TtyLineDriver::SetDtr(bool raised) {
  std::lock_guard lock(control_);
  if (!Attached()) return;
  int dtr = TIOCM_DTR;
  ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &dtr);  // ptys have no DTR
}

void TtyLineDriver::SetLineControl(std::uint8_t value) {
  std::lock_guard lock(control_);
  termios t{};
  if (!Attached() || tcgetattr(fd_, &t) != 0) return;
  ApplyLineControl(t, value);
  tcsetattr(fd_, TCSANOW, &t);
}

void TtyLineDriver::SetDivisor(std::uint16_t divisor) {
  std::lock_guard lock(control_);
  termios t{};
  if (!Attached() || tcgetattr(fd_, &t) != 0) return;
  speed_t speed = SpeedForDivisor(divisor);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(fd_, TCSANOW, &t);
}

speed_t TtyLineDriver::SpeedForDivisor(std::uint16_t divisor) {
  struct Rate {
    long bps;
    speed_t code;
  };
  static constexpr Rate kRates[] = {
      {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
      {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
      {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
      {57600, B57600},
#endif
#ifdef B115200
      {115200, B115200},
#endif
  };
  // Compare 115200/d with each rate without rounding: |115200 - rate*d|.
  long d = divisor == 0 ? 1 : divisor;
  const Rate* best = &kRates[0];
  for (const Rate& rate : kRates) {
    if (std::labs(115200 - rate.bps * d) < std::labs(115200 - best->bps * d)) best = &rate;
  }
  return best->code;
}

void TtyLineDriver::ApplyLineControl(termios& t, std::uint8_t value) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
#ifdef CMSPAR
  constexpr tcflag_t kStick = CMSPAR;
#else
  constexpr tcflag_t kStick = 0;  // no mark/space on this host: plain odd/even
#endif
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | kStick);
  t.c_cflag |= kSizes[value & 3];
  if (value & 0x04) t.c_cflag |= CSTOPB;
  if (value & 0x08) {
    // Bit 4 picks even, bit 5 makes the parity bit fixed: mark is "fixed
    // odd", space is "fixed even", as CMSPAR reads PARODD.
    t.c_cflag |= PARENB;
    if ((value & 0x10) == 0) t.c_cflag |= PARODD;
    if (value & 0x20) t.c_cflag |= kStick;
  }
}

}  // namespace horavel
