/*
 * Polls a descriptor and reads only what is waiting, either on the caller's thread or on the
 * collector's own. Both loops take their bytes through ReadWaiting and end when it gives kClosed.
 * In the collector, mutex_ guards the text and the flags; arrived_ wakes those waiting for text,
 * resumed_ a paused reader, and a pipe one blocked in poll().
 */
#include "testkit/machine/pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace horavel {
namespace {

enum class Step { kRead, kNothing, kClosed };

// One read of what poll() found waiting on `fd`.
Step ReadWaiting(int fd, const pollfd& p, std::string& into) {
  // poll() reports a hang-up or an error even when only POLLIN was asked for, and bytes sent
  // before a hang-up may still be waiting, so these are read too.
  if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return Step::kNothing;
  if ((p.revents & POLLNVAL) != 0) return Step::kClosed;
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return Step::kRead;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Step::kNothing;
  // 0 from a pipe; EIO from a pty master whose slaves are all closed, which
  // it gives only once everything sent before has been read.
  return Step::kClosed;
}

int MillisecondsUntil(PtyDeadline deadline) {
  // Rounding up turns a last 0.3 ms into a wait of 1, so 0 means the deadline has come. A negative
  // timeout would make poll() wait for ever.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

}  // namespace

PtyReadEnd ReadPtyUntil(int fd, std::string& received, std::string_view marker, PtyDeadline deadline) {
  std::size_t searchFrom = 0;
  for (;;) {
    if (!marker.empty() && received.find(marker, searchFrom) != std::string::npos) return PtyReadEnd::kMarker;
    // The last bytes may begin a marker: after 100 bytes, a marker of 6 is next looked for from
    // 95.
    if (received.size() >= marker.size()) searchFrom = received.size() - marker.size() + 1;
    int wait = MillisecondsUntil(deadline);
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) return PtyReadEnd::kClosed;
    // A read that finds the far end closed adds nothing, and what came
    // before it has been searched already.
    if (ready > 0 && ReadWaiting(fd, p, received) == Step::kClosed) return PtyReadEnd::kClosed;
    // A timeout after a longer wait may only be the 60 second cap, so the loop goes round again.
    if (ready == 0 && wait == 0) return PtyReadEnd::kDeadline;
  }
}

PtyCollector::PtyCollector(int fd) : fd_(fd) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  reader_ = std::thread([this] { Collect(); });
}

PtyCollector::~PtyCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  resumed_.notify_all();
  // Closing the write end wakes the reader with end of file on the pipe.
  if (stop_[1] >= 0) ::close(stop_[1]);
  // The reader polls stop_[0], so that end stays open until the join.
  reader_.join();
  if (stop_[0] >= 0) ::close(stop_[0]);
}

void PtyCollector::Collect() {
  std::string chunk;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      resumed_.wait(lock, [this] { return !paused_ || stopping_; });
      if (stopping_) return;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) return;
    chunk.clear();
    Step step = ReadWaiting(fd_, p[0], chunk);
    std::lock_guard lock(mutex_);
    received_ += chunk;
    // Leaving the loop releases the lock, which is taken again below.
    if (step == Step::kClosed) break;
    if (!chunk.empty()) arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  arrived_.notify_all();
}

PtyReadEnd PtyCollector::WaitUntil(const std::function<bool(const std::string&)>& done, PtyDeadline deadline) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not call the collector's own methods.
  arrived_.wait_until(lock, deadline, [&] { return closed_ || done(received_); });
  // Asked before closed_, so text that came just ahead of the close still gives kMarker.
  if (done(received_)) return PtyReadEnd::kMarker;
  return closed_ ? PtyReadEnd::kClosed : PtyReadEnd::kDeadline;
}

PtyReadEnd PtyCollector::WaitFor(std::string_view marker, PtyDeadline deadline) {
  return WaitUntil([marker](const std::string& received) { return received.find(marker) != std::string::npos; },
                   deadline);
}

bool PtyCollector::WaitForClose(PtyDeadline deadline) {
  return WaitUntil([](const std::string&) { return false; }, deadline) == PtyReadEnd::kClosed;
}

void PtyCollector::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void PtyCollector::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  resumed_.notify_all();
}

std::string PtyCollector::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace horavel
