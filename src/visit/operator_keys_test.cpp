// The one-second tick and the operator's keys in whole visits, on the fake
// clock: the visit's minutes, the idle limit, the carrier, F1, F5, F6, F10.
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "testkit/visit_harness.h"
#include "visit/operator_keys.h"
#include "visit/startup.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;
const std::string kToday = "03-05-2026";
const std::string kClosing = "Excuse me kind user, the bank is closing now...";
const std::string kIdle = "Call 911, Patron seems to be motionless!!!!";

// A test first calls Start, then schedules its keys by fake time, and only then calls Run, which
// plays the visit to its end; the checks read what that one visit left on the line, the screen and
// in the files.
struct Keys : ::testing::Test {
  VisitHarness h;
  void Start(std::vector<std::string> config, int minutes) {
    // These keys follow the test's own in every visit made with Start. The one patron below holds
    // 100 minutes, so a deposit of 10 by a caller with 30 minutes leaves him 20 online and 110 in
    // the account.
    config.insert(config.end(), {"accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"});
    h.WriteConfig(config);
    h.WriteCaller("Ann Smith", minutes, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
  }
  bool Sent(const std::string& text) const { return h.line.Sent().find(text) != std::string::npos; }
  // Seconds of fake time when the goodbye began (the one-second pause of
  // the goodbye follows it).
  double EndedAt() { return static_cast<double>(h.clock.MonotonicMs() - 1000) / 1000; }
};

TEST_F(Keys, TheBankClosesAtTheTickThatUsesUpTheCallersMinutes) {
  // Three minutes are 3 * 60 = 180 ticks, and typing d1 and Enter at the menu does not move the
  // closing. Zero or negative minutes do not stop the visit from starting: the first tick, at 1 s,
  // closes it.
  struct Case {
    int minutes;
    std::string keys;
    double endsAt;
  } cases[] = {{3, "", 180}, {3, "d1\r", 180}, {0, "", 1}, {-4, "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minutes) + " minutes, keys " + c.keys);
    // A harness for each case, as a visit moves the clock and may rewrite the files; the fixture's
    // own h stays unused here.
    VisitHarness v;
    v.WriteConfig({"accountlimit 0", "maxdepositlimit 60"});
    v.WriteCaller("Ann Smith", c.minutes, false);
    v.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
    v.line.Send(c.keys);
    EXPECT_EQ(v.Run("/COM1"), kExitNormal);
    EXPECT_NE(v.line.Sent().find(" \r\n" + kClosing + "\r\nPlease feel free to drop by at some later date...\r\n \r\n"),
              std::string::npos);
    // A closing at 180 s leaves the clock near 181000 ms, and the goodbye's pause is taken off
    // again. With a tolerance of half a second, a closing one tick early or late fails.
    EXPECT_NEAR(static_cast<double>(v.clock.MonotonicMs() - 1000) / 1000, c.endsAt, 0.5);
    EXPECT_NE(v.line.Sent().find("Thank-you for dropping in"), std::string::npos);
  }
}

TEST_F(Keys, TheIdleLimitCountsFromTheLastKeyOfEitherSide) {
  // A timeout of 2 is 120 s. With no key the visit ends at 120; a key at 60 s starts the count
  // again, so it ends at 60 + 120 = 180, whichever side typed it. A keyAtMs of -1 means that no
  // key is sent.
  struct Case {
    const char* name;
    bool local;
    std::int64_t keyAtMs;
    double endsAt;
  } cases[] = {{"nobody types", false, -1, 120}, {"the caller at 60 s", false, 60000, 180},
               {"the operator at 60 s", true, 60000, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VisitHarness v;
    v.WriteConfig({"timeout 2"});
    // Thirty minutes are 1800 s, far beyond the idle limit, so the closing of the bank cannot be
    // what ends these visits.
    v.WriteCaller("Ann Smith", 30, false);
    v.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
    if (c.keyAtMs >= 0 && c.local) v.keyboard.Type("x", c.keyAtMs);
    if (c.keyAtMs >= 0 && !c.local) v.line.Send("x", c.keyAtMs);
    EXPECT_EQ(v.Run("/COM1"), kExitNormal);
    EXPECT_NE(v.line.Sent().find(" \r\n" + kIdle + "\r\nReturning control to BBS\r\n \r\n"), std::string::npos);
    EXPECT_NEAR(static_cast<double>(v.clock.MonotonicMs() - 1000) / 1000, c.endsAt, 1.0);
  }
}

TEST_F(Keys, ALostCarrierEndsAtOnceWithoutWritingBackLocalUseNeverTestsIt) {
  Start({}, 30);
  // The deposit gives the visit something to write back. Without it, the two counts of zero writes
  // below would hold even for a visit that did save its changes on a lost carrier.
  h.line.Send("d10\r");
  h.line.HangUp(5000);
  EXPECT_EQ(h.Run("/COM1"), kExitCarrierLost);
  EXPECT_EQ(h.LogTexts().back(), "User dropped carrier while online.");
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 0);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 0);
  EXPECT_FALSE(h.line.Attached());

  VisitHarness local;
  local.WriteConfig({});
  local.WriteCaller("Ann Smith", 30, false);
  local.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
  // The line is dead from the start, yet the local visit must still be running at 10 s to read the
  // q; a test of the carrier would have ended it with another exit status.
  local.line.HangUp(0);
  local.keyboard.Type("q", 10000);
  EXPECT_EQ(local.Run("/LOCAL"), kExitNormal);
}

// A caller who stops reading in the middle of the menu: the write that finds
// his line full waits no longer than the idle limit, then the visit ends as
// a lost carrier, nothing written back.
TEST_F(Keys, ACallerWhoStopsReadingIsALostCarrierAfterTheIdleLimit) {
  Start({"timeout 2"}, 30);
  h.line.StopReadingAfter("Welcome to the DeveVove, how may I help you?");
  EXPECT_EQ(h.Run("/COM1"), kExitCarrierLost);
  EXPECT_EQ(h.LogTexts().back(), "User dropped carrier while online.");
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 0);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 0);
  // The line fills up while the first menu is being sent, so the two minutes run from about zero.
  // The upper bound also rules out the one-second pause of a goodbye, which would bring the clock
  // to 121000.
  EXPECT_GE(h.clock.MonotonicMs(), 120000);
  EXPECT_LT(h.clock.MonotonicMs(), 121000);
}

