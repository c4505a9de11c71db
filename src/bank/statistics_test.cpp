/*
 * Runs whole visits and looks for the statistics text in what the caller was shown. In the key
 * strings "s" opens the screen, "x" answers its wait for a key and "q" leaves from the menu;
 * without the "x", the "q" would be used up by that wait.
 */
#include <gtest/gtest.h>

#include "testkit/bank_visit.h"

namespace horavel {
namespace {

// Ann has 100 minutes banked and has deposited 10, withdrawn 5 and transferred 12 today. The daily
// limit leaves 60 - 10 = 50 to deposit, but she has only 20 online, so 20 is shown. Withdrawals
// leave 45 - 5 = 40, within her balance, and transfers 30 - 12 = 18.
TEST(Statistics, ShowsThePoliciesAndTodaysFigures) {
  BankVisit v = BankVisit::Run({"accountlimit 500", "maxdepositlimit 60", "maxwithdrawlimit 45", "translimit 30"},
                               20, Ann(100, 10, 5, 12), "sxq");
  EXPECT_EQ(v.status, kExitNormal);
  EXPECT_TRUE(v.Shows(" \r\nWelcome to Horavel, the time bank of this BBS\r\n \r\nTIME BANK STATISTICS\r\n \r\n"
                      "Restrictions and Policies at this Bank:\r\n \r\n"
                      "An account may not contain more than 500 minutes.\r\n"
                      "A patron may withdraw a maximum of 45 minutes a day.\r\n"
                      "A patron may deposit a maximum of 60 minutes a day.\r\n"
                      "A maximum of 30 minutes may be transferred between accounts (per day).\r\n \r\n"
                      "You account Information for Today:\r\n \r\n"
                      "You Total Balance: 100 minute(s).\r\n"
                      "You have (will) have 20 minute(s) left back on the BBS.\r\n"
                      "You may deposit a maximum of 20 minute(s) more today.\r\n"
                      "You may withdraw a maximum of 40 minute(s) more today.\r\n"
                      "You may transfer 18 minutes more to another account.\r\n \r\n"
                      "Note: Your President (SysOp) has complete control over all\r\n"
                      "of the restrictions and limitations.\r\n \r\n \r\n"));
}

// An account limit of 0 or 9999 reads as no limit. Without a translimit line both transfer figures
// give way to the refusal, while a translimit of 0 keeps them.
TEST(Statistics, LimitAndTransferLinesFollowTheConfiguration) {
  struct Case {
    std::vector<std::string> config;
    PatronRecord record;
    std::vector<std::string> shown, notShown;
  } cases[] = {
      {{"accountlimit 0"}, Ann(0), {"There is no enforced limit to account sizes.\r\n",
                                    "Transferring between accounts is not allowed.\r\n"},
       {"You may transfer "}},
      {{"accountlimit 9999", "translimit 0"}, Ann(0), {"There is no enforced limit to account sizes.\r\n",
        "A maximum of 0 minutes may be transferred", "You may transfer 0 minutes more"}, {"not allowed"}},
      {{"translimit 10"}, Ann(0, 0, 0, 25), {"You may transfer -15 minutes more to another account."}, {}},
      {{"accountlimit 9999", "maxdepositlimit 100"}, Ann(0), {"You may deposit a maximum of 7 minute(s) more today."},
       {}},
  };
  for (const auto& c : cases) {
    // Each case has 7 minutes online, which is what cuts the last one's deposit limit of 100 down
    // to 7.
    BankVisit v = BankVisit::Run(c.config, 7, c.record, "sxq");
    for (const auto& text : c.shown) EXPECT_TRUE(v.Shows(text)) << text;
    for (const auto& text : c.notShown) EXPECT_FALSE(v.Shows(text)) << text;
  }
}

// The deposit of 15 is still only in memory when the screen opens, yet all three figures follow
// it: 50 - 15 = 35 minutes are left online, and that is below the 60 - 15 = 45 the daily limit
// would still allow.
TEST(Statistics, ReflectsTheVisitsEarlierDeposits) {
  BankVisit v = BankVisit::Run({"accountlimit 0", "maxdepositlimit 60"}, 50, Ann(0), "d15\rsxq");
  EXPECT_TRUE(v.Shows("You Total Balance: 15 minute(s).\r\nYou have (will) have 35 minute(s) left back on the BBS.\r\n"
                      "You may deposit a maximum of 35 minute(s) more today."));
}

}  // namespace
}  // namespace horavel
