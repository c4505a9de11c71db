#include "platform/console_renderer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/cp437.h"

namespace horavel {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A non-blocking fd that stays full this long is treated as stuck; the frame
// is abandoned and the next one repaints everything.
constexpr int kFullFdWaitMs = 1000;

const std::array<std::string, 256>& GlyphTexts() {
  static const auto texts = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) cp437::AppendUtf8(t[b], static_cast<std::uint8_t>(b));
    return t;
  }();
  return texts;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(digits[--len]);
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
}

// SIGPIPE is held back around the write so that a reader who went away shows
// up as EPIPE instead of ending the program, whatever its signal settings.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old_);
  }
  ~SigpipeBlock() {
    if (raised_ && !alreadyPending_) {
      // Take back the SIGPIPE our write raised before unblocking it.
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      timespec zero{};
      while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t old_;
  bool alreadyPending_ = false;
  bool raised_ = false;
};

}  // namespace

bool WriteFully(int fd, std::string_view bytes, bool sigpipeIgnored) {
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  int failure = 0;
  {
    std::optional<SigpipeBlock> block;
    if (!sigpipeIgnored) block.emplace();
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      failure = n < 0 ? errno : EIO;
      if (failure == EAGAIN || failure == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, kFullFdWaitMs);
        if (r > 0 || (r < 0 && errno == EINTR)) {
          failure = 0;
          continue;
        }
      }
      if (failure == EPIPE && block) block->Raised();
      break;
    }
  }
  if (failure != 0) errno = failure;
  return failure == 0;
}

ConsoleRenderer::ConsoleRenderer(int outFd, TimeSource now) : fd_(outFd), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

int ConsoleRenderer::AnsiForeground(int pcColour) {
  return ((pcColour & 8) ? 90 : 30) + kPcToAnsi[pcColour & 7];
}

int ConsoleRenderer::AnsiBackground(int pcColour) { return 40 + kPcToAnsi[pcColour & 7]; }

void ConsoleRenderer::AppendRow(std::string& out, const ScreenModel& screen, int row) {
  const auto& glyphs = GlyphTexts();
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  // Only the cells that changed since the last drawing, from the first to the
  // last of them: a tick that moves the clock on sends a few bytes.
  int first = 1, last = kScreenColumns;
  if (!fullRedraw_) {
    while (first <= kScreenColumns && shown[static_cast<std::size_t>(first - 1)] == screen.At(row, first)) ++first;
    if (first > kScreenColumns) return;
    while (shown[static_cast<std::size_t>(last - 1)] == screen.At(row, last)) --last;
  }
  AppendCursorTo(out, row, first);
  for (int column = first; column <= last; ++column) {
    const ScreenCell& cell = screen.At(row, column);
    int attribute = cell.attribute & 0x7F;
    if (attribute != terminalAttribute_) {
      out += "\x1b[";
      AppendNumber(out, AnsiForeground(attribute & 15));
      out.push_back(';');
      AppendNumber(out, AnsiBackground(attribute >> 4));
      out.push_back('m');
      terminalAttribute_ = attribute;
    }
    out += glyphs[cell.glyph];
    shown[static_cast<std::size_t>(column - 1)] = cell;
  }
}

void ConsoleRenderer::Present(ScreenModel& screen, bool force) {
  auto now = now_();
  if (!force && drawnOnce_ && now - lastDraw_ < kMinInterval) return;
  if (!fullRedraw_ && drawnOnce_ && screen.Revision() == drawnRevision_) return;
  drawnOnce_ = true;
  lastDraw_ = now;
  drawnRevision_ = screen.Revision();
  if (broken_) {
    screen.ClearDirty();
    return;
  }

  frame_.clear();
  // Hidden while drawing so it does not flicker across the rows.
  frame_ += "\x1b[?25l";
  if (fullRedraw_) {
    frame_ += "\x1b[0m";
    terminalAttribute_ = -1;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if (fullRedraw_ || screen.RowDirty(row)) AppendRow(frame_, screen, row);
  }
  // The model's cursor may wait one past the last column after a full row.
  AppendCursorTo(frame_, std::clamp(screen.CursorRow(), 1, kScreenRows),
                 std::clamp(screen.CursorColumn(), 1, kScreenColumns));
  if (screen.CursorVisible()) frame_ += "\x1b[?25h";
  screen.ClearDirty();
  fullRedraw_ = false;

  if (!WriteFully(fd_, frame_, sigpipeIgnored_)) {
    // Part of the frame may be on screen and the SGR state is unknown.
    fullRedraw_ = true;
    // The terminal is gone for good; stop building frames for it.
    if (errno == EPIPE || errno == EIO || errno == EBADF) broken_ = true;
  }
}

}  // namespace horavel
