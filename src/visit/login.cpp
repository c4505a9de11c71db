#include "visit/login.h"

#include <string>
#include <vector>

#include "data/text_files.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "terminal/text.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

// The introduction for new patrons, with a pause after the first 18 lines
// and after every 23 more.
void ShowNewPatronText(Visit& visit) {
  Terminal& t = visit.terminal;
  int counter = 5;
  bool paused = false;
  std::string text;
  ReadWholeFile(visit.platform.files, visit.trap, visit.config.newuserfile, text);
  for (const std::string& line : TextLines(text)) {
    if (paused) paused = false;
    if (counter == 23) {
      PressAnyKey(t);
      paused = true;
      counter = 0;
    }
    ColourText(t, line, kBrightCyan, kEndLine);
    ++counter;
  }
  if (!paused) {
    PressAnyKey(t);
    BlankLine(t);
  }
}

void DeriveScreenColours(Visit& visit) {
  const BankConfig& c = visit.config;
  visit.colours = ScreenColours{ColourFromNumber(c.bars),
                                ColourFromNumber(c.title),
                                ColourFromNumber(c.prompts),
                                ColourFromNumber(c.statement),
                                ColourFromNumber(c.optionfirstletter),
                                ColourFromNumber(c.option),
                                ColourFromNumber(c.informativestatement),
                                ColourFromNumber(c.highlightedwords)};
}

// The visit cannot open an account: the caller is told why, the sysop finds
// it in the log, nothing is written, and the caller goes back to the BBS with
// his minutes untouched.
LookupOutcome TurnAway(Visit& visit, const char* toCaller, const std::string& toLog, LookupOutcome outcome) {
  Terminal& t = visit.terminal;
  ColourText(t, toCaller, kBrightRed, kEndLine);
  ColourText(t, "Your minutes are untouched; please try again later.", kBrightRed, kEndLine);
  BlankLine(t);
  visit.log.WriteLog(toLog);
  visit.serial.Close();
  return outcome;
}

// A lookup that could not read the patron file is not a miss: adding the
// caller now would give him a second account.
LookupOutcome EndUnreadable(Visit& visit) {
  return TurnAway(visit, "Sorry, the bank cannot read its accounts just now.",
                  "horavel.usr could not be read: visit ended, nothing written.", LookupOutcome::kFilesFailed);
}

LookupOutcome EndBusy(Visit& visit) {
  return TurnAway(visit, "Sorry, the bank is busy on another node just now.",
                  "horavel.lck stayed locked by another node: visit ended, nothing written.",
                  LookupOutcome::kFilesFailed);
}

}  // namespace

LookupOutcome AddNewPatron(Visit& visit) {
  OwnAccount& account = visit.account;
  account.Store().Open(true);
  // The new record and the count reach the disk together, under the lock, so
  // that the account exists whatever happens while the text is shown.
  std::string name = TrimBlanks(account.Caller().CallerName());
  switch (account.Open(visit.platform.clock.Now().Date())) {
    case AddResult::kAdded: break;
    case AddResult::kAlreadyThere: return LookupOutcome::kReady;
    case AddResult::kBankFull:
      return TurnAway(visit, "Sorry, the bank has no room for new accounts.",
                      "Bank is full (32767 accounts): " + name + " was not added.", LookupOutcome::kNotAdded);
    case AddResult::kBusy: return EndBusy(visit);
    case AddResult::kFailed:
      return TurnAway(visit, "Sorry, the bank cannot open your account just now.",
                      "Account for " + name + " could not be written: nothing added.", LookupOutcome::kFilesFailed);
  }

  Terminal& t = visit.terminal;
  ColourText(t, "It seems you are a new patron!  Welcome to Horavel.", kBrightRed, kEndLine);
  BlankLine(t);
  ShowNewPatronText(visit);
  // Saved where the record stands now: a kill on another node while the
  // text was shown moves it down.
  account.SaveOwnRecord();
  visit.log.WriteLog("User not in user file.  Added...");
  return LookupOutcome::kReady;
}

LookupOutcome FindOrAddPatron(Visit& visit) {
  PatronStore& patrons = visit.patrons;
  const std::string name = TrimBlanks(visit.account.Caller().CallerName());
  switch (visit.account.ClaimPresence()) {
    case Presence::kHere: break;
    case Presence::kElsewhere:
      return TurnAway(visit, "Sorry, you are in the bank on another node just now.",
                      name + " is in the bank on another node: visit ended, nothing written.", LookupOutcome::kNotAdded);
    case Presence::kUnknown: return EndUnreadable(visit);
  }
  // Opened once for the whole visit; the count, the lookup, an add and the
  // login use it while it is still the file at the name.
  patrons.OpenForVisit();
  switch (patrons.ReadCheckedPatronCount()) {
    case CountResult::kRead: break;
    case CountResult::kBusy: return EndBusy(visit);
    case CountResult::kUnreadable: return EndUnreadable(visit);
  }
  if (patrons.Count() <= 0) return AddNewPatron(visit);
  patrons.Open(false);
  switch (visit.account.Find()) {
    case LookupResult::kFound: return LookupOutcome::kReady;
    case LookupResult::kReadFailed: return EndUnreadable(visit);
    case LookupResult::kMissing: break;
  }
  return AddNewPatron(visit);
}

LoginOutcome Login(Visit& visit) {
  visit.patrons.Open(true);
  ActivityLog& log = visit.log;
  log.WriteLog("Logged in " + TrimBlanks(visit.account.Caller().CallerName()));
  std::string minutes = std::to_string(visit.account.MinutesLeft());
  if (visit.taskNumber.empty()) {
    log.WriteLog("Logged in with " + minutes + " minutes left.");
  } else {
    log.WriteLog("Logged in with " + minutes + " minutes left on task " + visit.taskNumber + ".");
  }
  DeriveScreenColours(visit);
  // A caller on a 1200 or 2400 line gets the patron list with pauses.
  const std::string baud = visit.baudRate;
  if (baud.find("1200") != std::string::npos || baud.find("2400") != std::string::npos) visit.slowLine = true;

  const PatronRecord& record = visit.account.Current();
  if (record.lastVisit == kFrozenMark) {
    Terminal& t = visit.terminal;
    TextColour statement = visit.colours.statement;
    ColourText(t, "Hey, wait a sec, I know you... Your account was frozen by the President.", statement, kEndLine);
    ColourText(t, "You are officially trespassing.", statement, kEndLine);
    ColourText(t, "Contact the President (SysOp) if you want to know why your Bank access", statement, kEndLine);
    ColourText(t, "has been removed.", statement, kEndLine);
    log.WriteLog("Booted off user: Account Frozen.");
    return LoginOutcome::kFrozen;
  }
  const std::string today = visit.platform.clock.Now().Date();
  visit.account.ChangeCurrent([&](PatronRecord& own) {
    if (own.lastVisit != today) own.ResetDailyCounters();
    own.SetLastVisit(today);
  });
  return LoginOutcome::kOpen;
}

}  // namespace horavel
