/*
 * Writes one screen with the bank's limits from the configuration, then the patron's balance,
 * minutes and remaining allowances, and waits for a key. Sentences holding a number go through
 * Figure(), the others straight to the terminal. The patron's figures come from the working copy
 * in memory, so they include moves of this visit that are not yet in the file.
 */
#include "bank/statistics.h"

#include <string>

#include "bank/allowance.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"

namespace horavel {

namespace {

// The three pieces share one line and no blanks are added, so `before` and `after` must bring
// their own.
void Figure(BankSession& s, const char* before, long long value, const char* after) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  ColourText(t, before, c.statement, kStay);
  ColourText(t, std::to_string(value), c.highlightedwords, kStay);
  ColourText(t, after, c.statement, kEndLine);
}

}  // namespace

void ShowStatistics(BankSession& s) {
  const ScreenColours& c = s.colours;
  const BankLimits& config = s.limits;
  // A reference to the working copy, which must hold the patron's own record here; after a search
  // it holds another patron's until it is reloaded.
  const PatronRecord& record = s.account.Current();
  Terminal& t = s.terminal;

  BlankLine(t);
  ColourText(t, kStatisticsBanner, kBrightYellow, kEndLine);
  BlankLine(t);
  ColourText(t, "TIME BANK STATISTICS", c.informativestatement, kEndLine);
  BlankLine(t);
  ColourText(t, "Restrictions and Policies at this Bank:", c.highlightedwords, kEndLine);
  BlankLine(t);
  // Only 9999 is tested here, yet a configured 0 must show the same sentence, so it has to be 9999
  // by the time it arrives.
  if (config.accountlimit == 9999) {
    ColourText(t, "There is no enforced limit to account sizes.", c.statement, kEndLine);
  } else {
    Figure(s, "An account may not contain more than ", config.accountlimit, " minutes.");
  }
  Figure(s, "A patron may withdraw a maximum of ", config.maxwithdrawlimit, " minutes a day.");
  Figure(s, "A patron may deposit a maximum of ", config.maxdepositlimit, " minutes a day.");
  // A translimit of 0 still counts as transfers allowed and shows as 0; a configuration without
  // that line gives the other sentence.
  if (config.transfersAllowed) {
    Figure(s, "A maximum of ", config.translimit, " minutes may be transferred between accounts (per day).");
  } else {
    ColourText(t, "Transferring between accounts is not allowed.", c.statement, kEndLine);
  }
  BlankLine(t);
  ColourText(t, "You account Information for Today:", c.highlightedwords, kEndLine);
  BlankLine(t);
  Figure(s, "You Total Balance: ", record.timeBalance, " minute(s).");
  Figure(s, "You have (will) have ", s.account.Caller().MinutesLeft(), " minute(s) left back on the BBS.");
  Figure(s, "You may deposit a maximum of ", DepositAllowance(config, record, s.account.Caller().MinutesLeft()), " minute(s) more today.");
  Figure(s, "You may withdraw a maximum of ", WithdrawAllowance(config, record, s.account.Caller().MinutesLeft()), " minute(s) more today.");
  if (config.transfersAllowed) {
    // Widened before subtracting, and not held at 0: a limit of 10 with 25 already sent shows -15.
    Figure(s, "You may transfer ", static_cast<long long>(config.translimit) - record.transferredToday,
           " minutes more to another account.");
  }
  BlankLine(t);
  ColourText(t, "Note: Your President (SysOp) has complete control over all", c.informativestatement, kEndLine);
  ColourText(t, "of the restrictions and limitations.", c.informativestatement, kEndLine);
  BlankLine(t);
  PressAnyKey(t);
}

}  // namespace horavel