TEST_F(Keys, FOneShowsTheHelpLineAtOnceAndCountsASecondEachTime) {
  Start({}, 3);
  // Both presses fall halfway between two ticks. Each one uses up a second of the visit, so the
  // 180 s of three minutes end at 178; one extra second alone would give 179, outside the
  // tolerance.
  h.keyboard.Type(ExtendedKey(scan::kF1), 10500);
  h.keyboard.Type(ExtendedKey(scan::kF1), 11500);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_NEAR(EndedAt(), 178, 0.6) << "two extra seconds counted";
  EXPECT_EQ(h.screen.RowText(25).substr(0, 9), "Ann Smith") << "the second F1 brought the status line back";
}

TEST_F(Keys, FFiveSendsTheCallerBackWithEverythingWritten) {
  Start({}, 30);
  h.line.Send("d10\r");
  h.keyboard.Type(ExtendedKey(scan::kF5), 5000);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  // F5 ends the visit as a normal one, so the deposit is kept on both sides: 30 - 10 = 20 minutes
  // online and 100 + 10 = 110 in the account.
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 20);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 110);
  EXPECT_TRUE(Sent("Thank-you for dropping in Horavel today"));
}

TEST_F(Keys, TheCallerCannotSendTheOperatorsKeys) {
  Start({}, 30);
  // F1 and F5 as a PC keyboard gives them, and as a terminal's escape codes.
  h.line.Send(std::string("\0;", 2) + std::string("\0?", 2) + "\x1bOP\x1b[15~");
  h.line.Send("q", 3000);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  // The four sequences are 2 + 2 + 3 + 5 = 12 bytes. Each byte counts as a key of its own and
  // brings the menu again, which with the first menu makes 13.
  EXPECT_EQ(VisitHarness::Occurrences(h.line.Sent(), "Welcome to the DeveVove"), 13) << "12 ordinary keys";
  EXPECT_GE(EndedAt(), 3) << "the caller's F5 did not end the visit: his q did";
  EXPECT_EQ(h.screen.RowText(25).substr(0, 9), "Ann Smith") << "nor did his F1 show the help line";
}

