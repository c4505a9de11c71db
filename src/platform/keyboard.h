// The operator's local keyboard. A key is one character, or character 0
// followed by the PC scan code for an extended key (F1 is "\0" ";", 59).
#pragma once

#include <optional>
#include <string>

namespace horavel {

namespace scan {
inline constexpr char kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                      kF9 = 67, kF10 = 68, kF11 = static_cast<char>(133), kF12 = static_cast<char>(134);
inline constexpr char kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                      kPageDown = 81, kInsert = 82, kDelete = 83;
}  // namespace scan

inline std::string ExtendedKey(char scanCode) { return std::string{'\0', scanCode}; }

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next waiting key, or nothing; never waits.
  virtual std::optional<std::string> PollKey() = 0;
  // A descriptor that turns readable when keys may be waiting, -1 for none.
  virtual int WaitFd() const { return -1; }
  // Milliseconds until PollKey wants to be asked again although nothing new
  // arrives (a lone ESC becoming the ESC key), -1 when it does not.
  virtual int WaitLimitMs() const { return -1; }
  // Told by a wait that has just polled WaitFd() and found nothing there, so
  // that the next PollKey need not ask the descriptor again.
  virtual void NothingWaiting() {}
};

// No keyboard at all: standard input is not a terminal.
class NoKeyboard final : public Keyboard {
 public:
  std::optional<std::string> PollKey() override { return std::nullopt; }
};

}  // namespace horavel
