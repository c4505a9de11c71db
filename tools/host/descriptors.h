// File descriptors as the host handles them: owned, non-blocking where the
// host relays, and written fully.
#pragma once

#include <string>
#include <string_view>

namespace horavel::host {

// Owns one descriptor and closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

 private:
  int fd_ = -1;
};

void SetNonBlocking(int fd);

// Writes all of `bytes`, waiting for room on a non-blocking descriptor at
// most `waitMs` milliseconds in all; false when it could not.
bool WriteAll(int fd, std::string_view bytes, int waitMs = 5000);

// A new pseudo-terminal, the line raw (no echo, no editing, no CR/LF
// translation) before anyone opens its slave, as a modem line is.
struct Pty {
  Fd master;  // non-blocking, closed on exec
  std::string slave;
};
// The error text, empty when the pty was made.
std::string OpenPty(Pty& pty);

// The text of errno, for messages.
std::string ErrnoText();

}  // namespace horavel::host
