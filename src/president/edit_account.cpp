/*
 * Lets the President find a patron, type new balances and have them written when he leaves the
 * loop. Values go first into the working copy, which feeds the screen, and into two optionals,
 * which remember what was really set. The closing update takes the record from disk under the
 * nodes' lock and applies just those optionals to it. The log line is built from the values seen
 * during that update, not from those on the screen.
 */
#include "president/edit_account.h"

#include <string>

#include "bank/main_menu.h"
#include "bank/patron_search.h"
#include "president/unwritten_notice.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "terminal/input.h"
#include "platform/number_text.h"
#include "terminal/text.h"

namespace horavel {

namespace {

// The edit reads a 16-bit value: nothing outside 0 to this is taken.
constexpr double kLargestBalance = 32767;

void EmptyLine(Terminal& t) { ColourText(t, "", kNoColour, kEndLine); }

void ShowRecord(BankSession& s) {
  Terminal& t = s.terminal;
  const ScreenColours& c = s.colours;
  const PatronRecord& r = s.account.Current();
  EmptyLine(t);
  ColourText(t, "Patron's Name: ", c.statement, kStay);
  ColourText(t, ShownName(r.name), c.highlightedwords, kEndLine);
  ColourText(t, "Last In Bank:  ", c.statement, kStay);
  ColourText(t, r.lastVisit, c.highlightedwords, kEndLine);
  ColourText(t, "A. DeveVove Balance: ", c.statement, kStay);
  ColourText(t, std::to_string(r.timeBalance), c.highlightedwords, kEndLine);
  ColourText(t, "B. DiroRavo Balance: ", c.statement, kStay);
  ColourText(t, std::to_string(r.byteBalance), c.highlightedwords, kEndLine);
  EmptyLine(t);
  EmptyLine(t);
  ColourText(t, "Do you wish to change either balance?  (a/b/q) ", c.prompts, kStay);
}

}  // namespace

std::optional<std::int32_t> EditedBalance(std::string_view typed) {
  double value = RoundHalfEven(AmountValue(typed));
  // -0.4 rounds to minus zero, which is 0 and taken.
  if (!(value >= 0 && value <= kLargestBalance)) return std::nullopt;
  // The range check above must come first: converting a double that does not fit the integer type
  // is undefined.
  return static_cast<std::int32_t>(value);
}

void EditAccount(BankSession& s) {
  Terminal& t = s.terminal;
  const ScreenColours& c = s.colours;
  OwnAccount& account = s.account;
  PatronStore& patrons = account.Store();
  ColourText(t, "Enter partial or full name of the Patron to change: ", c.prompts, kEndLine);
  ColourText(t, "> ", c.highlightedwords, kStay);
  std::string part = InputLine(t);
  SearchResult found = PatronSearch(t, account, c, part);
  if (found.status != SearchStatus::kChosen) return;

  // The search left the confirmed record in the working copy.
  const std::string name = account.Current().name;
  // Empty means the balance was not touched, which differs from one set to the number it already
  // had.
  std::optional<std::int32_t> newTime, newBytes;
  for (;;) {
    ShowRecord(s);
    char key = MenuChoice(GetKey(t));
    if (key == 'q') break;
    // Any other key goes round again and shows the record once more.
    if (key != 'a' && key != 'b') continue;
    EmptyLine(t);
    EmptyLine(t);
    ColourText(t, "Enter new Bank Balance: ", c.prompts, kStay);
    std::string typed = InputLine(t);
    EmptyLine(t);
    EmptyLine(t);
    std::optional<std::int32_t> value = EditedBalance(typed);
    // A refused text leaves an earlier accepted value standing: 120 and then -5 still writes 120.
    if (!value) {
      ColourText(t, "Illegal Value.", c.informativestatement, kEndLine);
      continue;
    }
    // Changes the working copy so that the next pass shows the new value; the optional below is
    // what reaches the disk.
    account.ChangeCurrent([&](PatronRecord& r) { (key == 'a' ? r.timeBalance : r.byteBalance) = *value; });
    (key == 'a' ? newTime : newBytes) = *value;
    ColourText(t, "New Value Inserted.", c.statement, kEndLine);
  }

  // Written also when nothing changed. Only the balances set here replace
  // what is on disk: a transfer to the patron or a freeze made meanwhile on
  // another node stays.
  LocatedWrite outcome;
  PatronRecord before, after;  // as on disk, for the log
  {
    // Declared before the lock and so destroyed after it: events resume once the other nodes can
    // get in again. Both end before the log line and the wait for a key.
    SuspendedEvents quiet(t.events);
    PatronLock lock(patrons);
    // The name goes along with the number because the record may have moved since the search. If
    // the time balance went from 50 to 60 on disk meanwhile and only the other balance was edited,
    // 60 stays.
    outcome = account.UpdateLocated(lock, found.recordNumber, name, [&](PatronRecord& r) {
      before = r;
      if (newTime) r.timeBalance = *newTime;
      if (newBytes) r.byteBalance = *newBytes;
      after = r;
    });
  }
  // before and after are filled inside the update, so they are used only when it was carried out.
  if (outcome == LocatedWrite::kDone) {
    s.log.WriteLog("Edited the account of " + TrimBlanks(name) + ": DeveVove " + std::to_string(before.timeBalance) +
                   " to " + std::to_string(after.timeBalance) + ", DiroRavo " + std::to_string(before.byteBalance) +
                   " to " + std::to_string(after.byteBalance) + ".");
  }
  ReportUnwritten(s, outcome);
  PressAnyKey(t);
}

}  // namespace horavel
