#include "president/kill_account.h"

#include <string>

#include "bank/patron_search.h"
#include "president/unwritten_notice.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "terminal/input.h"
#include "terminal/text.h"

namespace horavel {

void KillAccount(BankSession& s) {
  Terminal& t = s.terminal;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  BlankLine(t);
  ColourText(t, "Kill which BBS?  (Enter partial or full name:)", kBrightRed, kEndLine);
  ColourText(t, ">", kBrightYellow, kStay);
  std::string part = InputLine(t);
  SearchResult found = PatronSearch(t, account, s.colours, part);
  if (found.status != SearchStatus::kChosen) return;

  // The search left the confirmed record in the working copy.
  const std::string name = account.Current().name;
  if (name == s.account.Caller().CallerName()) {
    ColourText(t, "", kNoColour, kEndLine);
    ColourText(t, "Hey, are you feeling suicidal or something?  Why would you erase yourself?",
               s.colours.highlightedwords, kEndLine);
    ColourText(t, "", kNoColour, kEndLine);
    return;
  }
  BlankLine(t);
  ColourText(t, "Deleting patron's account from list...", s.colours.highlightedwords, kEndLine);
  LocatedWrite outcome;
  Removal removal;
  {
    // From the mark to the count, no tick, operator key or other node comes
    // in between.
    SuspendedEvents quiet(t.events);
    PatronLock lock(patrons);
    outcome = account.Remove(lock, found.recordNumber, name, &removal);
  }
  // The working copy is his own again, or, when the kill stopped, whatever
  // was read last: the menu reads his record back when it is left.
  if (outcome == LocatedWrite::kDone) {
    std::string also;
    if (removal.alsoMarked > 0) {
      also = " with " + std::to_string(removal.alsoMarked) + " more record" + (removal.alsoMarked == 1 ? "" : "s") +
             " marked DELETEME";
    }
    s.log.WriteLog("Killed the account of " + TrimBlanks(name) + ", kept in " + removal.keptIn + also + ".");
  }
  ReportUnwritten(s, outcome);
}

}  // namespace horavel
