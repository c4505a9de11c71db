/*
 * Drives Events with a fake clock and a scripted keyboard, so time and key presses move only when
 * a test says so. Handlers write their names into one shared list, and its order shows what ran,
 * what was nested and what was forgotten. Nothing runs until a test calls Serve.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/events.h"
#include "testkit/machine/fake_clock.h"
#include "testkit/machine/fakes.h"

namespace horavel {
namespace {

struct EventsTest : ::testing::Test {
  // The clock and the keyboard come first because Events keeps references to both.
  FakeClock clock;
  ScriptedKeyboard keyboard{clock};
  Events events{clock, keyboard};
  std::vector<std::string> served;

  void Bind(EventId id, const std::string& name, std::function<void()> inside = {}) {
    // Each run leaves two entries, the name and then "/name", so an event served inside another
    // appears between the outer pair.
    events.Bind(id, [this, name, inside] {
      served.push_back(name);
      if (inside) inside();
      served.push_back("/" + name);
    });
    events.Enable(id, true);
  }
};

TEST_F(EventsTest, TickFallsDueOncePerSecondAndMissedTicksAreNotMadeUp) {
  Bind(EventId::kTick, "tick");
  clock.Advance(999);
  events.Serve();
  EXPECT_TRUE(served.empty());
  clock.Advance(1);
  events.Serve();
  EXPECT_EQ(served.size(), 2u);
  clock.Advance(10000);  // ten seconds without a chance to serve
  // The tick was due at 2000 and it is now 11000, counted from the start. The first call serves it
  // and moves the next to 12000; the second finds nothing due.
  events.Serve();
  events.Serve();
  EXPECT_EQ(served.size(), 4u) << "one tick for the whole gap";
  clock.Advance(1000);
  events.Serve();
  EXPECT_EQ(served.size(), 6u);
}

TEST_F(EventsTest, AnEventNeverInterruptsItselfButRemembersOneMore) {
  int pressesInside = 0;
  Bind(EventId::kF1, "F1", [&] {
    // Only the first run types keys; otherwise each run would leave another press waiting and
    // Serve would not return.
    if (pressesInside++ == 0) {
      keyboard.Type(ExtendedKey(scan::kF1));
      keyboard.Type(ExtendedKey(scan::kF1));
      events.Serve();  // nested: F1 is running, so both presses wait as one
    }
  });
  keyboard.Type(ExtendedKey(scan::kF1));
  events.Serve();
  // The nested call skips the running F1, and the outer loop serves the merged press once the
  // handler has returned.
  EXPECT_EQ(served, (std::vector<std::string>{"F1", "/F1", "F1", "/F1"}));
}

TEST_F(EventsTest, OtherEventsAreServedInsideAHandler) {
  Bind(EventId::kTick, "tick");
  Bind(EventId::kF10, "F10", [&] {
    clock.Advance(1000);
    events.Serve();
  });
  keyboard.Type(ExtendedKey(scan::kF10));
  events.Serve();
  EXPECT_EQ(served, (std::vector<std::string>{"F10", "tick", "/tick", "/F10"}));
}

TEST_F(EventsTest, SwitchedOffKeysAreForgottenAsEventsAndPassAsKeys) {
  Bind(EventId::kF5, "F5");
  events.Enable(EventId::kF5, false);
  keyboard.Type(ExtendedKey(scan::kF5));
  keyboard.Type("a");
  events.Serve();
  // A key is sorted when it is read, so the F5 already queued as an ordinary key does not become
  // an event now.
  events.Enable(EventId::kF5, true);
  events.Serve();
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(events.TakeLocalKey(), ExtendedKey(scan::kF5));
  EXPECT_EQ(events.TakeLocalKey(), "a");
  EXPECT_EQ(events.TakeLocalKey(), std::nullopt);
}

TEST_F(EventsTest, SwitchingOffForgetsAWaitingOccurrence) {
  Bind(EventId::kF6, "F6");
  Bind(EventId::kF5, "F5", [&] { events.Enable(EventId::kF6, false); });
  keyboard.Type(ExtendedKey(scan::kF5));
  keyboard.Type(ExtendedKey(scan::kF6));
  // Both keys are read before a handler runs. F5 has the earlier slot, so its handler switches F6
  // off while F6 is still waiting.
  events.Serve();
  events.Enable(EventId::kF6, true);
  events.Serve();
  EXPECT_EQ(served, (std::vector<std::string>{"F5", "/F5"}));
}

TEST_F(EventsTest, NothingIsServedWhileSuspendedAndAtMostOneTickAfter) {
  Bind(EventId::kTick, "tick");
  Bind(EventId::kF1, "F1");
  {
    SuspendedEvents shell(events);
    clock.Advance(30000);
    keyboard.Type(ExtendedKey(scan::kF1));
    events.Serve();
    EXPECT_TRUE(served.empty());
  }
  events.Serve();
  // The F1 press stayed in the keyboard until this call. The tick comes first because slots are
  // scanned in EventId order, and 30 missed seconds give one tick.
  EXPECT_EQ(served, (std::vector<std::string>{"tick", "/tick", "F1", "/F1"}));
}

TEST_F(EventsTest, AHandlerThatEndsTheProgramLeavesTheEventUsable) {
  events.Bind(EventId::kF5, [] { throw 42; });
  events.Enable(EventId::kF5, true);
  keyboard.Type(ExtendedKey(scan::kF5));
  // The exception passes through Serve to its caller; the guard around the handler resets the
  // running flag on the way.
  EXPECT_THROW(events.Serve(), int);
  EXPECT_FALSE(events.Running(EventId::kF5));
}

}  // namespace
}  // namespace horavel
