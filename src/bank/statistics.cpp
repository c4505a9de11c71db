#include "bank/statistics.h"

#include <string>

#include "bank/amount.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

void Figure(Visit& visit, const char* before, long long value, const char* after) {
  const ScreenColours& c = visit.colours;
  ColourText(visit, before, c.statement, kStay);
  ColourText(visit, std::to_string(value), c.highlightedwords, kStay);
  ColourText(visit, after, c.statement, kLine);
}

}  // namespace

void ShowStatistics(Visit& visit) {
  const ScreenColours& c = visit.colours;
  const BankConfig& config = visit.config;
  const PatronRecord& record = visit.patrons.current;

  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, kStatisticsBanner, 33, 1, kLine);
  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, "TIME BANK STATISTICS", c.informativestatement, kLine);
  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, "Restrictions and Policies at this Bank:", c.highlightedwords, kLine);
  ColourText(visit, "", 0, 0, kLine);
  if (config.accountlimit == 9999) {
    ColourText(visit, "There is no enforced limit to account sizes.", c.statement, kLine);
  } else {
    Figure(visit, "An account may not contain more than ", config.accountlimit, " minutes.");
  }
  Figure(visit, "A patron may withdraw a maximum of ", config.maxwithdrawlimit, " minutes a day.");
  Figure(visit, "A patron may deposit a maximum of ", config.maxdepositlimit, " minutes a day.");
  if (config.transfersAllowed) {
    Figure(visit, "A maximum of ", config.translimit, " minutes may be transferred between accounts (per day).");
  } else {
    ColourText(visit, "Transferring between accounts is not allowed.", c.statement, kLine);
  }
  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, "You account Information for Today:", c.highlightedwords, kLine);
  ColourText(visit, "", 0, 0, kLine);
  Figure(visit, "You Total Balance: ", record.timeBalance, " minute(s).");
  Figure(visit, "You have (will) have ", visit.caller.MinutesLeft(), " minute(s) left back on the BBS.");
  Figure(visit, "You may deposit a maximum of ", DepositAllowance(visit), " minute(s) more today.");
  Figure(visit, "You may withdraw a maximum of ", WithdrawAllowance(visit), " minute(s) more today.");
  if (config.transfersAllowed) {
    Figure(visit, "You may transfer ", static_cast<long long>(config.translimit) - record.transferredToday,
           " minutes more to another account.");
  }
  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, "Note: Your President (SysOp) has complete control over all", c.informativestatement, kLine);
  ColourText(visit, "of the restrictions and limitations.", c.informativestatement, kLine);
  ColourText(visit, "", 0, 0, kLine);
  PressAnyKey(visit);
}

}  // namespace horavel
