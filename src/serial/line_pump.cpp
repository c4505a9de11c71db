#include "serial/line_pump.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "serial/serial_port.h"

namespace horavel {

namespace {

constexpr std::size_t kBlock = 256;
constexpr std::size_t kMostAnswersWaiting = 16 * kBlock;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One end of the line, read or written without blocking.
struct End {
  int fd;
  bool socket;
  ssize_t Read(std::uint8_t* at, std::size_t n) const {
    return socket ? recv(fd, at, n, MSG_DONTWAIT) : read(fd, at, n);
  }
  ssize_t Write(const std::uint8_t* at, std::size_t n) const {
    return socket ? send(fd, at, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, at, n);
  }
};

void Nudge(int fd) {
  std::uint64_t one = 1;
  // A failed write only means the counter is already far from zero.
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

}  // namespace

LinePump::~LinePump() { Finish(std::chrono::steady_clock::now()); }

bool LinePump::Start(LineEnds ends, SerialPort& serial, LineFilter* filter) {
  if (Running()) return false;
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return false;
  stop_ = false;
  drain_ = false;
  hungUp_ = false;
  givenUp_ = false;
  wakePending_ = false;
  done_ = false;
  wakeFd_ = wake;
  try {
    thread_ = std::thread(&LinePump::Run, this, ends, &serial, filter);
  } catch (const std::system_error&) {
    close(wake);
    wakeFd_ = -1;
    return false;
  }
  return true;
}

void LinePump::Finish(std::chrono::steady_clock::time_point deadline) {
  if (!Running()) return;
  // The thread ends by itself once the ring is empty, or at once if the
  // line is gone.
  drain_ = true;
  Wake();
  {
    std::unique_lock doneLock(doneMutex_);
    doneCv_.wait_until(doneLock, deadline, [this] { return done_; });
  }
  stop_ = true;
  Wake();
  thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
}

void LinePump::Wake() { Nudge(wakeFd_); }

void LinePump::GiveUp() {
  givenUp_ = true;
  if (Running()) Wake();
}

void LinePump::TransmitQueued() {
  // The thread clears the flag before it empties the ring, so bytes pushed
  // after that always find it clear.
  if (wakePending_.exchange(true)) return;
  if (Running()) Wake();
}

void LinePump::Run(LineEnds ends, SerialPort* serial, LineFilter* filter) {
  // A pipe whose reader has gone answers a write with EPIPE, and SIGPIPE,
  // which goes to the writing thread: held here, it never ends the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const End in{ends.input, IsSocket(ends.input)};
  const End out{ends.output, ends.output == ends.input ? in.socket : IsSocket(ends.output)};
  std::array<std::uint8_t, kBlock> block{};
  std::vector<std::uint8_t> keys;
  std::vector<std::uint8_t> replies;
  // What is on its way to the line: `sending` from `sent` on.
  std::vector<std::uint8_t> sending;
  std::size_t sent = 0;
  bool lineUp = true;
  auto hangUp = [&] {
    lineUp = false;
    hungUp_ = true;
    Nudge(receivedFd_);
  };

  while (!stop_) {
    wakePending_ = false;
    if (lineUp && givenUp_) hangUp();
    // Read before taking from the ring: Finish asks only after the last
    // write has queued its bytes, so a take that follows sees them all.
    bool draining = drain_;
    bool drained = false;
    if (lineUp) {
      // Write block by block; take more from the ring only once the last
      // block is out, so a slow line holds the writers back through the ring.
      for (;;) {
        if (sent == sending.size()) {
          sending.clear();
          sent = 0;
          std::size_t n = serial->LineTakeForSend(block);
          if (n == 0) {
            drained = true;
            break;
          }
          if (filter) {
            filter->ToLine(std::span(block.data(), n), sending);
          } else {
            sending.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
          }
          if (sending.empty()) continue;
        }
        ssize_t n = out.Write(sending.data() + sent, sending.size() - sent);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && WouldBlock(errno)) {
          break;
        } else {
          hangUp();  // EPIPE, EIO, a reset connection: the far end has gone
          break;
        }
      }
    }
    if (!lineUp) {
      // Nobody is there to hear it; keep the writers from waiting forever.
      sending.clear();
      sent = 0;
      while (serial->LineTakeForSend(block) > 0) {
      }
      drained = true;
    }
    if (draining && drained) break;

    // The output end is watched even with nothing to send: a reader that
    // closes its end shows as POLLERR at once.
    std::array<pollfd, 3> fds{};
    fds[0] = {wakeFd_, POLLIN, 0};
    const bool oneFd = in.fd == out.fd;
    const auto wantOut = static_cast<short>(sent < sending.size() ? POLLOUT : 0);
    fds[1] = {lineUp ? in.fd : -1, static_cast<short>(POLLIN | (oneFd ? wantOut : 0)), 0};
    fds[2] = {lineUp && !oneFd ? out.fd : -1, wantOut, 0};
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      ssize_t ignored = read(wakeFd_, &count, sizeof count);
      (void)ignored;
    }
    if (!lineUp) continue;
    if (fds[1].revents & POLLIN) {
      // A few blocks at most, so that a flood cannot hold up sending; a short
      // block means the line had no more for now.
      for (int blocks = 0; blocks < 16; ++blocks) {
        ssize_t n = in.Read(block.data(), block.size());
        if (n > 0) {
          auto got = std::span(block.data(), static_cast<std::size_t>(n));
          if (filter) {
            keys.clear();
            filter->FromLine(got, keys, replies);
            for (std::uint8_t byte : keys) serial->LineReceived(byte);
          } else {
            for (std::uint8_t byte : got) serial->LineReceived(byte);
          }
          Nudge(receivedFd_);
          if (got.size() < block.size()) break;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) break;
        hangUp();  // end of file, EIO, ECONNRESET: the far end has gone
        break;
      }
      // Answers to the line go out behind what is already on its way, at
      // the top of the loop.
      // A caller who floods negotiation and reads nothing would grow them
      // without end: past a backlog no client of good will makes, the
      // further answers are dropped.
      if (!replies.empty()) {
        if (sending.size() - sent < kMostAnswersWaiting) sending.insert(sending.end(), replies.begin(), replies.end());
        replies.clear();
      }
    }
    constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
    if (lineUp && ((fds[1].revents & kGone) || (fds[2].revents & kGone))) hangUp();
  }

  std::lock_guard lock(doneMutex_);
  done_ = true;
  doneCv_.notify_all();
}

}  // namespace horavel
