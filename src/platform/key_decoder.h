// Turns the bytes the operator's terminal sends into keys as the Keyboard
// interface hands them out: one character, or "\0" and a PC scan code.
// It keeps no clock: the owner calls Timeout() when no byte has come for a
// short while, which is what makes a lone ESC the ESC key.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace horavel {

class KeyDecoder {
 public:
  // Longest escape sequence kept; the rest of a longer one is swallowed.
  static constexpr std::size_t kMaxSequence = 16;

  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);

  // The input went quiet: a pending lone ESC becomes the ESC key, and an
  // unfinished sequence or UTF-8 character is dropped.
  void Timeout();

  // Something is waiting for more bytes (or for Timeout()).
  bool Pending() const { return state_ != State::kGround; }

  bool HasKey() const { return !keys_.empty(); }
  std::optional<std::string> Next();

 private:
  enum class State { kGround, kEscape, kEscapeIntermediate, kCsi, kSs3, kLinuxFunction, kUtf8 };

  void Ground(std::uint8_t byte);
  void Escape(std::uint8_t byte);
  void Sequence(std::uint8_t byte);
  void Utf8(std::uint8_t byte);
  void Key(char c) { keys_.emplace_back(1, c); }
  void Extended(char scanCode);
  void Reset();

  std::deque<std::string> keys_;
  State state_ = State::kGround;
  std::string sequence_;  // parameter and intermediate bytes of the sequence
  bool overlong_ = false;
  char32_t codePoint_ = 0;
  int utf8Needed_ = 0;
  int utf8Length_ = 0;
};

}  // namespace horavel
