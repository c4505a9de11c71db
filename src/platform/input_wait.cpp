#include "platform/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace horavel {

void PollInputWait::Until(std::int64_t deadlineMs) {
  std::int64_t left = deadlineMs - clock_.MonotonicMs();
  int keyboardLimit = keyboard_.WaitLimitMs();
  if (keyboardLimit >= 0) left = std::min<std::int64_t>(left, keyboardLimit);
  if (left <= 0) return;

  std::vector<pollfd>& fds = fds_;
  fds.clear();
  int keyboardFd = keyboardGone_ ? -1 : keyboard_.WaitFd();
  if (keyboardFd >= 0) fds.push_back({keyboardFd, POLLIN, 0});
  std::size_t firstNudge = fds.size();
  for (int fd : nudges_)
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  std::size_t firstAlarm = fds.size();
  for (int fd : alarms_)
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  std::size_t watchedAt = fds.size();
  if (int fd = watched_ ? watched_->WatchFd() : -1; fd >= 0) fds.push_back({fd, POLLIN, 0});
  // A millisecond late rather than early: poll may return a little before
  // its time, and waking before the tick is due would mean waking twice.
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(left + 1, 60000)));
  if (keyboardFd >= 0 && ready >= 0 && fds[0].revents == 0) keyboard_.NothingWaiting();
  if (ready <= 0) return;
  if (firstNudge > 0 && (fds[0].revents & POLLIN) == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    keyboardGone_ = true;
  for (std::size_t i = firstNudge; i < firstAlarm; ++i) {
    if ((fds[i].revents & POLLIN) == 0) continue;
    // Read it empty so that the next wait blocks again.
    std::uint64_t count = 0;
    ssize_t ignored = ::read(fds[i].fd, &count, sizeof count);
    (void)ignored;
  }
  if (watchedAt < fds.size() && fds[watchedAt].revents != 0) watched_->WatchedReady();
}

}  // namespace horavel
