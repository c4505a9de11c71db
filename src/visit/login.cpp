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

// The bank has no room for another account: the caller is told, the sysop
// finds it in the log, and nothing is written.
LookupOutcome TurnAwayFromFullBank(Visit& visit) {
  Terminal& t = visit.terminal;
  ColourText(t, "Sorry, the bank has no room for new accounts.", kBrightRed, kEndLine);
  ColourText(t, "Please tell the President (SysOp); your minutes are untouched.", kBrightRed, kEndLine);
  BlankLine(t);
  visit.log.WriteLog("Bank is full (32767 accounts): " + TrimBlanks(visit.caller.CallerName()) + " was not added.");
  visit.serial.Close();
  return LookupOutcome::kNotAdded;
}

// A lookup that could not read the patron file is not a miss: adding the
// caller now would give him a second account.
LookupOutcome EndUnreadable(Visit& visit) {
  Terminal& t = visit.terminal;
  ColourText(t, "Sorry, the bank cannot read its accounts just now. Please try again later.", kBrightRed, kEndLine);
  BlankLine(t);
  visit.log.WriteLog("horavel.usr could not be read: visit ended, nothing written.");
  visit.serial.Close();
  return LookupOutcome::kUnreadable;
}

}  // namespace

LookupOutcome AddNewPatron(Visit& visit) {
  PatronFile& patrons = visit.patrons;
  patrons.Open(true);
  PatronRecord& record = patrons.current;
  record = PatronRecord{};
  record.name = visit.caller.CallerName();
  record.SetLastVisit(visit.platform.clock.Now().Date());
  // The count and the new record reach the disk together, under the lock, so
  // that the account exists whatever happens while the text is shown.
  if (patrons.AppendPatron() == AddResult::kBankFull) return TurnAwayFromFullBank(visit);

  Terminal& t = visit.terminal;
  ColourText(t, "It seems you are a new patron!  Welcome to Horavel.", kBrightRed, kEndLine);
  BlankLine(t);
  ShowNewPatronText(visit);
  patrons.WritePatron(patrons.patronRecordNumber);
  visit.log.WriteLog("User not in user file.  Added...");
  return LookupOutcome::kReady;
}

LookupOutcome FindOrAddPatron(Visit& visit) {
  PatronFile& patrons = visit.patrons;
  patrons.patronCount = patrons.ReadCheckedPatronCount();
  if (patrons.patronCount <= 0) return AddNewPatron(visit);
  patrons.Open(false);
  switch (patrons.FindByName(visit.caller.CallerName(), patrons.patronCount)) {
    case LookupResult::kFound: return LookupOutcome::kReady;
    case LookupResult::kReadFailed: return EndUnreadable(visit);
    case LookupResult::kMissing: break;
  }
  patrons.ownRecordLoaded = false;
  return AddNewPatron(visit);
}

LoginOutcome Login(Visit& visit) {
  visit.patrons.Open(true);
  ActivityLog& log = visit.log;
  log.WriteLog("Logged in " + TrimBlanks(visit.caller.CallerName()));
  std::string minutes = std::to_string(visit.caller.MinutesLeft());
  if (visit.taskNumber.empty()) {
    log.WriteLog("Logged in with " + minutes + " minutes left.");
  } else {
    log.WriteLog("Logged in with " + minutes + " minutes left on task " + visit.taskNumber + ".");
  }
  DeriveScreenColours(visit);
  // A caller on a 1200 or 2400 line gets the patron list with pauses.
  const std::string baud = visit.baudRate;
  if (baud.find("1200") != std::string::npos || baud.find("2400") != std::string::npos) visit.slowLineFlag = 1;

  PatronRecord& record = visit.patrons.current;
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
  if (record.lastVisit != today) record.ResetDailyCounters();
  record.SetLastVisit(today);
  return LoginOutcome::kOpen;
}

int LeaveBank(Visit& visit) {
  // The visit is ending: no tick or operator key may start a second ending
  // in the middle of this one.
  SuspendedEvents quiet(visit.events);
  Terminal& t = visit.terminal;
  BlankLine(t);
  ColourText(t, "Thank-you for dropping in Horavel today... your business is appreciated.", kBrightYellow, kEndLine);
  BlankLine(t);
  ColourText(t, kGoodbyeBanner, kBrightBlue, kEndLine);
  BlankLine(t);
  BlankLine(t);
  PresentScreen(t, true);
  visit.platform.clock.SleepMs(1000);

  visit.trap.Trapped(WriteCallerRecord(visit.platform.files, visit.lastUserPath, visit.caller));
  PatronFile& patrons = visit.patrons;
  if (patrons.ownRecordLoaded) patrons.WritePatron(patrons.patronRecordNumber);
  patrons.Close();
  visit.platform.files.CloseAll();
  visit.log.WriteLog("User will have " + std::to_string(visit.caller.MinutesLeft()) + " minutes left.");
  visit.log.WriteLog(std::string("User exited Horavel") + kExitBanner);
  visit.serial.Close();
  return kExitNormal;
}

}  // namespace horavel
