#include "bank/transfer.h"

#include <limits>
#include <string>

#include "bank/allowance.h"
#include "bank/deposit_withdraw.h"
#include "bank/patron_search.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "terminal/input.h"
#include "platform/number_text.h"
#include "terminal/text.h"

namespace horavel {

namespace {

void EmptyLine(Terminal& t) { ColourText(t, "", kNoColour, kEndLine); }

void NothingTransferred(BankSession& s) {
  EmptyLine(s.terminal);
  ColourText(s.terminal, "No time has been transferred from your account!", s.colours.statement, kEndLine);
  BalanceSentence(s);
}

void Dot(BankSession& s) { ColourText(s.terminal, ".", s.colours.highlightedwords, kStay); }

// The move itself: the target's balance up, the patron's down, the day's
// transfers counted. No tick, operator key or other node comes between its
// writes: the events wait and the nodes' lock is held throughout. Both
// records are found again under the lock, by name, and read fresh; when the
// target is gone, or a write fails, every record is put back and nothing has
// moved. What it writes reaches the caller only once the lock is let go: a
// caller who stops reading must not keep every node from the bank. Gives the
// target's name for the log.
bool Move(BankSession& s, std::int16_t target, const std::string& confirmedName, double x, std::string& targetName) {
  Terminal& t = s.terminal;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  SuspendedEvents quiet(t.events);
  HeldOutput held(t.serial);
  PatronLock lock(patrons);
  // Both records where they stand now: a kill on another node since the
  // search may have moved them down, or taken the target away.
  LookupResult ownPlace = lock.Held() ? account.LocateOwnRecord(lock) : LookupResult::kReadFailed;
  if (ownPlace == LookupResult::kMissing) patrons.LogGone(s.account.Caller().CallerName());
  if (ownPlace == LookupResult::kFound && target >= 1) {
    target = patrons.Locate(lock, target, confirmedName);
    if (target == 0) patrons.LogGone(confirmedName);
  }
  const std::int16_t own = account.Number();
  PatronRecord ownBefore, targetBefore;
  if (ownPlace != LookupResult::kFound || target < 1 || !patrons.Read(own, ownBefore) ||
      !patrons.ReadStored(target, targetBefore) || targetBefore.name != confirmedName ||
      targetBefore.timeBalance + x > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    NothingTransferred(s);
    return false;
  }

  EmptyLine(t);
  ColourText(t, "Proceeding with transaction", s.colours.informativestatement, kStay);
  Dot(s);
  // The target first: a node killed between the writes then leaves minutes
  // in both accounts, never in neither. The own record is written merged, so
  // a target that is the patron himself comes out right in either order.
  // No ending of the run comes between the writes, their undos and the
  // log line that tells what is on disk.
  ErrorTrap::EndingHold whole(patrons.Trap());
  PatronRecord receiving = targetBefore;
  targetName = receiving.TrimmedName();
  receiving.timeBalance = RoundToInt32(receiving.timeBalance + x);
  bool moved = patrons.Write(target, receiving);
  Dot(s);
  if (moved) {
    account.AdjustBalance(-x);
    moved = account.SaveOwnRecord(lock);
  }
  Dot(s);
  if (moved) moved = account.LoadRecord(own);
  if (moved) {
    account.CountTransferred(x);
    moved = account.SaveOwnRecord(lock);
  }
  Dot(s);
  EmptyLine(t);
  if (moved) return true;

  // A write that failed may still have reached the file. When putting the
  // records back fails too, nobody is told that nothing moved: the log says
  // what may be wrong, and the caller that the transfer is not certain.
  const bool targetBack = patrons.Write(target, targetBefore);
  const bool ownBack = patrons.Write(own, ownBefore);
  account.ReloadOwnRecord(lock);
  if (targetBack && ownBack) {
    NothingTransferred(s);
    return false;
  }
  s.log.WriteLog("Transfer to " + targetBefore.TrimmedName() + " failed and could not be undone: " +
                 (targetBack ? std::string("the sender's") : std::string("the target's")) +
                 " record may be wrong (check horavel.usr with horavel-check).");
  EmptyLine(t);
  ColourText(t, "The bank could not finish this transfer, nor take it back; the President will look into it.",
             s.colours.statement, kEndLine);
  EmptyLine(t);
  return false;
}

// The amount for a confirmed target, its checks, and the move.
void TransferTo(BankSession& s, std::int16_t target, const std::string& confirmedName) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  long long allowance = TransferAllowance(s.limits, s.account.Current());
  BlankLine(t);
  BlankLine(t);
  ColourText(t, "You may transfer a maximum of ", c.informativestatement, kStay);
  ColourText(t, std::to_string(allowance), c.highlightedwords, kStay);
  ColourText(t, " minutes.", c.informativestatement, kEndLine);
  BlankLine(t);
  ColourText(t, "How much will this transfer be? ", c.prompts, kStay);

  std::string typed = InputLine(t);
  double x = AmountValue(typed);
  std::string targetName;
  if (x < 0) {
    EmptyLine(t);
    ColourText(t, "Sorry, you can not transfer less than 0 minutes!", c.statement, kEndLine);
    EmptyLine(t);
  } else if (x == 0) {
    NothingTransferred(s);
  } else if (x > static_cast<double>(allowance)) {
    EmptyLine(t);
    // The deposit's wording, word for word.
    LimitationsSentence(s, "Sorry, this deposit would exceed the limitations that our President");
    EmptyLine(t);
    BalanceSentence(s);
  } else if (Move(s, target, confirmedName, x, targetName)) {
    s.log.WriteLog("Transferred " + TrimBlanks(typed) + " minutes to " + targetName + ".");
  }
}

}  // namespace

void TransferTime(BankSession& s) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  OwnAccount& account = s.account;
  // The search reads other patrons into the working copy, so the patron's
  // own record, with this visit's deposits and withdrawals, goes to the file
  // first. When it cannot, nothing else happens: the working copy keeps them.
  if (!account.SaveOwnRecord()) {
    EmptyLine(t);
    ColourText(t, "Sorry, the bank cannot reach the accounts just now; nothing was transferred.", c.statement,
               kEndLine);
    EmptyLine(t);
    return;
  }
  ColourText(t, "Enter partial or full name of the Patron to transfer to: ", c.prompts, kEndLine);
  ColourText(t, "> ", c.highlightedwords, kStay);
  std::string name = InputLine(t);
  SearchResult found = PatronSearch(t, account, c, name);
  if (found.status == SearchStatus::kChosen) {
    const std::string confirmedName = account.Current().name;
    account.ReloadOwnRecord();
    TransferTo(s, found.recordNumber, confirmedName);
  }
  account.ReloadOwnRecord();
}

}  // namespace horavel
