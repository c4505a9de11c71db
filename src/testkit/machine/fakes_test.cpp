#include "testkit/machine/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "testkit/machine/fake_clock.h"
#include "testkit/machine/scripted_line.h"

namespace horavel {
namespace {

// Keys and actions come out in the order they were scripted, none before its
// moment, an action once, on the way to the key after it.
TEST(ScriptedKeyboard, GivesKeysAndRunsActionsInOrderAtTheirMoments) {
  FakeClock clock;
  ScriptedKeyboard keyboard(clock);
  std::string seen;  // what one poll brought: "*" for each action run, then the key or "-"
  keyboard.Type(ExtendedKey(scan::kF1));
  keyboard.TypeText("ab", 100);
  keyboard.Do([&] { seen += "*"; }, 200);
  keyboard.Type("c", 200);
  keyboard.Do([&] { seen += "*"; }, 300);

  struct Poll {
    std::int64_t atMs;
    std::string seen;
  } polls[] = {
      {0, std::string{'\0', scan::kF1}},  // an extended key stays whole
      {99, "-"},                          // nothing before its moment
      {100, "a"},
      {100, "b"},
      {250, "*c"},  // the action runs first, then the key after it
      {299, "-"},
      {300, "*-"},  // an action with no key after it
      {400, "-"},   // runs only once
  };
  for (const auto& p : polls) {
    clock.Advance(p.atMs - clock.MonotonicMs());
    seen.clear();
    auto key = keyboard.PollKey();
    seen += key ? *key : "-";
    EXPECT_EQ(seen, p.seen) << "at " << p.atMs;
  }
}

// The fake clock's wait stops at the next scripted key or action, whichever
// is first, and at the deadline when nothing comes before it.
TEST(ScriptedInputWait, JumpsToTheNextKeyActionOrByte) {
  struct Case {
    const char* what;
    std::int64_t keyAtMs, actionAtMs, byteAtMs;  // -1: none
    std::int64_t reachedMs;
  } cases[] = {
      {"deadline", -1, -1, -1, 1000},
      {"key", 300, -1, -1, 300},
      {"action", -1, 200, -1, 200},
      {"byte", -1, -1, 400, 400},
      {"the earliest", 600, 500, 700, 500},
      {"at least a millisecond", 0, -1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    ScriptedKeyboard keyboard(clock);
    ScriptedLine line(clock);
    if (c.actionAtMs >= 0) keyboard.Do([] {}, c.actionAtMs);
    if (c.keyAtMs >= 0) keyboard.Type("x", c.keyAtMs);
    if (c.byteAtMs >= 0) line.Send("y", c.byteAtMs);
    ScriptedInputWait wait(clock, keyboard, line);
    wait.Until(1000);
    EXPECT_EQ(clock.MonotonicMs(), c.reachedMs);
  }
}

}  // namespace
}  // namespace horavel
