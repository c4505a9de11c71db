/*
 * Runs the freeze command through whole visits and checks screen, record and log together. One
 * test goes further and lets several visits share the same files, to show what a freeze means for
 * the patron when he calls. The last one covers the President's own name, using a second patron
 * whose name differs from his only in case.
 */
#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "bank/main_menu.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

// Ends with the prompt and no line end, so the typed name follows it directly in the expected
// text.
const std::string kExplanation =
    "'Freezing' a patron's account means that this patron will no longer\r\n"
    "be allowed to use Horavel.  They will be told they are \r\n"
    "trespassing and Horavel will then exit them to the BBS.\r\n"
    "Freezing is for use with annoying patrons who have abused the Bank.\r\n"
    " \r\n"
    "Enter partial or full name of the Patron to freeze/unfreeze: \r\n"
    "> ";
const std::string kFrozen = " \r\nAccount has been frozen. This patron will no longer will permited in the Bank.\r\n \r\n";
const std::string kUnfrozen = " \r\nAccount has been un-frozen.  Patron may now use the bank(s).\r\n \r\n";
const std::string kNoMatch = " \r\nNo Match Found/Nothing Changed.\r\n \r\n";
const std::string kRefusal =
    " \r\nHey, are you feeling suicidal or something?  Why would you lock yourself out?\r\n \r\n";
const std::string kFound = " \r\nFOUND: ";
const std::string kAsk = "Is this the Patron you were looking for? (y/N/q)";

// The counters and the second balance are not zero, so a toggle that cleared them would fail the
// comparison.
PatronRecord Bob(const std::string& lastVisit) {
  PatronRecord bob = Patron("Bob Jones", 50, lastVisit);
  bob.depositedToday = 4;
  bob.byteBalance = 9;
  return bob;
}

// Each toggle of Bob's account, straight below the menu, and what it leaves
// in his record; nothing else in it changes.
TEST(FreezeAccount, TogglesBetweenFrozenAndUnfrozen) {
  const char* froze = "Froze the account of Bob Jones.";
  const char* unfroze = "Unfroze the account of Bob Jones.";
  struct Case {
    std::string before;
    const char* after;
    std::string message;
    const char* logged;
  } cases[] = {{kToday, kFrozenMark, kFrozen, froze},
               {kFrozenMark, "UNFROZEN  ", kUnfrozen, unfroze},
               {"UNFROZEN  ", kFrozenMark, kFrozen, froze},
               {"03-01-2026", kFrozenMark, kFrozen, froze}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    PresidentVisit v({Patron(kPresident, 100), Bob(c.before)});
    // After y the menu comes back without a pause, so the next key is already the q that ends the
    // visit.
    EXPECT_EQ(v.Run("pfbob\ryq"), kExitNormal);
    EXPECT_TRUE(v.Shows(BottomFrameLine() + "\r\n" + kExplanation + "bob\r" + kFound + "Bob Jones\r\n" + kAsk +
                        " \r\n \r\n" + c.message + " \r\n" + kPresidentTitle))
        << v.Sent();
    // Built from the same starting record with just the last visit replaced, then compared in all
    // the fields that Fields gives.
    PatronRecord expected = Bob(c.before);
    expected.SetLastVisit(c.after);
    EXPECT_EQ(Fields(v.Records().at(1)), Fields(expected));
    EXPECT_EQ(v.h.LogTexts().end()[-3], c.logged);
    EXPECT_TRUE(v.h.LogTexts().end()[-4].starts_with("Logged in with")) << "one log line of its own";
  }
}

