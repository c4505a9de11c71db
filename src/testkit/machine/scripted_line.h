// A caller's line for tests: bytes the caller sends at given moments, every
// byte the program sends kept for checking, and a carrier that a test can
// drop. It moves bytes only when the port asks, so a visit stays on one
// thread and runs the same way every time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <functional>
#include <string>

#include "platform/input_wait.h"
#include "serial/line_driver.h"
#include "testkit/machine/fake_clock.h"
#include "testkit/machine/fakes.h"

namespace horavel {

class ScriptedLine final : public LineDriver {
 public:
  explicit ScriptedLine(Clock& clock) : clock_(clock) {}

  // The caller sends `bytes` once the clock reaches `atMs`. Paced bytes
  // arrive one at a time, each after the program has read the one before, as
  // a person types; unpaced bytes arrive all at once, as a flood does.
  void Send(const std::string& bytes, std::int64_t atMs = 0, bool paced = true);
  void HangUp(std::int64_t atMs = 0) { hangUpAtMs_ = atMs; }
  // The caller stops reading once `text` has reached him: from then on the
  // line takes nothing, and a writer that waits for room waits on the clock.
  void StopReadingAfter(std::string text) { stopAfter_ = std::move(text); }
  // Runs each time the program has queued bytes for the caller, before the
  // line takes them.
  std::function<void()> onQueued;

  // Everything the program has sent so far.
  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  bool Attached() const { return serial_ != nullptr; }
  const std::string& Device() const { return device_; }
  bool answers = true;  // false: nothing answers at any device
  std::string problem;  // what the driver says when nothing answers
  // When the next scripted byte arrives, if one is left.
  std::optional<std::int64_t> NextArrivalMs() const {
    if (incoming_.empty()) return std::nullopt;
    return incoming_.front().atMs;
  }

  // The host's descriptors the program asked for; the line stays scripted.
  std::optional<InheritedLine> inherited;
  bool UseInheritedLine(const InheritedLine& line) override {
    inherited = line;
    return true;
  }
  bool Attach(int port, const std::string& device, SerialPort& serial) override;
  std::string OpenProblem() const override { return answers ? std::string{} : problem; }
  void Detach() override;
  void TransmitQueued() override;
  void Service() override;
  bool WaitForRoom() override;
  bool Carrier() override;
  void SetDtr(bool) override {}
  void SetLineControl(std::uint8_t) override {}
  void SetDivisor(std::uint16_t) override {}

 private:
  // The caller's end takes what is queued, as far as he reads.
  void Take();
  struct Burst {
    std::int64_t atMs;
    std::string bytes;
    bool paced;
    std::size_t next;  // the first byte not yet delivered
  };
  Clock& clock_;
  SerialPort* serial_ = nullptr;
  std::string device_;
  std::deque<Burst> incoming_;
  std::string sent_;
  std::int64_t hangUpAtMs_ = -1;
  std::string stopAfter_;  // empty: the caller reads everything
  bool stopped_ = false;
};

// The fake clock's wait: time jumps to the deadline or to the next scripted
// key, action or byte, whichever comes first, and always moves on by at least a
// millisecond, so that a visit waiting for input that never comes reaches the
// clock's limit instead of spinning.
class ScriptedInputWait final : public InputWait {
 public:
  ScriptedInputWait(FakeClock& clock, ScriptedKeyboard& keyboard, ScriptedLine& line)
      : clock_(clock), keyboard_(keyboard), line_(line) {}
  void Until(std::int64_t deadlineMs) override;

 private:
  FakeClock& clock_;
  ScriptedKeyboard& keyboard_;
  ScriptedLine& line_;
};

}  // namespace horavel
