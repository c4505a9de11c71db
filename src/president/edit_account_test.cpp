/*
 * Plays whole President visits from a string of keys and checks the text sent, the records on disk
 * and the log. The parser for typed balances is also tested directly, without a visit. Each script
 * has to supply every key the visit asks for, including the one that ends the pause after an edit
 * and the last q that ends the visit.
 */
#include <gtest/gtest.h>

#include "president/edit_account.h"
#include "platform/program_end.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

const std::string kPause = " \r\n                \xB2\xB2 Press ANY key to Continue \xB2\xB2 \r\n";

// The text of one pass through the edit loop. The balances are passed separately so that one
// record can serve for the passes before and after a change.
std::string Pass(const PatronRecord& r, long long a, long long b) {
  return " \r\nPatron's Name: " + r.name + "\r\nLast In Bank:  " + r.lastVisit + "\r\nA. DeveVove Balance: " +
         std::to_string(a) + "\r\nB. DiroRavo Balance: " + std::to_string(b) +
         "\r\n \r\n \r\nDo you wish to change either balance?  (a/b/q) ";
}

TEST(EditAccount, ATypedValueIsRoundedAndHeldTo16BitsAndNoNegative) {
  struct Case {
    const char* typed;
    // An empty optional stands for a refused value.
    std::optional<std::int32_t> value;
  } cases[] = {{"120", 120},     {"12.5", 12},       {"13.5", 14},           {"-0.4", 0},        {"-0.5", 0},
               {"-0.6", {}},     {"-5", {}},         {"abc", 0},             {"", 0},            {"  7 minutes", 7},
               {"32767", 32767}, {"32767.4", 32767}, {"32767.5", {}},        {"32768", {}},      {"99999", {}},
               {"1e9", {}},      {"-32769", {}},     {"1e999", {}},          {"0x20", 0}};
  // Halves go to the even neighbour, so 12.5 gives 12 and 13.5 gives 14. -0.5 becomes zero and is
  // taken, but -0.6 becomes -1 and is refused. Text with no leading number counts as 0, and "0x20"
  // stops at the x.
  for (const auto& c : cases) EXPECT_EQ(EditedBalance(c.typed), c.value) << "'" << c.typed << "'";
}

TEST(EditAccount, ReachesTheCallerByteForByte) {
  // A negative balance can be on record and must be shown, though it could not be typed in.
  PatronRecord bob = Patron("Bob Jones", -7);
  bob.byteBalance = 3;
  PresidentVisit v({Patron(kPresident, 100), bob});
  // The keys in order: p and e open the edit, bob is searched for and y confirms him, a takes 120,
  // x only redraws, q leaves the edit, x ends the pause and q ends the visit.
  EXPECT_EQ(v.Run("pebob\rya120\rxqxq"), kExitNormal);
  // The pass with 120 is expected twice: once after the new value and once more for the x.
  EXPECT_TRUE(v.Shows("Enter partial or full name of the Patron to change: \r\n> bob\r \r\nFOUND: Bob Jones\r\n"
                      "Is this the Patron you were looking for? (y/N/q) \r\n \r\n" +
                      Pass(bob, -7, 3) + " \r\n \r\nEnter new Bank Balance: 120\r \r\n \r\nNew Value Inserted.\r\n" +
                      Pass(bob, 120, 3) + Pass(bob, 120, 3) + kPause + " \r\n" + kPresidentTitle))
      << v.Sent();
  EXPECT_EQ(v.Records().at(1).timeBalance, 120);
  // Two more lines follow the edit's when the visit closes, so it stands third from the end. With
  // the login line right before it, the edit can have written just one.
  EXPECT_EQ(v.h.LogTexts().end()[-3], "Edited the account of Bob Jones: DeveVove -7 to 120, DiroRavo 3 to 3.");
  EXPECT_EQ(v.h.LogTexts().end()[-4], "Logged in with 60 minutes left.") << "one log line of its own";
}

TEST(EditAccount, SetsEitherBalanceOrRefusesTheValue) {
  struct Case {
    std::string keys;
    int time, bytes;
    const char* message;
  } cases[] = {
      {"a120\r", 120, 9, "New Value Inserted."}, {"a12.5\r", 12, 9, "New Value Inserted."},
      {"a13.5\r", 14, 9, "New Value Inserted."}, {"a-0.4\r", 0, 9, "New Value Inserted."},
      {"a-5\r", 50, 9, "Illegal Value."},        {"aabc\r", 0, 9, "New Value Inserted."},
      {"a\r", 0, 9, "New Value Inserted."},      {"a32768\r", 50, 9, "Illegal Value."},
      {"B77\r", 50, 77, "New Value Inserted."},  {"b-1\r", 50, 9, "Illegal Value."},
      {"A5\rx9a6\r", 6, 9, "New Value Inserted."},  // other keys only show the record again
  };
  // Bob starts each case with 50 and 9, so a refused value shows as those numbers unchanged. The
  // script ends the edit with a capital Q, and two cases use a capital A or B, so both cases of
  // the letters are covered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    PatronRecord bob = Patron("Bob Jones", 50);
    bob.byteBalance = 9;
    PresidentVisit v({Patron(kPresident, 100), bob});
    EXPECT_EQ(v.Run("pebob\ry" + c.keys + "Qxq"), kExitNormal);
    EXPECT_TRUE(v.Shows(std::string(" \r\n \r\n") + c.message + "\r\n"));
    EXPECT_TRUE(v.Shows("A. DeveVove Balance: " + std::to_string(c.time) + "\r\nB. DiroRavo Balance: " +
                        std::to_string(c.bytes) + "\r\n \r\n \r\nDo you wish to change either balance?  (a/b/q) " +
                        kPause))
        << "the last pass shows the values written";
    // The disk is checked as well as the screen, because the screen shows the working copy.
    EXPECT_EQ(v.Records().at(1).timeBalance, c.time);
    EXPECT_EQ(v.Records().at(1).byteBalance, c.bytes);
  }
}

