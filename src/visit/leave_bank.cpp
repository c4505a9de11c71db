#include "visit/leave_bank.h"

#include <array>
#include <functional>
#include <string>

#include "terminal/colour_text.h"
#include "visit/login.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

// What the leaving save gives back: the exit status and the minutes the
// host's record now holds.
struct Saved {
  int status;
  std::int16_t hostMinutes;
};

// One of the two writes of the leaving save, with what puts it back.
struct SaveStep {
  const char* nameFirst;  // the log's name for it when it fails first
  const char* nameLater;  // ... and when it fails after the other
  const char* putBack;    // what the log says is put back when the next step fails
  std::function<bool()> write;
  std::function<bool()> undo;
};

// The save when the working copy is not the patron's own record: his own
// record on disk is current, and only the caller's record is written.
Saved SaveCallerAlone(Visit& visit, std::int16_t minutes) {
  if (visit.account.WriteHostRecord(minutes)) return {kExitNormal, minutes};
  visit.log.WriteLog("Caller record could not be written: the host keeps the minutes it had.");
  return {kExitFilesFailed, visit.account.HostFileMinutes()};
}

// Writes the caller record and the patron's own record so that the host's
// minutes and the bank's balance agree. The own record is merged with the
// one on disk, so that another node's transfer to the patron or a freeze made
// meanwhile stays. Of the two writes, the one that on its own leaves the
// caller no poorer goes first, so that a kill between them can only err
// toward him: the account when it grew, the caller record when minutes came
// out of it. When a write fails, the writes made so far are put back, the
// last first, and the host's record is left with the minutes that go with
// the account as it is on disk. The log says what is true: an undo that
// failed too is told as such.
Saved SaveVisit(Visit& visit) {
  OwnAccount& account = visit.account;
  PatronStore& patrons = visit.patrons;
  ActivityLog& log = visit.log;
  if (!account.OwnRecordLoaded() || account.Number() < 1) return SaveCallerAlone(visit, account.MinutesForHost(true));
  // The host's record as it goes with the account on disk before this save.
  const std::int16_t hostBefore = account.MinutesForHost(false);

  PatronLock lock(patrons);
  // The account where it stands now: a kill on another node may have moved
  // it down, or deleted it. A deleted account gets nothing; the host gets
  // the minutes that go with what the account last held.
  LookupResult place = lock.Held() ? account.LocateOwnRecord(lock) : LookupResult::kReadFailed;
  if (place == LookupResult::kMissing) {
    patrons.LogGone(account.Caller().CallerName());
    return SaveCallerAlone(visit, hostBefore);
  }
  const std::int16_t n = account.Number();
  PatronRecord before;
  if (place != LookupResult::kFound || !patrons.Read(n, before)) {
    if (account.HostFileMinutes() != hostBefore) account.WriteHostRecord(hostBefore);
    log.WriteLog("Patron record could not be saved: the visit's moves are undone.");
    return {kExitFilesFailed, account.HostFileMinutes()};
  }
  const PatronRecord merged = account.MergedOwnRecord(before);
  const std::int16_t minutes = account.MinutesLeft();

  // A write that failed may still have reached the file: every undo puts
  // the record back as it was before this save.
  const SaveStep accountStep{"Patron record", "patron record", "account is",
                             [&] { return patrons.Write(n, merged); }, [&] { return patrons.Write(n, before); }};
  const SaveStep callerStep{"Caller record", "Caller record", "caller record is",
                            [&] { return account.WriteHostRecord(minutes); },
                            [&] { return account.WriteHostRecord(hostBefore); }};
  // No ending of the run comes between the writes, their undos and the
  // log line that tells what is on disk.
  ErrorTrap::EndingHold whole(visit.trap);
  const bool accountFirst = merged.timeBalance >= before.timeBalance;
  const std::array<const SaveStep*, 2> order = accountFirst ? std::array{&accountStep, &callerStep}
                                                            : std::array{&callerStep, &accountStep};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i]->write()) continue;
    bool undone = true;
    for (std::size_t j = i + 1; j-- > 0;) undone = order[j]->undo() && undone;
    // The caller's record not yet tried must still go with the account on
    // disk, which an earlier save may have changed.
    if (i == 0 && order[0] == &accountStep && account.HostFileMinutes() != hostBefore)
      undone = callerStep.undo() && undone;
    if (!undone) {
      log.WriteLog(std::string(order[i]->nameFirst) +
                   " could not be saved, and putting the records back failed too: the account may hold this "
                   "visit's moves.");
    } else if (i == 0) {
      log.WriteLog(std::string(order[0]->nameFirst) + " could not be saved: the visit's moves are undone.");
    } else {
      log.WriteLog(std::string(order[1]->nameLater) + " could not be saved: the " + order[0]->putBack +
                   " put back as it was.");
    }
    return {kExitFilesFailed, account.HostFileMinutes()};
  }
  account.OwnRecordWritten(merged);
  return {kExitNormal, account.MinutesForHost(true)};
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
  t.serial.SendWritten();
  visit.platform.clock.SleepMs(1000);

  Saved saved = SaveVisit(visit);
  visit.patrons.Close();
  visit.account.CloseVisit();
  visit.log.WriteLog("User will have " + std::to_string(saved.hostMinutes) + " minutes left.");
  visit.log.WriteLog(std::string("User exited Horavel") + kExitBanner);
  // The log, open since its first line, goes last, with anything else left.
  visit.log.Close();
  visit.platform.files.CloseAll();
  visit.serial.Close();
  return saved.status;
}

void WriteBackOwnMoves(Visit& visit, bool trapFailures) {
  OwnAccount& account = visit.account;
  if (!account.HostOwedMinutes()) return;
  const std::int16_t minutes = account.MinutesForHost(false);
  if (trapFailures) account.WriteHostRecord(minutes);
  else WriteCallerRecord(visit.platform.files, visit.lastUserPath, account.HostRecord(minutes));
}

}  // namespace horavel