TEST_F(Keys, FSixShellsOutWhileTheCallersKeysWaitInTheRing) {
  Start({}, 30);
  h.keyboard.Type(ExtendedKey(scan::kF6), 2000);
  std::int64_t shellAt = -1;
  // Called in the middle of Run, while the visit is inside the shell. The s therefore reaches the
  // line after the hold message and before the one that says the President is back.
  h.shell.whileRunning = [&] {
    shellAt = h.clock.MonotonicMs();
    h.line.Send("s", shellAt, false);  // typed while the operator is away
  };
  h.line.Send("xq", 4000);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.shell.runs, 1);
  std::string sent = h.line.Sent();
  auto away = sent.find("Please Hold... President has shelled to DOS...\r\n");
  auto back = sent.find("The President is back, you may continue your transaction...\r\n \r\n");
  ASSERT_NE(away, std::string::npos);
  // If the second message were missing, back would be npos, the largest position, and this check
  // would pass; the comparison for the statistics then fails, since no position is greater than
  // npos.
  ASSERT_LT(away, back);
  EXPECT_GT(sent.find("TIME BANK STATISTICS"), back) << "the key typed meanwhile was served afterwards";
  EXPECT_EQ(VisitHarness::Occurrences(h.LogFile(), "HORAVEL  SysOp shelled to the system.\r\n"), 1);
}

// A visit in which the operator opens a chat with F10 at 1 s and the caller
// types `typed` from 1.5 s on, then ESC at `escapeAtMs`.
struct ChatVisit {
  VisitHarness h;
  // Returns only what the caller received inside the chat: the text after the greeting and before
  // the echo of ESC. The q half a second after ESC ends the visit, so Run comes back without
  // waiting for a time limit.
  std::string Run(const std::string& typed, std::int64_t escapeAtMs, const std::string& credit = "yes") {
    h.WriteConfig({"creditforchat " + credit, "informativestatement 33", "highlightedwords 47", "statement 36"});
    h.WriteCaller("Ann Smith", 30, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
    h.keyboard.Type(ExtendedKey(scan::kF10), 1000);
    h.line.Send(typed, 1500);
    h.line.Send("\x1b", escapeAtMs);
    h.line.Send("q", escapeAtMs + 500);
    EXPECT_EQ(h.Run("/COM1"), kExitNormal);
    return Between("The Bank President wishes to have a word with you...\r\n \r\n", "\x1b \r\nUrgent business");
  }
  std::string Between(const std::string& before, const std::string& after) const {
    const std::string& sent = h.line.Sent();
    auto from = sent.find(before);
    // The search for the end starts behind the first text, so an earlier match cannot give a
    // negative length. When either text is missing, the whole output is returned, and the failed
    // comparison shows what was sent instead.
    auto to = from == std::string::npos ? from : sent.find(after, from + before.size());
    if (from == std::string::npos || to == std::string::npos) return "(not found in) " + sent;
    return sent.substr(from + before.size(), to - from - before.size());
  }
};

std::string Erased(int n) {
  std::string bytes;
  // Step back, overwrite with a blank, step back again: three bytes for each erased character, so
  // Erased(7) is 21 bytes long.
  for (int i = 0; i < n; ++i) bytes += "\b \b";
  return bytes;
}

TEST(Chat, LinesWrapAtTheSeventyEighthKey) {
  // After 70 letters and a blank, the n of "wrapping" is the 78th key. The seven letters "wrappin"
  // are erased and sent again on the new line, and the g follows them there. With 77 letters the
  // blank itself is the 78th key, so there is no word to move.
  const std::string a70(70, 'a'), a77(77, 'a'), a78(78, 'a');
  struct Case {
    const char* name;
    // The literals with \x7f are split because a hex escape takes every hex digit that follows; an
    // unsplit c or d would become part of the number.
    std::string typed;
    std::string expected;
  } cases[] = {
      {"no blank: a new line, the 79th key begins it", a78 + "b", a78 + " \r\nb"},
      {"inside a word: the word moves", a70 + " wrapping", a70 + " wrappin" + Erased(7) + " \r\nwrappin" + "g"},
      {"on a blank: nothing erased, one blank begins the line", a77 + " c", a77 + " " + " \r\n" + " " + "c"},
      {"backspace erases from both screens, not at a line start", "ab\bc\r\bd", "ab\b \bc \r\nd"},
      {"delete erases as backspace does", "ab\x7f" "c\r\x7f" "d", "ab\b \bc \r\nd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatVisit chat;
    EXPECT_EQ(chat.Run(c.typed, 60000), c.expected);
  }
}

TEST(Chat, CreditIsTheWholeMinutesOfTheChatOnlyWithYes) {
  // The chat opens at 1000 ms, so the cases last 59 s and 125 s. 59 / 60 gives 0 minutes, which is
  // still announced and logged; 125 / 60 gives 2, so 30 becomes 32. Capitals are accepted, but a
  // bare y gives no credit and no log line, marked here by a null logged.
  struct Case {
    std::int64_t escapeAtMs;
    const char* credit;
    int minutesAfter;
    const char* logged;
  } cases[] = {{1000 + 59000, "yes", 30, "0 minutes added for chat time."},
               {1000 + 125000, "YES", 32, "2 minutes added for chat time."},
               {1000 + 125000, "y", 30, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credit);
    ChatVisit chat;
    chat.Run("hi", c.escapeAtMs, c.credit);
    auto logs = chat.h.LogTexts();
    EXPECT_EQ(logs.at(2), "SysOp broke into chat mode.");
    EXPECT_EQ(chat.h.ReadCaller().MinutesLeft(), c.minutesAfter);
    if (c.logged) {
      EXPECT_NE(std::find(logs.begin(), logs.end(), c.logged), logs.end());
      std::string digits = std::to_string(c.minutesAfter - 30);
      EXPECT_EQ(chat.Between("You have been credited with ", "\r\n"),
                digits + " minute(s) for the chat.(ie. " + digits + " minutes have been added to your online time.)");
    } else {
      EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                              [](const std::string& l) { return l.find("chat time") != std::string::npos; }),
                0);
    }
  }
}

