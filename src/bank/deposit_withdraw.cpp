/*
 * Runs a deposit or a withdrawal as one dialogue, with a Direction supplying the wording and the
 * side. Transaction shows the allowance, reads a line and sorts the amount into negative, zero,
 * too much or accepted. Only an accepted amount reaches Move, which changes the account, and the
 * log line follows it. The two sentences at the end are shared with the transfer.
 */
#include "bank/deposit_withdraw.h"

#include <string>

#include "bank/allowance.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "platform/number_text.h"
#include "terminal/text.h"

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
  // Ends in a blank because the typed text is joined straight on to it.
  const char* logPrefix;
  // Picks the allowance rule, the sign of the move and the day's counter.
  bool deposit;
};

// The initialisers go by position, so they must keep the order of Direction's fields.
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

// Moves x minutes without checking them: the caller must have held x against the allowance first.
// The sign turns one body into both ways, so a deposit of 30 takes 30 from the minutes and adds 30
// to the balance, and a withdrawal does the reverse. One dot is shown before the first change and
// one after each of the three.
void Move(BankSession& s, const Direction& d, double x) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  OwnAccount& account = s.account;
  double sign = d.deposit ? 1.0 : -1.0;
  BlankLine(t);
  ColourText(t, "Proceeding with transaction", c.informativestatement, kStay);
  ColourText(t, ".", c.highlightedwords, kStay);
  account.AdjustMinutesLeft(-sign * x);
  ColourText(t, ".", c.highlightedwords, kStay);
  account.AdjustBalance(sign * x);
  ColourText(t, ".", c.highlightedwords, kStay);
  if (d.deposit) account.CountDeposited(x);
  else account.CountWithdrawn(x);
  ColourText(t, ".", c.highlightedwords, kStay);
  BlankLine(t);
}

void Transaction(BankSession& s, const Direction& d) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  // Taken from the account as it stands now, so a second deposit in the same visit already counts
  // the first.
  long long allowance = d.deposit ? DepositAllowance(s.limits, s.account.Current(), s.account.Caller().MinutesLeft())
                                 : WithdrawAllowance(s.limits, s.account.Current(), s.account.Caller().MinutesLeft());
  BlankLine(t);
  BlankLine(t);
  ColourText(t, d.maximum, c.informativestatement, kStay);
  ColourText(t, std::to_string(allowance), c.highlightedwords, kStay);
  ColourText(t, " minutes.", c.informativestatement, kEndLine);
  BlankLine(t);
  ColourText(t, d.question, c.prompts, kStay);

  std::string typed = InputLine(t);
  double x = AmountValue(typed);
  // Zero and negative amounts are sorted out before the limit is looked at. With an allowance of
  // -1, a typed 0 still gets the "nothing moved" answer, while 5 is refused as too much.
  if (x < 0) {
    BlankLine(t);
    ColourText(t, d.lessThanZero, c.statement, kEndLine);
    ColourText(t, d.otherWay, c.statement, kEndLine);
    BlankLine(t);
  } else if (x == 0) {
    BlankLine(t);
    ColourText(t, d.nothingMoved, c.statement, kEndLine);
    BalanceSentence(s);
  } else if (x > static_cast<double>(allowance)) {
    BlankLine(t);
    LimitationsSentence(s, d.exceeds);
    BlankLine(t);
    BalanceSentence(s);
  } else {
    Move(s, d, x);
    // Logs the text as typed, not the number read from it: " 10 minutes " becomes "Deposited 10
    // minutes minutes."
    s.log.WriteLog(d.logPrefix + TrimBlanks(typed) + " minutes.");
  }
}

}  // namespace

void BalanceSentence(BankSession& s) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  ColourText(t, "Your balance remains unchanged at", c.statement, kStay);
  // The helper supplies the blank before the number, so the text above ends without one: 20 shows
  // as "at 20", but -5 as "at-5".
  ColourText(t, WithLeadingBlank(s.account.Current().timeBalance), c.highlightedwords, kStay);
  ColourText(t, ".", c.statement, kEndLine);
  BlankLine(t);
}

void LimitationsSentence(BankSession& s, std::string_view firstLine) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  ColourText(t, firstLine, c.statement, kEndLine);
  ColourText(t, "has set.  Check the '", c.statement, kStay);
  ColourText(t, "S", c.highlightedwords, kStay);
  ColourText(t, "'tatistics for the current restrictions.", c.statement, kEndLine);
}

void DepositTime(BankSession& s) { Transaction(s, kDeposit); }
void WithdrawTime(BankSession& s) { Transaction(s, kWithdraw); }

}  // namespace horavel
