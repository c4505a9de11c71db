/*
 * Plays whole visits through the President's menu and checks the totals that T prints. Each test
 * builds the accounts from patron records, sends keys and reads the bytes the caller got. In
 * "ptxq", p opens the menu, t shows the figures, x answers the pause after them and q leaves. One
 * test compares the full coloured screen; the others cut single figures out of a plain one with
 * Figure().
 */
#include <gtest/gtest.h>

#include "president/todays_statistics.h"
#include "platform/program_end.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

// Has to differ from the test clock's date, or the 20 and 5 of the first case below would count as
// today's.
const std::string kYesterday = "03-04-2026";

// Sets the counters on its own copy and leaves lastVisit alone, so the record's date still decides
// whether the first two count. Values must fit 16 bits, at most 32767.
PatronRecord WithToday(PatronRecord r, int deposited, int withdrawn, int transferred) {
  r.depositedToday = static_cast<std::int16_t>(deposited);
  r.withdrawnToday = static_cast<std::int16_t>(withdrawn);
  r.transferredToday = static_cast<std::int16_t>(transferred);
  return r;
}

// The figure after `label` on the statistics screen.
std::string Figure(const PresidentVisit& v, const std::string& label) {
  std::string from = v.SentFrom(label);
  if (from.empty()) return "(missing)";
  // The text starts at the label, so the line end's position less the label's length is the
  // figure's length: a label of 31 characters and a line end at 36 leave five, as in "40000". With
  // ANSI colours on, the colour sequence would be cut out along with the digits.
  return from.substr(label.size(), from.find("\r\n") - label.size());
}

TEST(TodaysStatistics, ReachesAnAnsiCallerByteForByte) {
  // The negative balance is subtracted: 100 - 20 gives the 80 stored.
  PresidentVisit v({Patron(kPresident, 100), WithToday(Patron("Bob Jones", -20), 5, 2, 3)}, ColourLines(), true);
  EXPECT_EQ(v.Run("ptxq"), kExitNormal);
  const std::string statement = "\x1b[0;36m", high = "\x1b[1;37m", info = "\x1b[0;33m";
  // An empty line goes out as one space, with a colour sequence before it only where a colour was
  // given. The menu title at the end shows that the key led back to the menu.
  EXPECT_TRUE(v.Shows(std::string(" \r\n \r\n \r\n \r\n") + "\x1b[1;33m" + kPresidentBanner + "\r\n \r\n" + info +
                      "BANK STATISTICS FOR \r\n \r\n" + statement + "Total Minutes Deposited Today: " + high +
                      "5\r\n" + statement + " \r\n" + statement + "Total Minutes Withdrawn Today: " + high + "2\r\n" +
                      statement + " \r\n" + statement + "Total Minutes Transferred Between Accounts: " + high +
                      "3\r\n" + statement + " \r\n" + statement + "Total Minutes Stored in Bank: " + high +
                      "80\r\n" + statement + " \r\n" + statement + "Patrons using the bank: " + high + "2\r\n \r\n" +
                      " \r\n\x1b[0;31m                \xB2\xB2\x1b[0;34m Press ANY key to Continue \x1b[0;31m\xB2\xB2 \r\n" +
                      " \r\n\x1b[1;33m" + kPresidentTitle))
      << v.Sent();
}

TEST(TodaysStatistics, CountsTodaysMovesAndEveryBalanceAndTransferCounter) {
  // Stored always includes the President's own 100, as in 9995 + 100 = 10095. The frozen and
  // unfrozen marks stand where the visit date would, so they never equal today. In the deposit
  // case the menu's save on entry brings the 15 into the file before T reads it: 15 + 5 = 20
  // deposited, 100 + 15 = 115 stored.
  struct Case {
    const char* name;
    std::vector<PatronRecord> others;
    std::string keys;
    const char *deposited, *withdrawn, *transferred, *stored, *patrons;
  } cases[] = {
      {"yesterday's moves are not today's, its transfers count", {WithToday(Patron("Bob", 40, kYesterday), 20, 5, 10)},
       "pt", "0", "0", "10", "140", "2"},
      {"a frozen patron's balance and transfers count", {WithToday(Patron("Cy", 9995, kFrozenMark), 7, 3, 2)}, "pt",
       "0", "0", "2", "10095", "2"},
      {"an unfrozen one's too", {WithToday(Patron("Cy", 5, kUnfrozenMark), 7, 3, 2)}, "pt", "0", "0", "2", "105", "2"},
      {"30000 and 5000", {Patron("Ann", 30000), Patron("Bob", 4900)}, "pt", "0", "0", "0", "35000", "3"},
      {"a negative balance lowers the sum", {Patron("Ann", 30000), Patron("Bob", -200)}, "pt", "0", "0", "0", "29900",
       "3"},
      {"the President's deposit of this visit", {WithToday(Patron("Bob", 0), 5, 0, 0)}, "d15\rpt", "20", "0", "0",
       "115", "2"},
      {"sums past 16 bits",
       {WithToday(Patron("Ann", 0), 20000, 30000, 32767), WithToday(Patron("Bob", 0), 20000, 30000, 32767)}, "pt",
       "40000", "60000", "65534", "100", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PatronRecord> records = {Patron(kPresident, 100)};
    records.insert(records.end(), c.others.begin(), c.others.end());
    PresidentVisit v(records);
    EXPECT_EQ(v.Run(c.keys + "xq"), kExitNormal);
    EXPECT_EQ(Figure(v, "Total Minutes Deposited Today: "), c.deposited);
    EXPECT_EQ(Figure(v, "Total Minutes Withdrawn Today: "), c.withdrawn);
    EXPECT_EQ(Figure(v, "Total Minutes Transferred Between Accounts: "), c.transferred);
    EXPECT_EQ(Figure(v, "Total Minutes Stored in Bank: "), c.stored);
    EXPECT_EQ(Figure(v, "Patrons using the bank: "), c.patrons);
    // Index 1 is the first of the others; the President's record at 0 may change through his own
    // deposit.
    EXPECT_EQ(Fields(v.Records().at(1)), Fields(records.at(1))) << "nothing changes";
  }
}

// The President's first call opens the bank: his own new account is its only one.
TEST(TodaysStatistics, ANewBankHoldsOnlyThePresidentsEmptyAccount) {
  PresidentVisit v({}, {"newuserfile newuser.txt"});
  v.h.WriteFile("newuser.txt", "Welcome.\r\n");
  EXPECT_EQ(v.Run("xptxq"), kExitNormal);
  EXPECT_TRUE(v.Shows("It seems you are a new patron!"));
  for (const char* label : {"Total Minutes Deposited Today: ", "Total Minutes Withdrawn Today: ",
                            "Total Minutes Transferred Between Accounts: ", "Total Minutes Stored in Bank: "})
    EXPECT_EQ(Figure(v, label), "0") << label;
  // One, although the visit began without records: the new account is already on disk when T
  // counts.
  EXPECT_EQ(Figure(v, "Patrons using the bank: "), "1");
}

}  // namespace
}  // namespace horavel