// "q" at once writes the record as it is: a frozen patron stays frozen, a
// negative balance stays, nothing else in the record moves.
TEST(EditAccount, QuittingAtOnceWritesTheRecordUnchanged) {
  // The negative balance, the frozen mark and the non-zero counters would each show up in the
  // comparison if the edit reset them.
  PatronRecord cy = Patron("Cy Young", -40, kFrozenMark);
  cy.depositedToday = 3;
  cy.transferredToday = 2;
  cy.reservedDaily2 = 5;
  PresidentVisit v({Patron(kPresident, 100), cy});
  EXPECT_EQ(v.Run("pecy\ryqxq"), kExitNormal);
  EXPECT_TRUE(v.Shows("Last In Bank:  NEVERNEVER\r\nA. DeveVove Balance: -40\r\n"));
  EXPECT_TRUE(v.Shows("(a/b/q) " + kPause));
  EXPECT_EQ(Fields(v.Records().at(1)), Fields(cy));
  // An edit that changed nothing is logged too, with the same number on both sides.
  EXPECT_EQ(v.h.LogTexts().end()[-3], "Edited the account of Cy Young: DeveVove -40 to -40, DiroRavo 0 to 0.");
  // The menu's save on entry, the edit's and the leaving save.
  EXPECT_EQ(v.h.files.WritesTo("horavel.usr"), 3);

  // Second visit: setting one balance to 0 must leave the frozen mark and the counters alone, so
  // the expected record differs in timeBalance only.
  PatronRecord frozen = cy;
  PresidentVisit edited({Patron(kPresident, 100), cy});
  EXPECT_EQ(edited.Run("pecy\rya0\rqxq"), kExitNormal);
  frozen.timeBalance = 0;
  EXPECT_EQ(Fields(edited.Records().at(1)), Fields(frozen));
}

TEST(EditAccount, NobodyConfirmedWritesNothingAndDoesNotPause) {
  PresidentVisit v({Patron(kPresident, 100), Patron("Bob Jones", 50)});
  // Here n declines the single match and the search ends. The script has no key for a pause, since
  // the edit returns before it gets there.
  EXPECT_EQ(v.Run("pebob\rnq"), kExitNormal);
  EXPECT_TRUE(v.Shows("(y/N/q) \r\nNo Match Found/Nothing Changed.\r\n \r\n \r\n" + kPresidentTitle));
  EXPECT_FALSE(v.Shows("Press ANY key"));
  // One write fewer than after a completed edit, even one that changed nothing.
  EXPECT_EQ(v.h.files.WritesTo("horavel.usr"), 2) << "the menu's save on entry and the leaving save";
  EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Edited"), 0);
}

// His own balance, edited in the menu, is what the visit goes on with.
TEST(EditAccount, ThePresidentsOwnEditIsWhatTheVisitGoesOnWith) {
  // The visit starts with 60 minutes and a balance of 100. Depositing 10 leaves 50 and 110, and
  // the edit then puts 500 in place of the 110. In the last case a further deposit of 5 gives 45
  // and 505, which shows that it builds on the edited balance.
  struct Case {
    std::string keys;
    int hostAfter, balanceAfter;
    const char* shownAfter;  // the main menu after R
  } cases[] = {
      {"d10\rpeboss\rya500\rqxrq", 50, 500, "            You have 500 minutes in your account."},
      {"d10\rpeboss\rya500\rqxq", 50, 500, nullptr},
      {"d10\rpeboss\rya500\rqxrd5\rq", 45, 505, "            You have 500 minutes in your account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The President is the second record here, so an edit that went to the first one by mistake
    // would change Bob.
    PresidentVisit v({Patron("Bob Jones", 5), Patron(kPresident, 100)});
    EXPECT_EQ(v.Run(c.keys), kExitNormal);
    // The case without r never returns to the main menu, so there is no balance line to look for.
    if (c.shownAfter) {
      EXPECT_TRUE(v.Shows(c.shownAfter));
    }
    EXPECT_EQ(v.Records().at(1).timeBalance, c.balanceAfter);
    EXPECT_EQ(v.h.ReadCaller().MinutesLeft(), c.hostAfter);
    EXPECT_EQ(Fields(v.Records().at(0)), Fields(Patron("Bob Jones", 5)));
  }
}

}  // namespace
}  // namespace horavel
