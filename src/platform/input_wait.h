// Waiting for input without spinning: until a key may be waiting on the
// local keyboard, bytes may have arrived on the caller's line, or a deadline
// (the next tick) has come.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace horavel {

class InputWait {
 public:
  virtual ~InputWait() = default;
  // Returns when input may be waiting, or at `deadlineMs` on the clock's
  // monotonic scale at the latest; it may return early.
  virtual void Until(std::int64_t deadlineMs) = 0;
};

// Someone else's descriptor that a wait watches too (the caller's line),
// which may change from wait to wait: when it turns readable, or reports its
// end, the wait lets its owner read it on the waiting thread, so that a key
// wakes that thread at once rather than through another thread.
class WatchedInput {
 public:
  virtual ~WatchedInput() = default;
  // -1 while there is nothing to watch.
  virtual int WatchFd() const { return -1; }
  // WatchFd() has something to read, or has ended. Whatever it does, the
  // descriptor must not report the same again forever: an ended one is
  // watched no more.
  virtual void WatchedReady() {}
};

// poll() on the keyboard's descriptor and on two kinds of others: eventfds
// that only say "look now" (the line's bytes have arrived), which are read
// empty, and descriptors that stay readable once something has happened
// (a signal has come), which are left as they are.
class PollInputWait final : public InputWait {
 public:
  PollInputWait(Clock& clock, Keyboard& keyboard, std::vector<int> nudges, std::vector<int> alarms,
                WatchedInput* watched = nullptr)
      : clock_(clock),
        keyboard_(keyboard),
        nudges_(std::move(nudges)),
        alarms_(std::move(alarms)),
        watched_(watched) {}
  void Until(std::int64_t deadlineMs) override;

 private:
  Clock& clock_;
  Keyboard& keyboard_;
  std::vector<int> nudges_;
  std::vector<int> alarms_;
  WatchedInput* watched_;
  std::vector<struct pollfd> fds_;  // kept from wait to wait
  bool keyboardGone_ = false;  // its terminal hung up: polling it would spin
};

}  // namespace horavel
