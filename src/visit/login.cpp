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
  PatronFile& patrons = visit.patrons;
  patrons.Open(true);
  PatronRecord& record = patrons.current;
  record = PatronRecord{};
  record.name = visit.caller.CallerName();
  record.SetLastVisit(visit.platform.clock.Now().Date());
  // The new record and the count reach the disk together, under the lock, so
  // that the account exists whatever happens while the text is shown.
  std::string name = TrimBlanks(visit.caller.CallerName());
  switch (patrons.AppendPatron(patrons.patronCount)) {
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
  patrons.SaveOwnRecord(visit.caller.MinutesLeft());
  visit.log.WriteLog("User not in user file.  Added...");
  return LookupOutcome::kReady;
}

LookupOutcome FindOrAddPatron(Visit& visit) {
  PatronFile& patrons = visit.patrons;
  switch (patrons.ReadCheckedPatronCount()) {
    case CountResult::kRead: break;
    case CountResult::kBusy: return EndBusy(visit);
    case CountResult::kUnreadable: return EndUnreadable(visit);
  }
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
  if (baud.find("1200") != std::string::npos || baud.find("2400") != std::string::npos) visit.slowLine = true;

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

namespace {

bool WriteCaller(Visit& visit, const CallerRecord& record) {
  return !visit.trap.Trapped(WriteCallerRecord(visit.platform.files, visit.lastUserPath, record));
}

// What the leaving save gives back: the exit status and the minutes the
// host's record now holds.
struct Saved {
  int status;
  std::int16_t hostMinutes;
};

// Writes the caller record and the patron's own record so that the host's
// minutes and the bank's balance agree. The own record is merged with the
// one on disk, so that another node's transfer to the patron or a freeze made
// meanwhile stays. Of the two writes, the one that on its own leaves the
// caller no poorer goes first, so that a kill between them can only err
// toward him: the account when it grew, the caller record when minutes came
// out of it. When the second write fails, the first is put back as it was.
Saved SaveVisit(Visit& visit) {
  PatronFile& patrons = visit.patrons;
  ActivityLog& log = visit.log;
  if (!patrons.ownRecordLoaded || patrons.patronRecordNumber < 1) {
    // The working copy is another patron's: the own record on disk is current.
    if (WriteCaller(visit, visit.caller)) return {kExitNormal, visit.caller.MinutesLeft()};
    log.WriteLog("Caller record could not be written: the host keeps the minutes it had.");
    return {kExitFilesFailed, visit.startMinutesLeft};
  }
  // The host's record as it goes with the account on disk before this save:
  // the minutes it came with, or those of a transfer's save that already put
  // the visit's moves into the account.
  CallerRecord hostBefore = visit.caller;
  hostBefore.SetMinutesLeft(patrons.ownMovesOnDisk ? patrons.ownMovesMinutesLeft : visit.startMinutesLeft);
  const Saved undone{kExitFilesFailed, hostBefore.MinutesLeft()};
  auto undoCaller = [&] { WriteCaller(visit, hostBefore); };

  PatronLock lock(patrons);
  // The account where it stands now: a kill on another node may have moved
  // it down, or deleted it. A deleted account gets nothing; the host gets
  // the minutes that go with what the account last held.
  LookupResult place = lock.Held() ? patrons.LocateOwnRecord(lock) : LookupResult::kReadFailed;
  if (place == LookupResult::kMissing) {
    patrons.LogGone(visit.caller.CallerName());
    if (WriteCaller(visit, hostBefore)) return {kExitNormal, hostBefore.MinutesLeft()};
    log.WriteLog("Caller record could not be written: the host keeps the minutes it had.");
    return {kExitFilesFailed, visit.startMinutesLeft};
  }
  const std::int16_t n = patrons.patronRecordNumber;
  PatronRecord before;
  if (place != LookupResult::kFound || !patrons.Peek(n, before)) {
    if (patrons.ownMovesOnDisk) undoCaller();
    log.WriteLog("Patron record could not be saved: the visit's moves are undone.");
    return undone;
  }
  const PatronRecord merged = patrons.MergedOwnRecord(before);

  bool accountFirst = merged.timeBalance >= before.timeBalance;
  auto writeAccount = [&] { return patrons.Put(n, merged); };
  auto writeCaller = [&] { return WriteCaller(visit, visit.caller); };
  auto undoAccount = [&] { patrons.Put(n, before); };
  const char* firstName = accountFirst ? "Patron record" : "Caller record";
  const char* secondName = accountFirst ? "Caller record" : "patron record";
  // A write that failed may still have reached the file: every undo puts the
  // record back as it was before this visit's save.
  if (!(accountFirst ? writeAccount() : writeCaller())) {
    if (accountFirst) {
      undoAccount();
      // The host still has the minutes he came with; the account may not.
      if (patrons.ownMovesOnDisk) undoCaller();
    } else {
      undoCaller();
    }
    log.WriteLog(std::string(firstName) + " could not be saved: the visit's moves are undone.");
    return undone;
  }
  if (!(accountFirst ? writeCaller() : writeAccount())) {
    undoCaller();
    undoAccount();
    log.WriteLog(std::string(secondName) + " could not be saved: the " +
                 (accountFirst ? "account is" : "caller record is") + " put back as it was.");
    return undone;
  }
  patrons.OwnRecordWritten(merged, visit.caller.MinutesLeft());
  return {kExitNormal, visit.caller.MinutesLeft()};
}

}  // namespace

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

  Saved saved = SaveVisit(visit);
  visit.patrons.Close();
  visit.platform.files.CloseAll();
  visit.log.WriteLog("User will have " + std::to_string(saved.hostMinutes) + " minutes left.");
  visit.log.WriteLog(std::string("User exited Horavel") + kExitBanner);
  visit.serial.Close();
  return saved.status;
}

void WriteBackOwnMoves(Visit& visit, bool trapFailures) {
  const PatronFile& patrons = visit.patrons;
  if (!patrons.ownMovesOnDisk) return;
  CallerRecord host = visit.caller;
  host.SetMinutesLeft(patrons.ownMovesMinutesLeft);
  if (trapFailures) WriteCaller(visit, host);
  else WriteCallerRecord(visit.platform.files, visit.lastUserPath, host);
}

}  // namespace horavel