TEST(FreezeAccount, AFrozenPatronIsTurnedAwayAndLetInAgainAfterTheThaw) {
  // The harness is used directly because the visits of two different callers have to work on the
  // same patron file.
  VisitHarness h;
  h.WriteConfig({"accountlimit 0", "maxdepositlimit 60"});
  PatronRecord bob = Bob("03-01-2026");
  h.WritePatrons({Patron(kPresident, 100), bob});
  // Each visit gets a new caller with 60 minutes, and the sent text is cleared so that a search of
  // it sees this visit alone.
  auto visit = [&](const std::string& name, int privilege, const std::string& keys) {
    h.WriteCaller(name, 60, false, privilege);
    h.line.ClearSent();
    h.line.Send(keys);
    EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  };
  visit(kPresident, 10, "pfbob\ryq");
  // With no keys to read, the run can end normally only if the bank turns him away by itself.
  visit("Bob Jones", 5, "");  // turned away before any key
  EXPECT_NE(h.line.Sent().find("Hey, wait a sec, I know you... Your account was frozen by the President."),
            std::string::npos);
  EXPECT_EQ(h.line.Sent().find("Welcome to the DeveVove"), std::string::npos);
  // Being turned away must not stamp today's date over the mark, or the next visit would let him
  // in.
  EXPECT_EQ(h.ReadPatrons().at(1).lastVisit, kFrozenMark);
  EXPECT_EQ(h.ReadPatrons().at(1).timeBalance, 50);

  visit(kPresident, 10, "pfbob\ryq");
  EXPECT_EQ(h.ReadPatrons().at(1).lastVisit, "UNFROZEN  ");
  visit("Bob Jones", 5, "d5\rq");
  PatronRecord after = h.ReadPatrons().at(1);
  EXPECT_EQ(after.lastVisit, kToday);
  // Bob's record held 4 deposited. The mark is not today's date, so the count restarts and the
  // deposit of 5 gives 5, not 9.
  EXPECT_EQ(after.depositedToday, 5) << "the day's counters started afresh";
  EXPECT_EQ(after.timeBalance, 55);
}

// The President cannot lock himself out, whether he confirms his own name or
// quits the search at it; a name that differs from his only in case is not
// his.
TEST(FreezeAccount, ThePresidentCannotFreezeHimself) {
  // For "boss" the search offers PAT BOSS first, so n moves on to the President's own record.
  // There y confirms it and q quits at it, and both must bring the refusal. With "pat" only the
  // other record matches: y freezes it, while q leaves it alone without a refusal.
  struct Case {
    const char* name;
    std::string keys;
    std::string shows;
    int changed;  // the record frozen, -1 for none
  } cases[] = {
      {"confirmed", "pfboss\rnyq", kAsk + " \r\n \r\n" + kRefusal + " \r\n" + kPresidentTitle, -1},
      {"quit at", "pfboss\rnqq", kAsk + kNoMatch + kRefusal + " \r\n" + kPresidentTitle, -1},
      {"another case", "pfpat\ryq", kFound + "PAT BOSS\r\n" + kAsk + " \r\n \r\n" + kFrozen, 0},
      {"quit at another", "pfpat\rqq", kAsk + kNoMatch + " \r\n" + kPresidentTitle, -1},
      {"nobody", "pfzed\rq", kExplanation + "zed\r" + kNoMatch + " \r\n" + kPresidentTitle, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PatronRecord> records = {Patron("PAT BOSS", 7), Patron(kPresident, 100)};
    PresidentVisit v(records);
    EXPECT_EQ(v.Run(c.keys), kExitNormal);
    EXPECT_TRUE(v.Shows(c.shows)) << v.Sent();
    // The comparison yields true or false, which counts as 1 or 0: the refusal appears once where
    // the case expects it and nowhere else.
    EXPECT_EQ(v.Times("Hey, are you feeling suicidal"), c.shows.find(kRefusal) != std::string::npos);
    for (int i = 0; i < 2; ++i) {
      // Both records are checked, so a freeze that landed on the wrong one is caught as well.
      EXPECT_EQ(v.Records().at(static_cast<std::size_t>(i)).lastVisit, i == c.changed ? kFrozenMark : kToday) << i;
    }
    // Only a freeze that was made is logged.
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Froze the account of PAT BOSS.\r\n"), c.changed == 0 ? 1 : 0);
    // The shorter text would also match a thaw or a freeze of somebody else, so this rules out
    // further log lines of that kind.
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "the account of"), c.changed == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace horavel
