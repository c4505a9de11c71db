/*
 * Plays whole bank visits from a string of keys and checks what the caller sees, his minutes, his
 * record and the log. Most tests go through BankVisit::Run with config lines, starting minutes and
 * a record. The last one calls the allowance functions directly with values at the edge of their
 * fields.
 */
#include <gtest/gtest.h>

#include "bank/allowance.h"
#include "terminal/input.h"
#include "testkit/bank_visit.h"

namespace horavel {
namespace {

// The cases show "accountlimit 0" acting as 9999: a balance of 9990 leaves room for 9.
const std::vector<std::string> kLimits = {"accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"};

// Begins with the line end of the blank line before the refusal and ends with the blank line after
// it, so the spacing is checked too.
const char* kExceedDeposit =
    "\r\nSorry, this deposit would exceed the limitations that our President\r\n"
    "has set.  Check the 'S'tatistics for the current restrictions.\r\n \r\n";

// The halves show that each field is rounded by itself, ties going to the even number. Depositing
// 2.5 from 60 minutes into 100 gives 57.5, 102.5 and 2.5, kept as 58, 102 and 2; 0.3 changes no
// field yet is still logged.
TEST(Deposit, MovesMinutesWithinTheAllowanceAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> config;
    int minutes;
    PatronRecord record;
    std::string typed;
    const char* maximum;  // the allowance as shown
    int minutesAfter, balanceAfter, depositedAfter;
    const char* log;      // nullptr: nothing logged
    const char* shows;
  } cases[] = {
      {kLimits, 30, Ann(100), "30", "30", 0, 130, 30, "Deposited 30 minutes.", "Proceeding with transaction.... \r\n"},
      {kLimits, 30, Ann(100), "31", "30", 30, 100, 0, nullptr, kExceedDeposit},
      {kLimits, 30, Ann(9990), "9", "9", 21, 9999, 9, "Deposited 9 minutes.", "Proceeding"},
      {kLimits, 30, Ann(10000), "5", "-1", 30, 10000, 0, nullptr, kExceedDeposit},
      {kLimits, 60, Ann(100), "2.5", "60", 58, 102, 2, "Deposited 2.5 minutes.", "Proceeding"},
      {kLimits, 45, Ann(100), "3.5", "45", 42, 104, 4, "Deposited 3.5 minutes.", "Proceeding"},
      {kLimits, 60, Ann(100), "0.3", "60", 60, 100, 0, "Deposited 0.3 minutes.", "Proceeding"},
      {kLimits, 60, Ann(100), " 10 minutes ", "60", 50, 110, 10, "Deposited 10 minutes minutes.", "Proceeding"},
      {kLimits, 60, Ann(100, 50), "11", "10", 60, 100, 50, nullptr, kExceedDeposit},
      {{"maxdepositlimit 60"}, 60, Ann(0), "1", "0", 60, 0, 0, nullptr, kExceedDeposit},  // no accountlimit line
      {kLimits, 60, Ann(100), "1e400", "60", 60, 100, 0, nullptr, kExceedDeposit},
      {kLimits, 60, Ann(100), "-5", "60", 60, 100, 0, nullptr,
       "\r\nSorry, you can not deposit less than 0 minutes!\r\nIf you want to withdraw time, just say so!\r\n \r\n"},
  };
  for (const auto& c : cases) {
    // The "d" picks the deposit from the menu, the carriage return ends the amount and "q" leaves,
    // so the visit runs to its normal end.
    BankVisit v = BankVisit::Run(c.config, c.minutes, c.record, "d" + c.typed + "\rq");
    SCOPED_TRACE("typed '" + c.typed + "'");
    EXPECT_EQ(v.status, kExitNormal);
    EXPECT_TRUE(v.Shows(std::string("You may deposit a maximum of ") + c.maximum + " minutes.\r\n \r\n"
                        "How much will this deposit be? " + c.typed + "\r"));
    EXPECT_TRUE(v.Shows(c.shows));
    EXPECT_EQ(v.MinutesLeft(), c.minutesAfter);
    EXPECT_EQ(v.Record().timeBalance, c.balanceAfter);
    EXPECT_EQ(v.Record().depositedToday, c.depositedAfter);
    auto logs = v.h->LogTexts();
    // A null log text can't be compared with strings, so "-" is searched for instead, which no log
    // line is expected to equal.
    bool logged = std::find(logs.begin(), logs.end(), c.log ? c.log : "-") != logs.end();
    EXPECT_EQ(logged, c.log != nullptr);
    // An accepted deposit adds exactly one line to the four that a visit logs anyway.
    EXPECT_EQ(logs.size(), c.log ? 5u : 4u) << "refusals log nothing";
  }
}

// A megabyte typed without Enter: the line stops at its bound, the rest is
// neither echoed nor kept, so the log line stays short, and the visit goes on.
TEST(Deposit, AMegabyteWithoutEnterKeepsTheLineTheEchoAndTheLogBounded) {
  // The "1 " takes two of the kLineKeys places, so the kept line is filled up with two fewer x's.
  const std::string kept = "1 " + std::string(kLineKeys - 2, 'x');
  BankVisit v = BankVisit::Run(kLimits, 60, Ann(100), "d1 " + std::string(1 << 20, 'x') + "\rq");
  EXPECT_EQ(v.status, kExitNormal);
  EXPECT_TRUE(v.Shows("How much will this deposit be? " + kept + "\r")) << "nothing echoed past the bound";
  EXPECT_LT(v.Sent().size(), 8192u);
  // The number ends at the blank after the 1, so a single minute moves however long the line is.
  EXPECT_EQ(v.Record().timeBalance, 101);
  EXPECT_EQ(v.MinutesLeft(), 59);
  EXPECT_EQ(VisitHarness::Occurrences(v.h->LogFile(), "Deposited " + kept + " minutes.\r\n"), 1);
  EXPECT_LT(v.h->LogFile().size(), 4096u);
}

TEST(Deposit, NothingTypedLeavesTheBalanceAsItWas) {
  // None of these starts with a number other than zero: "0x10" is read only as far as its 0, and
  // "inf" and "nan" count as words.
  for (const char* typed : {"0", "", "word", "inf", "nan", "0x10"}) {
    BankVisit v = BankVisit::Run(kLimits, 60, Ann(-5), std::string("d") + typed + "\rq");
    EXPECT_TRUE(v.Shows("\r\nNo time has been deposited in your account!\r\n"
                        "Your balance remains unchanged at-5.\r\n \r\n")) << typed;
    EXPECT_EQ(v.MinutesLeft(), 60);
  }
}

TEST(Deposit, ASecondDepositSeesTheFirst) {
  // The day's limit is 60. After 20 only 40 is left, so 50 is refused with the balance still at
  // 20, and the 40 that follows uses up the rest.
  BankVisit v = BankVisit::Run(kLimits, 100, Ann(0), "d20\rd50\rd40\rq");
  EXPECT_TRUE(v.Shows("You may deposit a maximum of 40 minutes."));
  EXPECT_EQ(v.MinutesLeft(), 40);
  EXPECT_EQ(v.Record().timeBalance, 60);
  EXPECT_EQ(v.Record().depositedToday, 60);
  EXPECT_TRUE(v.Shows("Your balance remains unchanged at 20."));
}

// The minutes can be the tightest bound here: at 32760 only 7 more fit in 16 bits, so 8 is refused
// although balance and limit allow it.
TEST(Withdraw, TakesMinutesOutWithinTheAllowance) {
  struct Case {
    int minutes;
    PatronRecord record;
    std::string typed;
    const char* maximum;
    int minutesAfter, balanceAfter, withdrawnAfter;
    const char* shows;
  } cases[] = {
      {30, Ann(100), "60", "60", 90, 40, 60, "Proceeding"},
      {30, Ann(0), "1", "0", 30, 0, 0, "Sorry, this withdrawl would exceed the limitations that our President\r\n"},
      {30, Ann(25, 0, 50), "10", "10", 40, 15, 60, "Proceeding"},
      {32760, Ann(100), "8", "7", 32760, 100, 0, "Sorry, this withdrawl would exceed"},
      {30, Ann(100), "2.5", "60", 32, 98, 2, "Proceeding"},
      {30, Ann(100), "-5", "60", 30, 100, 0,
       "\r\nSorry, you can not withdraw less than 0 minutes!\r\nIf you want to deposit time, just say so!\r\n"},
      {30, Ann(100), "", "60", 30, 100, 0,
       "No time has been withdrawn from your account!\r\nYour balance remains unchanged at 100.\r\n"},
  };
  for (const auto& c : cases) {
    BankVisit v = BankVisit::Run(kLimits, c.minutes, c.record, "w" + c.typed + "\rq");
    SCOPED_TRACE("typed '" + c.typed + "'");
    EXPECT_TRUE(v.Shows(std::string("You may withdraw a maximum of ") + c.maximum + " minutes.\r\n \r\n"
                        "How much will this withdrawl be? "));
    EXPECT_TRUE(v.Shows(c.shows));
    EXPECT_EQ(v.MinutesLeft(), c.minutesAfter);
    EXPECT_EQ(v.Record().timeBalance, c.balanceAfter);
    EXPECT_EQ(v.Record().withdrawnToday, c.withdrawnAfter);
  }
  // The table doesn't look at the log, so one more visit checks that the blanks around the amount
  // are trimmed. The withdrawal is the third log text.
  BankVisit logged = BankVisit::Run(kLimits, 30, Ann(100), "w 7 \rq");
  EXPECT_EQ(logged.h->LogTexts().at(2), "Withdrawl of 7 minutes.");
}

TEST(Deposit, AnAnsiCallerSeesEachItemInItsColour) {
  auto config = ColourLines();
  config.insert(config.end(), kLimits.begin(), kLimits.end());
  // The final true makes the caller an ANSI one. Every dot must carry its own colour code, and the
  // typed digit its own echo colour.
  BankVisit v = BankVisit::Run(config, 60, Ann(100), "d2\rq", true);
  const std::string info = "\x1b[0;33m", high = "\x1b[1;37m", prompt = "\x1b[1;36m", echo = "\x1b[1;37m";
  EXPECT_TRUE(v.Shows(" \r\n \r\n" + info + "You may deposit a maximum of " + high + "60" + info + " minutes.\r\n \r\n" +
                      prompt + "How much will this deposit be? " + echo + "2" + echo + "\r \r\n" + info +
                      "Proceeding with transaction" + high + "." + high + "." + high + "." + high + "." + " \r\n"));
}

TEST(Allowance, FieldsNeverLeaveTheirRange) {
  BankLimits limits{32767, 32767, 32767, 0, false};
  PatronRecord r;
  r.timeBalance = 2147483647 - 3;
  // Only 3 more fit in the balance, so any result up to 3 passes, including the large negative one
  // the account limit gives here.
  EXPECT_LE(DepositAllowance(limits, r, 32767), 3);
  r.timeBalance = 100;
  r.depositedToday = -32768;  // a damaged record
  // The negative counter makes today's remainder 65535, more than the field's type can hold, so
  // this checks that counter plus allowance still fits.
  EXPECT_LE(DepositAllowance(limits, r, 32767) + r.depositedToday, 32767);
  EXPECT_EQ(WithdrawAllowance(limits, r, 32000), 100);
  r.timeBalance = 5000;
  // With 32000 minutes left, 767 more reach 32767, and that now binds before the balance of 5000.
  // In the check above, the balance of 100 was the smaller.
  EXPECT_EQ(WithdrawAllowance(limits, r, 32000), 767);
}

}  // namespace
}  // namespace horavel
