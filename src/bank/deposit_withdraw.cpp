#include "bank/deposit_withdraw.h"

#include <string>

#include "bank/amount.h"
#include "bank/main_menu.h"
#include "data/activity_log.h"
#include "data/text_files.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "visit/number_text.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

// What differs between the two twins.
struct Direction {
  const char* maximum;
  const char* question;
  const char* lessThanZero;
  const char* otherWay;
  const char* nothingMoved;
  const char* exceeds;
  const char* logPrefix;
  bool deposit;
};

constexpr Direction kDeposit = {"You may deposit a maximum of ",
                                "How much will this deposit be? ",
                                "Sorry, you can not deposit less than 0 minutes!",
                                "If you want to withdraw time, just say so!",
                                "No time has been deposited in your account!",
                                "Sorry, this deposit would exceed the limitations that our President",
                                "Deposited ",
                                true};
constexpr Direction kWithdraw = {"You may withdraw a maximum of ",
                                 "How much will this withdrawl be? ",
                                 "Sorry, you can not withdraw less than 0 minutes!",
                                 "If you want to deposit time, just say so!",
                                 "No time has been withdrawn from your account!",
                                 "Sorry, this withdrawl would exceed the limitations that our President",
                                 "Withdrawl of ",
                                 false};

void Move(Visit& visit, const Direction& d, double x) {
  const ScreenColours& c = visit.colours;
  CallerRecord& caller = visit.caller;
  PatronRecord& record = visit.patrons.current;
  double sign = d.deposit ? 1.0 : -1.0;
  ColourText(visit, "", 0, 0, kLine);
  ColourText(visit, "Proceeding with transaction", c.informativestatement, kStay);
  ColourText(visit, ".", c.highlightedwords, kStay);
  caller.SetMinutesLeft(RoundToInt16(caller.MinutesLeft() - sign * x));
  ColourText(visit, ".", c.highlightedwords, kStay);
  record.timeBalance = RoundToInt32(record.timeBalance + sign * x);
  ColourText(visit, ".", c.highlightedwords, kStay);
  if (d.deposit) record.depositedToday = RoundToInt16(record.depositedToday + x);
  else record.withdrawnToday = RoundToInt16(record.withdrawnToday + x);
  ColourText(visit, ".", c.highlightedwords, kStay);
  ColourText(visit, "", 0, 0, kLine);
}

void Transaction(Visit& visit, const Direction& d) {
  const ScreenColours& c = visit.colours;
  long long allowance = d.deposit ? DepositAllowance(visit) : WithdrawAllowance(visit);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, d.maximum, c.informativestatement, kStay);
  ColourText(visit, std::to_string(allowance), c.highlightedwords, kStay);
  ColourText(visit, " minutes.", c.informativestatement, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, d.question, c.prompts, kStay);

  std::string typed = InputLine(visit);
  double x = AmountValue(typed);
  if (x < 0) {
    ColourText(visit, "", 0, 0, kLine);
    ColourText(visit, d.lessThanZero, c.statement, kLine);
    ColourText(visit, d.otherWay, c.statement, kLine);
    ColourText(visit, "", 0, 0, kLine);
  } else if (x == 0) {
    ColourText(visit, "", 0, 0, kLine);
    ColourText(visit, d.nothingMoved, c.statement, kLine);
    BalanceSentence(visit);
  } else if (x > static_cast<double>(allowance)) {
    ColourText(visit, "", 0, 0, kLine);
    ColourText(visit, d.exceeds, c.statement, kLine);
    ColourText(visit, "has set.  Check the '", c.statement, kStay);
    ColourText(visit, "S", c.highlightedwords, kStay);
    ColourText(visit, "'tatistics for the current restrictions.", c.statement, kLine);
    ColourText(visit, "", 0, 0, kLine);
    BalanceSentence(visit);
  } else {
    Move(visit, d, x);
    WriteLog(visit, d.logPrefix + TrimBlanks(typed) + " minutes.");
  }
}

}  // namespace

void BalanceSentence(Visit& visit) {
  const ScreenColours& c = visit.colours;
  ColourText(visit, "Your balance remains unchanged at", c.statement, kStay);
  ColourText(visit, WithLeadingBlank(visit.patrons.current.timeBalance), c.highlightedwords, kStay);
  ColourText(visit, ".", c.statement, kLine);
  ColourText(visit, "", 0, 0, kLine);
}

void DepositTime(Visit& visit) { Transaction(visit, kDeposit); }
void WithdrawTime(Visit& visit) { Transaction(visit, kWithdraw); }

}  // namespace horavel
