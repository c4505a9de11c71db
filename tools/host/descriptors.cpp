/*
 * Wraps the few POSIX calls the host needs for descriptors and ptys. An Fd closes what it owns,
 * OpenPty fills a Pty whose master is such an Fd, and WriteAll copes with the short and refused
 * writes that SetNonBlocking makes possible.
 */
#include "descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace horavel::host {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Close();
    // Release leaves the other object at -1, so just one owner closes the descriptor.
    fd_ = other.Release();
  }
  return *this;
}

void Fd::Close() {
  if (fd_ >= 0) close(fd_);
  // Resetting makes a second Close do nothing; the number may by then belong to another file.
  fd_ = -1;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool WriteAll(int fd, std::string_view bytes, int waitMs) {
  // One deadline covers the whole call, so a slow reader taking a few bytes at a time cannot
  // stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      // The result needs no test: after room, timeout or signal, the loop tries the write again
      // and then checks the deadline.
      poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

std::string OpenPty(Pty& pty) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return "cannot make a pty: " + ErrnoText();
  // The descriptor is owned from here on, so the error returns below need not close it.
  pty.master = Fd(master);
  if (grantpt(master) != 0 || unlockpt(master) != 0) return "cannot unlock the pty: " + ErrnoText();
  const char* name = ptsname(master);
  if (!name) return "the pty has no name: " + ErrnoText();
  pty.slave = name;
  // Settings made on the master side are the slave's.
  termios line{};
  if (tcgetattr(master, &line) == 0) {
    cfmakeraw(&line);
    tcsetattr(master, TCSANOW, &line);
  }
  SetNonBlocking(master);
  return {};
}

// Call this before anything else that may change errno.
std::string ErrnoText() { return std::strerror(errno); }

}  // namespace horavel::host
