/*
 * Switches a patron between frozen and not frozen by putting a mark in place of the last visit.
 * The search only picks the record; which way to switch is decided inside the locked update, from
 * what is on disk at that moment. The President's own record is turned down before that, even if
 * he quit the search at it. The log line and the message follow only when the update was carried
 * out.
 */
#include "president/freeze_account.h"

#include <string>

#include "bank/patron_search.h"
#include "president/unwritten_notice.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "terminal/input.h"
#include "terminal/text.h"

namespace horavel {

namespace {

void EmptyLine(Terminal& t) { ColourText(t, "", kNoColour, kEndLine); }

}  // namespace

void FreezeAccount(BankSession& s) {
  Terminal& t = s.terminal;
  const ScreenColours& c = s.colours;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  ColourText(t, "'Freezing' a patron's account means that this patron will no longer", c.statement, kEndLine);
  ColourText(t, "be allowed to use Horavel.  They will be told they are ", c.statement, kEndLine);
  ColourText(t, "trespassing and Horavel will then exit them to the BBS.", c.statement, kEndLine);
  ColourText(t, "Freezing is for use with annoying patrons who have abused the Bank.", c.statement, kEndLine);
  ColourText(t, "", c.statement, kEndLine);
  ColourText(t, "Enter partial or full name of the Patron to freeze/unfreeze: ", c.prompts, kEndLine);
  ColourText(t, "> ", c.highlightedwords, kStay);
  std::string part = InputLine(t);
  SearchResult found = PatronSearch(t, account, c, part);
  // With nobody to stop at, there is no record number to load below.
  if (found.status == SearchStatus::kPassedOver) return;

  // The record where the search stopped, chosen or quit at: himself is
  // refused either way.
  if (!account.LoadRecord(found.recordNumber)) return;
  const std::string name = account.Current().name;
  // The names must match exactly, so a patron whose name differs only in case can still be frozen.
  if (name == s.account.Caller().CallerName()) {
    EmptyLine(t);
    ColourText(t, "Hey, are you feeling suicidal or something?  Why would you lock yourself out?", c.highlightedwords,
               kEndLine);
    EmptyLine(t);
    return;
  }
  // Comes after the check for his own name on purpose: quitting at another patron ends here
  // without a word more.
  if (found.status != SearchStatus::kChosen) return;

  // Set within the update so that the log and the message tell what was really done.
  bool unfrozen = false;
  LocatedWrite outcome;
  {
    SuspendedEvents quiet(t.events);
    PatronLock lock(patrons);
    outcome = account.UpdateLocated(lock, found.recordNumber, name, [&](PatronRecord& r) {
      // Read under the lock, so a freeze just made on another node is seen and undone rather than
      // made twice.
      unfrozen = r.lastVisit == kFrozenMark;
      // The mark overwrites the date of the last visit, and a thaw writes its own mark rather than
      // bringing the date back.
      r.SetLastVisit(unfrozen ? kUnfrozenMark : kFrozenMark);
    });
  }
  // Any other outcome gets its notice here, and neither the log nor the success text claims a
  // change.
  if (outcome != LocatedWrite::kDone) {
    ReportUnwritten(s, outcome);
    return;
  }
  s.log.WriteLog((unfrozen ? "Unfroze the account of " : "Froze the account of ") + TrimBlanks(name) + ".");
  EmptyLine(t);
  if (unfrozen) {
    ColourText(t, "Account has been un-frozen.  Patron may now use the bank(s).", c.statement, kEndLine);
  } else {
    ColourText(t, "Account has been frozen. This patron will no longer will permited in the Bank.", c.statement,
               kEndLine);
  }
  EmptyLine(t);
}

}  // namespace horavel
