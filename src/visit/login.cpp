#include "visit/login.h"

#include <string>
#include <vector>

#include "bank/main_menu.h"
#include "data/activity_log.h"
#include "data/patron_file.h"
#include "data/text_files.h"
#include "terminal/colour_text.h"
#include "terminal/error_trap.h"
#include "terminal/input.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

// The introduction for new patrons, with a pause after the first 18 lines
// and after every 23 more.
void ShowNewPatronText(Visit& visit) {
  int counter = 5;
  bool paused = false;
  std::string text;
  ReadWholeFile(visit, visit.config.newuserfile, text);
  for (const std::string& line : TextLines(text)) {
    if (paused) paused = false;
    if (counter == 23) {
      PressAnyKey(visit);
      paused = true;
      counter = 0;
    }
    ColourText(visit, line, 36, 1, kLine);
    ++counter;
  }
  if (!paused) {
    PressAnyKey(visit);
    ColourText(visit, " ", 0, 0, kLine);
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

}  // namespace

void AddNewPatron(Visit& visit) {
  OpenPatronFile(visit, true);
  PatronRecord& record = visit.patrons.current;
  record = PatronRecord{};
  record.name = visit.caller.CallerName();
  record.SetLastVisit(visit.platform.clock.Now().Date());
  // The count and the new record reach the disk together, under the lock, so
  // that the account exists whatever happens while the text is shown.
  std::int16_t number = AppendPatron(visit);
  visit.patrons.patronCount = number;
  visit.patrons.patronRecordNumber = number;
  visit.patrons.ownRecordLoaded = true;

  ColourText(visit, "It seems you are a new patron!  Welcome to Horavel.", 31, 1, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ShowNewPatronText(visit);
  WritePatron(visit, visit.patrons.patronRecordNumber);
  WriteLog(visit, "User not in user file.  Added...");
}

void FindOrAddPatron(Visit& visit) {
  PatronFile& patrons = visit.patrons;
  patrons.patronCount = ReadCheckedPatronCount(visit);
  bool added = false;
  if (patrons.patronCount <= 0) {
    AddNewPatron(visit);
    added = true;
  }
  if (!added) {
    OpenPatronFile(visit, false);
    const std::string name = visit.caller.CallerName();
    for (std::int16_t n = 1; n <= patrons.patronCount && n > 0; ++n) {
      ReadPatron(visit, n);
      if (patrons.current.name == name) {
        patrons.patronRecordNumber = n;
        patrons.ownRecordLoaded = true;
        break;
      }
    }
    if (patrons.patronRecordNumber == 0) {
      patrons.ownRecordLoaded = false;
      AddNewPatron(visit);
    }
  }
  Login(visit);
}

void Login(Visit& visit) {
  OpenPatronFile(visit, true);
  WriteLog(visit, "Logged in " + TrimBlanks(visit.caller.CallerName()));
  std::string minutes = std::to_string(visit.caller.MinutesLeft());
  if (visit.taskNumber.empty()) {
    WriteLog(visit, "Logged in with " + minutes + " minutes left.");
  } else {
    WriteLog(visit, "Logged in with " + minutes + " minutes left on task " + visit.taskNumber + ".");
  }
  DeriveScreenColours(visit);
  // A caller on a 1200 or 2400 line gets the patron list with pauses.
  const std::string baud = visit.baudRate;
  if (baud.find("1200") != std::string::npos || baud.find("2400") != std::string::npos) visit.slowLineFlag = 1;

  PatronRecord& record = visit.patrons.current;
  if (record.lastVisit == kFrozenMark) {
    ColourText(visit, "Hey, wait a sec, I know you... Your account was frozen by the President.",
               visit.colours.statement, kLine);
    ColourText(visit, "You are officially trespassing.", visit.colours.statement, kLine);
    ColourText(visit, "Contact the President (SysOp) if you want to know why your Bank access",
               visit.colours.statement, kLine);
    ColourText(visit, "has been removed.", visit.colours.statement, kLine);
    WriteLog(visit, "Booted off user: Account Frozen.");
    LeaveBank(visit);
  }
  const std::string today = visit.platform.clock.Now().Date();
  if (record.lastVisit != today) record.ResetDailyCounters();
  record.SetLastVisit(today);

  MainMenu(visit);
  // The menu's hidden "r": the program ends at once, nothing written back.
  throw ProgramEnd{kExitNormal};
}

void LeaveBank(Visit& visit) {
  // The visit is ending: no tick or operator key may start a second ending
  // in the middle of this one.
  visit.events.Suspend();
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, "Thank-you for dropping in Horavel today... your business is appreciated.", 33, 1, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, kGoodbyeBanner, 34, 1, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  PresentScreen(visit, true);
  visit.platform.clock.SleepMs(1000);

  WriteCallerRecord(visit);
  if (visit.patrons.ownRecordLoaded) WritePatron(visit, visit.patrons.patronRecordNumber);
  ClosePatronFile(visit);
  visit.platform.files.CloseAll();
  WriteLog(visit, "User will have " + std::to_string(visit.caller.MinutesLeft()) + " minutes left.");
  WriteLog(visit, std::string("User exited Horavel") + kExitBanner);
  visit.serial.Close();
  throw ProgramEnd{kExitNormal};
}

}  // namespace horavel
