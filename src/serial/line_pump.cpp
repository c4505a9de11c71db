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
  const bool socket = IsSocket(ends.output);
  directSocket_ = socket;
  directFd_ = filter == nullptr && (socket || isatty(ends.output)) ? ends.output : -1;
  // Reading raises no signal, so any kind of input will do.
  directInSocket_ = ends.input == ends.output ? socket : IsSocket(ends.input);
  serial_ = &serial;
  directIn_ = filter == nullptr ? ends.input : -1;
  try {
    thread_ = std::thread(&LinePump::Run, this, ends, &serial, filter);
  } catch (const std::system_error&) {
    directFd_ = -1;
    directIn_ = -1;
    close(wake);
    wakeFd_ = -1;
    return false;
  }
  return true;
}

int LinePump::WatchFd() const { return hungUp_ || givenUp_ ? -1 : directIn_.load(); }

void LinePump::ReceiveNow() {
  // The line thread woke for the same bytes. If it is reading them now, it
  // nudges the receive eventfd once they are in the ring: waiting for its
  // lock would put the program's thread to sleep for nothing.
  std::unique_lock lock(receiving_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const int fd = directIn_;
  if (fd < 0 || hungUp_ || givenUp_) return;
  const End in{fd, directInSocket_};
  std::array<std::uint8_t, kBlock> block{};
  ssize_t n = in.Read(block.data(), block.size());
  if (n > 0) {
    for (std::uint8_t byte : std::span(block.data(), static_cast<std::size_t>(n))) serial_->LineReceived(byte);
  } else if (n == 0 || (errno != EINTR && !WouldBlock(errno))) {
    // The far end has gone. The thread sees it too and does the rest; till
    // then this wait must not find the same end again and again.
    hungUp_ = true;
  }
}

std::size_t LinePump::SendNow(std::span<const std::uint8_t> bytes) {
  const int fd = directFd_;
  if (fd < 0 || hungUp_ || givenUp_ || bytes.empty()) return 0;
  const End out{fd, directSocket_};
  ssize_t n = out.Write(bytes.data(), bytes.size());
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void LinePump::Finish(std::chrono::steady_clock::time_point deadline) {
  if (!Running()) return;
  directFd_ = -1;
  {
    std::lock_guard lock(receiving_);
    directIn_ = -1;
  }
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

// What the line thread carries from one turn of its loop to the next.
struct LinePump::Flow {
  End in;
  End out;
  SerialPort* serial;
  LineFilter* filter;
  std::array<std::uint8_t, kBlock> block{};
  std::vector<std::uint8_t> keys{};
  std::vector<std::uint8_t> replies{};
  // What is on its way to the line: `sending` from `sent` on.
  std::vector<std::uint8_t> sending{};
  std::size_t sent = 0;
  bool lineUp = true;

  bool SendPending() const { return sent < sending.size(); }
};

void LinePump::Run(LineEnds ends, SerialPort* serial, LineFilter* filter) {
  // A pipe whose reader has gone answers a write with EPIPE, and SIGPIPE,
  // which goes to the writing thread: held here, it never ends the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const End in{ends.input, IsSocket(ends.input)};
  const End out{ends.output, ends.output == ends.input ? in.socket : IsSocket(ends.output)};
  Flow flow{in, out, serial, filter};

  while (!stop_) {
    wakePending_ = false;
    if (flow.lineUp && givenUp_) HangUp(flow);
    // Read before taking from the ring: Finish asks only after the last
    // write has queued its bytes, so a take that follows sees them all.
    bool draining = drain_;
    bool drained = Send(flow);
    if (draining && drained) break;

    // The output end is watched even with nothing to send: a reader that
    // closes its end shows as POLLERR at once.
    std::array<pollfd, 3> fds{};
    fds[0] = {wakeFd_, POLLIN, 0};
    const bool oneFd = in.fd == out.fd;
    const auto wantOut = static_cast<short>(flow.SendPending() ? POLLOUT : 0);
    fds[1] = {flow.lineUp ? in.fd : -1, static_cast<short>(POLLIN | (oneFd ? wantOut : 0)), 0};
    fds[2] = {flow.lineUp && !oneFd ? out.fd : -1, wantOut, 0};
    // Asleep for good only while nothing gathered waits to fall due.
    if (poll(fds.data(), fds.size(), serial->LineWaitMs()) < 0) continue;  // EINTR
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      ssize_t ignored = read(wakeFd_, &count, sizeof count);
      (void)ignored;
    }
    if (!flow.lineUp) continue;
    if (fds[1].revents & POLLIN) Receive(flow);
    constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
    if (flow.lineUp && ((fds[1].revents & kGone) || (fds[2].revents & kGone))) HangUp(flow);
  }

  std::lock_guard lock(doneMutex_);
  done_ = true;
  doneCv_.notify_all();
}

bool LinePump::Send(Flow& flow) {
  SerialPort& serial = *flow.serial;
  if (flow.lineUp) {
    // Write block by block; take more from the ring only once the last
    // block is out, so a slow line holds the writers back through the ring.
    for (;;) {
      if (!flow.SendPending()) {
        flow.sending.clear();
        flow.sent = 0;
        std::size_t n = serial.LineTakeForSend(flow.block);
        if (n == 0) return true;
        if (flow.filter) {
          flow.filter->ToLine(std::span(flow.block.data(), n), flow.sending);
        } else {
          flow.sending.assign(flow.block.begin(), flow.block.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (flow.sending.empty()) continue;
      }
      ssize_t n = flow.out.Write(flow.sending.data() + flow.sent, flow.sending.size() - flow.sent);
      if (n > 0) {
        flow.sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && WouldBlock(errno)) {
        break;
      } else {
        HangUp(flow);  // EPIPE, EIO, a reset connection: the far end has gone
        break;
      }
    }
    if (flow.lineUp) return false;
  }
  // Nobody is there to hear it; keep the writers from waiting forever.
  flow.sending.clear();
  flow.sent = 0;
  while (serial.LineTakeForSend(flow.block) > 0) {
  }
  return true;
}

void LinePump::Receive(Flow& flow) {
  // A few blocks at most, so that a flood cannot hold up sending; a short
  // block means the line had no more for now.
  for (int blocks = 0; blocks < 16; ++blocks) {
    // A waiting program thread may read the line too (ReceiveNow): each
    // block reaches the ring before the other can read the next.
    std::unique_lock receiving(receiving_);
    ssize_t n = flow.in.Read(flow.block.data(), flow.block.size());
    if (n > 0) {
      auto got = std::span(flow.block.data(), static_cast<std::size_t>(n));
      if (flow.filter) {
        flow.keys.clear();
        flow.filter->FromLine(got, flow.keys, flow.replies);
        for (std::uint8_t byte : flow.keys) flow.serial->LineReceived(byte);
      } else {
        for (std::uint8_t byte : got) flow.serial->LineReceived(byte);
      }
      Nudge(receivedFd_);
      if (got.size() < flow.block.size()) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) break;
    HangUp(flow);  // end of file, EIO, ECONNRESET: the far end has gone
    break;
  }
  // Answers to the line go out behind what is already on its way, at the
  // top of the loop. A caller who floods negotiation and reads nothing would
  // grow them without end: past a backlog no client of good will makes, the
  // further answers are dropped.
  if (!flow.replies.empty()) {
    if (flow.sending.size() - flow.sent < kMostAnswersWaiting)
      flow.sending.insert(flow.sending.end(), flow.replies.begin(), flow.replies.end());
    flow.replies.clear();
  }
}

void LinePump::HangUp(Flow& flow) {
  flow.lineUp = false;
  hungUp_ = true;
  Nudge(receivedFd_);
}

}  // namespace horavel
