#include "platform/console_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace horavel {

ConsoleKeyboard::ConsoleKeyboard(int inFd, TimeSource now) : fd_(inFd), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

bool ConsoleKeyboard::IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

void ConsoleKeyboard::ReadAvailable() {
  // poll before read rather than O_NONBLOCK: the input is often the very
  // terminal description the output uses, and the renderer wants that one
  // blocking. A bounded number of reads keeps a flood from stalling a poll.
  char buffer[256];
  for (int reads = 0; reads < 16; ++reads) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return;
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    lastInput_ = now_();
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

int ConsoleKeyboard::WaitLimitMs() const {
  if (decoder_.HasKey()) return 0;
  if (!decoder_.Pending()) return -1;
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - lastInput_);
  return static_cast<int>(std::max<std::int64_t>(0, (kEscapeWait - waited).count()));
}

std::optional<std::string> ConsoleKeyboard::PollKey() {
  if (!decoder_.HasKey() && !nothingWaiting_) ReadAvailable();
  nothingWaiting_ = false;
  if (!decoder_.HasKey() && decoder_.Pending() && now_() - lastInput_ >= kEscapeWait) decoder_.Timeout();
  return decoder_.Next();
}

}  // namespace horavel
