// A local keyboard for tests that need something to happen at a known point
// of a visit: besides keys, it holds actions (change the bank's files as
// another node would, wait for another process) that run when the fake clock
// reaches their moment. The clock moves only while the program waits for a
// key, so an action at a later moment than the keys before it runs while the
// program waits at the prompt after them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace horavel {

class ActingKeyboard final : public Keyboard {
 public:
  explicit ActingKeyboard(Clock& clock) : clock_(clock) {}

  // Every character of `text` as its own key, from `atMs` on.
  void Type(const std::string& text, std::int64_t atMs = 0) {
    for (char c : text) steps_.push_back({atMs, std::string(1, c), nullptr});
  }
  void Do(std::function<void()> action, std::int64_t atMs) { steps_.push_back({atMs, {}, std::move(action)}); }

  std::optional<std::string> PollKey() override {
    while (!steps_.empty() && steps_.front().atMs <= clock_.MonotonicMs()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (!step.action) return step.key;
      step.action();
    }
    return std::nullopt;
  }

 private:
  struct Step {
    std::int64_t atMs;
    std::string key;
    std::function<void()> action;
  };
  Clock& clock_;
  std::deque<Step> steps_;
};

}  // namespace horavel
