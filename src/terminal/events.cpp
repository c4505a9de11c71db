/*
 * Turns function keys and elapsed time into pending marks on slots, then runs the marked handlers
 * until none can run. Other keys queue up for TakeLocalKey. A handler that reaches Serve again, as
 * ColourText does, lets other events run nested inside it.
 */
#include "terminal/events.h"

#include <limits>

namespace horavel {

namespace {

std::optional<EventId> FunctionKeyEvent(const std::string& key) {
  // The size test comes first, so an empty or one-byte key is never indexed past its end.
  if (key.size() != 2 || key[0] != '\0') return std::nullopt;
  switch (key[1]) {
    case scan::kF1: return EventId::kF1;
    case scan::kF5: return EventId::kF5;
    case scan::kF6: return EventId::kF6;
    case scan::kF10: return EventId::kF10;
    default: return std::nullopt;
  }
}

}  // namespace

void Events::Bind(EventId id, std::function<void()> handler) { slot(id).handler = std::move(handler); }

void Events::Enable(EventId id, bool on) {
  Slot& s = slot(id);
  // Enabling a tick that is already on leaves its due time alone.
  if (on && !s.enabled && id == EventId::kTick) nextTickMs_ = clock_.MonotonicMs() + kTickIntervalMs;
  s.enabled = on;
  if (!on) s.pending = false;
}

void Events::ReadKeyboard() {
  while (auto key = keyboard_.PollKey()) {
    auto id = FunctionKeyEvent(*key);
    // Repeated presses before the handler runs collapse into one mark; a key without an enabled,
    // bound event is queued as ordinary input.
    if (id && slot(*id).enabled && slot(*id).handler) {
      slot(*id).pending = true;
    } else {
      keys_.push_back(std::move(*key));
    }
  }
}

void Events::CheckTimer() {
  Slot& tick = slot(EventId::kTick);
  if (!tick.enabled) return;
  std::int64_t now = clock_.MonotonicMs();
  if (now < nextTickMs_) return;
  tick.pending = true;
  // Ticks that were missed are not made up: the next one is due a second
  // after the last one that fell due on time, or a second from now.
  nextTickMs_ += kTickIntervalMs;
  // Due at 5000 and seen at 5300, the next is 6000; seen at 7200, it is 8200.
  if (nextTickMs_ <= now) nextTickMs_ = now + kTickIntervalMs;
}

bool Events::RunOnePending() {
  // Every call scans from slot 0, so a waiting tick goes before the function keys.
  for (Slot& s : slots_) {
    if (!s.pending || !s.enabled || s.running || !s.handler) continue;
    s.pending = false;
    s.running = true;
    // The destructor clears the flag even when the handler throws; otherwise this event would stay
    // blocked.
    struct Done {
      Slot& s;
      ~Done() { s.running = false; }
    } done{s};
    ++handlersRun_;
    s.handler();
    return true;
  }
  return false;
}

std::int64_t Events::NextDueMs() const {
  return slot(EventId::kTick).enabled ? nextTickMs_ : std::numeric_limits<std::int64_t>::max();
}

void Events::Serve() {
  if (suspended_ > 0) return;
  if (endingCheck_) endingCheck_();
  ReadKeyboard();
  CheckTimer();
  while (suspended_ == 0 && RunOnePending()) {
  }
}

std::optional<std::string> Events::TakeLocalKey() {
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace horavel