// A credit the minutes cannot hold is announced and logged as any other,
// then given to the trap as an overflow; the minutes stay, and five such
// chats are the fifth failure that ends the run.
TEST(Chat, ACreditPastSixteenBitsIsAnOverflowAndLeavesTheMinutes) {
  for (int chats : {1, 5}) {
    SCOPED_TRACE(std::to_string(chats) + " chats");
    VisitHarness h;
    h.WriteConfig({"creditforchat yes"});
    // 32767 is the largest signed 16-bit value, so the 2 minutes earned by a chat of 125 s would
    // make 32769.
    h.WriteCaller("Ann Smith", 32767, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
    std::int64_t at = 1000;
    // A round takes 126 s from F10 to the x, so steps of 130 s keep the chats apart. After the
    // loop, at lies one step past the last F10, and the q comes when that chat is over: at 131 s
    // for a single chat.
    for (int i = 0; i < chats; ++i, at += 130000) {
      h.keyboard.Type(ExtendedKey(scan::kF10), at);
      h.line.Send("\x1b", at + 125000);
      h.line.Send("x", at + 126000);  // past the chat's closing pause
    }
    h.line.Send("q", at);
    const int status = h.Run("/COM1");
    const auto logs = h.LogTexts();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "2 minutes added for chat time."), chats);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Error # 6 - Check docs for details."), chats);
    if (chats < kFailuresThatEndTheRun) {
      EXPECT_EQ(status, kExitNormal);
      EXPECT_EQ(h.ReadCaller().MinutesLeft(), 32767);
    } else {
      EXPECT_EQ(status, kExitTooManyFailures);
    }
  }
}

TEST(ChatTime, AChatAcrossMidnightCountsItsRealLength) {
  // 23:59:30 is second 86370. The 30 s up to midnight and the 95 s after it make 125, where a
  // plain subtraction would give -86275.
  EXPECT_EQ(SecondsBetween(23 * 3600 + 59 * 60 + 30, 95), 125);
  EXPECT_EQ(SecondsBetween(100, 159), 59);
}

TEST_F(Keys, FFiveAndFTenAreOffDuringAChatAndOnAfterIt) {
  Start({}, 30);
  h.keyboard.Type(ExtendedKey(scan::kF10), 1000);
  // The F5 and F10 at 2 and 3 s fall inside the chat, which the operator's own ESC closes at 4 s.
  // They are dropped, not kept for later: a kept F5 would end the visit before 6 s, and a kept F10
  // would send the greeting twice.
  h.keyboard.Type(ExtendedKey(scan::kF5), 2000);
  h.keyboard.Type(ExtendedKey(scan::kF10), 3000);
  h.keyboard.Type("\x1b", 4000);
  h.keyboard.Type(ExtendedKey(scan::kF5), 6000);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(VisitHarness::Occurrences(h.line.Sent(), "The Bank President wishes"), 1);
  EXPECT_NEAR(EndedAt(), 6, 0.6) << "the F5 after the chat sent the caller back";
}

}  // namespace
}  // namespace horavel
