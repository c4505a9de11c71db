// The operator's keyboard on a terminal: reads whatever the terminal has sent
// without waiting and decodes it into keys.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace horavel {

class ConsoleKeyboard final : public Keyboard {
 public:
  using TimeSource = std::function<std::chrono::steady_clock::time_point()>;

  // An ESC with nothing after it for this long is the ESC key, not the start
  // of a sequence.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // Does not own inFd. `now` is for tests; steady_clock by default.
  explicit ConsoleKeyboard(int inFd, TimeSource now = {});

  std::optional<std::string> PollKey() override;
  int WaitFd() const override { return fd_; }
  int WaitLimitMs() const override;
  void NothingWaiting() override { nothingWaiting_ = true; }

  static bool IsTerminal(int fd);

 private:
  // Feeds the decoder everything that can be read without waiting.
  void ReadAvailable();

  int fd_;
  TimeSource now_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastInput_{};
  bool nothingWaiting_ = false;  // a wait just found the descriptor empty
};

}  // namespace horavel
