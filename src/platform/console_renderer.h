// Shows the screen model on the operator's terminal with ANSI sequences.
// Every cell goes out as the UTF-8 form of its CP437 glyph, so nothing a
// caller typed can reach the terminal as a control byte; the only control
// sequences written are the renderer's own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen_presenter.h"

namespace horavel {

// Writes all of `bytes` to fd, riding out EINTR, partial writes and a
// non-blocking fd that is briefly full. False when the fd is gone or stays
// full; never raises SIGPIPE (it holds the signal back around the write
// unless the caller knows it is ignored anyway).
bool WriteFully(int fd, std::string_view bytes, bool sigpipeIgnored = false);

class ConsoleRenderer final : public ScreenPresenter {
 public:
  using TimeSource = std::function<std::chrono::steady_clock::time_point()>;

  // Unforced presents closer together than this are skipped: a flood of small
  // writes costs one drawing per interval.
  static constexpr std::chrono::milliseconds kMinInterval{30};

  // Does not own outFd. `now` is for tests; steady_clock by default.
  explicit ConsoleRenderer(int outFd, TimeSource now = {});

  void Present(ScreenModel& screen, bool force) override;

  // SIGPIPE is ignored for as long as this renderer draws (the console
  // session sees to it): the writes need not hold it back themselves.
  void SetSigpipeIgnored(bool ignored) { sigpipeIgnored_ = ignored; }

  // The next drawing repaints every row, for when the terminal's contents can
  // no longer be trusted.
  void Invalidate() {
    fullRedraw_ = true;
    terminalAttribute_ = -1;
  }

  // PC colour 0-15 to its ANSI SGR foreground code (30-37, 90-97).
  static int AnsiForeground(int pcColour);
  // PC colour 0-7 to its ANSI SGR background code (40-47).
  static int AnsiBackground(int pcColour);

 private:
  void AppendRow(std::string& out, const ScreenModel& screen, int row);

  int fd_;
  TimeSource now_;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool drawnOnce_ = false;
  bool fullRedraw_ = true;
  bool broken_ = false;
  bool sigpipeIgnored_ = false;
  std::uint64_t drawnRevision_ = 0;
  int terminalAttribute_ = -1;  // what the terminal's SGR state is, -1 unknown
  std::string frame_;
  // What the terminal shows, as of the last drawing.
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> shown_{};
};

}  // namespace horavel
