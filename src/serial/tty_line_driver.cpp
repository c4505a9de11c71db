#include "platform/signal_endings.h"
#include "serial/tty_line_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <span>
#include <system_error>

#include "serial/serial_port.h"

namespace horavel {

namespace {

constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kBlock = 256;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The port's own termios with HUPCL cleared: whoever closes the device last
// (us, or the host after us) must not drop DTR and with it the caller.
void PutBack(int fd, termios saved, int when) {
  saved.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(fd, when, &saved);  // fails harmlessly on a line that hung up
}

}  // namespace

TtyLineDriver::TtyLineDriver() : receivedFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TtyLineDriver::~TtyLineDriver() {
  Detach();
  if (receivedFd_ >= 0) close(receivedFd_);
}

bool TtyLineDriver::Attach(int /*port*/, const std::string& device, SerialPort& serial) {
  std::lock_guard lock(control_);
  if (Attached() || device.empty()) return false;
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) {
    close(fd);
    return false;
  }
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    PutBack(fd, saved_, TCSANOW);
    close(fd);
    return false;
  }
  int bits = 0;
  modemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  dtrWasRaised_ = modemLines_ && (bits & TIOCM_DTR) != 0;

  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    PutBack(fd, saved_, TCSANOW);
    close(fd);
    return false;
  }
  stop_ = false;
  drain_ = false;
  hungUp_ = false;
  wakePending_ = false;
  done_ = false;
  try {
    thread_ = std::thread(&TtyLineDriver::Run, this, fd, wake, &serial);
  } catch (const std::system_error&) {
    PutBack(fd, saved_, TCSANOW);
    close(wake);
    close(fd);
    return false;
  }
  fd_ = fd;
  wakeFd_ = wake;
  RememberLineSettings(fd, saved_);
  return true;
}

void TtyLineDriver::Detach() {
  std::lock_guard lock(control_);
  if (!Attached()) return;
  auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  // Let the thread write out what the program queued; it ends by itself once
  // the ring is empty, or at once if the line is gone.
  drain_ = true;
  Wake();
  {
    std::unique_lock doneLock(doneMutex_);
    doneCv_.wait_until(doneLock, deadline, [this] { return done_; });
  }
  stop_ = true;
  Wake();
  thread_.join();
  Release(deadline);
}

void TtyLineDriver::Release(std::chrono::steady_clock::time_point until) {
  // A real port may still be shifting out what we wrote. Changing its speed
  // back now would garble the tail, and close() would wait for it for up to
  // the kernel's closing_wait (30 s by default), so wait out the rest of our
  // time and throw away only what a stalled line would not take anyway.
  bool drained = false;
  if (!hungUp_) {
    int queued = 0;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0) {
      if (queued == 0) {
        drained = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= until) break;
      poll(nullptr, 0, 10);
    }
    if (!drained) tcflush(fd_, TCOFLUSH);
  }
  PutBack(fd_, saved_, drained ? TCSADRAIN : TCSANOW);
  ForgetLineSettings(fd_);
  if (modemLines_ && dtrWasRaised_) {
    int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);
  }
  close(fd_);
  close(wakeFd_);
  fd_ = -1;
  wakeFd_ = -1;
}

void TtyLineDriver::Wake() {
  std::uint64_t one = 1;
  // The counter cannot overflow in practice; a failed write only means the
  // thread is already due to wake.
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void TtyLineDriver::TransmitQueued() {
  // One wake-up per batch: the thread clears the flag before it empties the
  // ring, so bytes pushed after that always find it clear.
  if (wakePending_.exchange(true)) return;
  std::lock_guard lock(control_);
  if (Attached()) Wake();
}

bool TtyLineDriver::Carrier() {
  std::lock_guard lock(control_);
  if (!Attached() || hungUp_) return false;
  if (modemLines_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CD) != 0;
  }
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

void TtyLineDriver::Run(int fd, int wakeFd, SerialPort* serial) {
  std::array<std::uint8_t, kBlock> in{};
  std::array<std::uint8_t, kBlock> out{};
  std::size_t outStart = 0;
  std::size_t outEnd = 0;
  bool lineUp = true;
  const int received = receivedFd_;
  auto nudge = [received] {
    std::uint64_t one = 1;
    ssize_t ignored = write(received, &one, sizeof one);
    (void)ignored;
  };
  auto hangUp = [&] {
    lineUp = false;
    hungUp_ = true;
    nudge();
  };

  while (!stop_) {
    wakePending_ = false;
    // Read before taking from the ring: Detach asks only after the last
    // write has queued its bytes, so a take that follows sees them all.
    bool draining = drain_;
    bool drained = false;
    if (lineUp) {
      // Write block by block; take more from the ring only once the last
      // block is out, so a slow line holds the writers back through the ring.
      for (;;) {
        if (outStart == outEnd) {
          outStart = 0;
          outEnd = serial->LineTakeForSend(out);
          if (outEnd == 0) {
            drained = true;
            break;
          }
        }
        ssize_t n = write(fd, out.data() + outStart, outEnd - outStart);
        if (n > 0) {
          outStart += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && WouldBlock(errno)) {
          break;
        } else {
          hangUp();
          break;
        }
      }
    }
    if (!lineUp) {
      // Nobody is there to hear it; keep the writers from waiting forever.
      outStart = outEnd = 0;
      while (serial->LineTakeForSend(out) > 0) {
      }
      drained = true;
    }
    if (draining && drained) break;

    std::array<pollfd, 2> fds{};
    fds[0] = {wakeFd, POLLIN, 0};
    fds[1] = {lineUp ? fd : -1, static_cast<short>(POLLIN | (outStart < outEnd ? POLLOUT : 0)), 0};
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      ssize_t ignored = read(wakeFd, &count, sizeof count);
      (void)ignored;
    }
    if (!lineUp) continue;
    if (fds[1].revents & POLLIN) {
      // A few blocks at most, so that a flood cannot hold up sending; a short
      // block means the device had no more for now.
      for (int blocks = 0; blocks < 16; ++blocks) {
        ssize_t n = read(fd, in.data(), in.size());
        if (n > 0) {
          for (std::uint8_t byte : std::span(in.data(), static_cast<std::size_t>(n))) serial->LineReceived(byte);
          nudge();
          if (static_cast<std::size_t>(n) < in.size()) break;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) break;
        hangUp();  // end of file or EIO: the far end has gone
        break;
      }
    }
    if (lineUp && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) hangUp();
  }

  std::lock_guard lock(doneMutex_);
  done_ = true;
  doneCv_.notify_all();
}

}  // namespace horavel
