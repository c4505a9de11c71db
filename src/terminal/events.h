// The one-second tick and the operator's function keys, served between any
// two steps of the program and while it waits for a key. An event never
// interrupts itself: one further occurrence is remembered and served after
// its handler returns. Events are switched on and off one by one; nothing is
// served while they are suspended (the operator's shell).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace horavel {

enum class EventId : int { kTick = 0, kF5, kF10, kF6, kF1 };
inline constexpr int kEventCount = 5;
inline constexpr int kTickIntervalMs = 1000;

class Events {
 public:
  Events(Clock& clock, Keyboard& keyboard) : clock_(clock), keyboard_(keyboard) {}

  void Bind(EventId id, std::function<void()> handler);
  // Switching the tick on starts its second from now. Switching an event off
  // forgets an occurrence that is waiting.
  void Enable(EventId id, bool on);
  bool Enabled(EventId id) const { return slot(id).enabled; }
  bool Running(EventId id) const { return slot(id).running; }

  // Reads the local keyboard, notes a tick that has fallen due and runs the
  // handlers of waiting events.
  void Serve();
  // When the next tick falls due on the clock's monotonic scale; far in the
  // future while the tick is off.
  std::int64_t NextDueMs() const;
  // The next ordinary local key read by Serve. Function keys whose events are
  // switched on never come out here.
  std::optional<std::string> TakeLocalKey();

  // Run at the start of every Serve while events are not suspended; it may
  // end the program (a signal that stops the visit).
  void SetEndingCheck(std::function<void()> check) { endingCheck_ = std::move(check); }

  // How many handlers have run so far. A walk that reads ahead takes a
  // change for time gone by, in which other nodes may have changed files.
  std::uint64_t HandlersRun() const { return handlersRun_; }

  void Suspend() { ++suspended_; }
  void Resume() { --suspended_; }

 private:
  struct Slot {
    std::function<void()> handler;
    bool enabled = false;
    bool pending = false;
    bool running = false;
  };
  Slot& slot(EventId id) { return slots_[static_cast<int>(id)]; }
  const Slot& slot(EventId id) const { return slots_[static_cast<int>(id)]; }
  void ReadKeyboard();
  void CheckTimer();
  bool RunOnePending();

  Clock& clock_;
  Keyboard& keyboard_;
  std::array<Slot, kEventCount> slots_{};
  std::deque<std::string> keys_;
  std::int64_t nextTickMs_ = 0;
  int suspended_ = 0;
  std::uint64_t handlersRun_ = 0;
  std::function<void()> endingCheck_;
};

// Suspends the events for as long as it lives.
class SuspendedEvents {
 public:
  explicit SuspendedEvents(Events& events) : events_(events) { events_.Suspend(); }
  ~SuspendedEvents() { events_.Resume(); }
  SuspendedEvents(const SuspendedEvents&) = delete;
  SuspendedEvents& operator=(const SuspendedEvents&) = delete;

 private:
  Events& events_;
};

}  // namespace horavel
