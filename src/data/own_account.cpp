#include "data/own_account.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/number_text.h"

namespace horavel {

namespace {

// A balance on disk with a change added, held within its 32 bits.
std::int32_t Shifted(std::int32_t onDisk, std::int32_t now, std::int32_t base) {
  long long sum = static_cast<long long>(onDisk) + now - base;
  return static_cast<std::int32_t>(std::clamp<long long>(sum, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void OwnAccount::TakeCaller(const CallerRecord& record, std::string hostFile, OpenFile opened) {
  caller_ = record;
  hostOpen_ = std::move(opened);
  startMinutes_ = record.MinutesLeft();
  minutesWithDisk_ = startMinutes_;
  hostFile_ = std::move(hostFile);
  hostFileMinutes_ = startMinutes_;
  hostFileKnown_ = true;
}

void OwnAccount::AdjustMinutesLeft(double change) {
  caller_.SetMinutesLeft(RoundToInt16(caller_.MinutesLeft() + change));
}

bool OwnAccount::AddMinutesLeft(int minutes) {
  const int sum = caller_.MinutesLeft() + minutes;
  if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max()) return false;
  caller_.SetMinutesLeft(static_cast<std::int16_t>(sum));
  return true;
}

void OwnAccount::AdjustBalance(double change) { current_.timeBalance = RoundToInt32(current_.timeBalance + change); }
void OwnAccount::CountDeposited(double amount) {
  current_.depositedToday = RoundToInt16(current_.depositedToday + amount);
}
void OwnAccount::CountWithdrawn(double amount) {
  current_.withdrawnToday = RoundToInt16(current_.withdrawnToday + amount);
}
void OwnAccount::CountTransferred(double amount) {
  current_.transferredToday = RoundToInt16(current_.transferredToday + amount);
}

bool OwnAccount::LoadRecord(std::int16_t n) {
  PatronRecord record;
  if (!store_.Read(n, record)) return false;
  current_ = record;
  Loaded(n);
  return true;
}

void OwnAccount::TakeRecord(std::int16_t n, std::span<const std::uint8_t, PatronRecord::kSize> bytes) {
  PatronRecord::Decode(bytes, current_);
  Loaded(n);
}

void OwnAccount::Loaded(std::int16_t n) {
  // After a kill on another node the own number may hold someone else.
  loaded_ = n == number_ && (!known_ || current_.name == base_.name);
  if (loaded_) TakeBaseFromCurrent();
}

Presence OwnAccount::ClaimPresence() {
  // The place of the name's byte: its FNV-1a hash, within 31 bits. Two
  // names that share a place keep each other out only while both are online.
  std::uint32_t hash = 2166136261u;
  for (char c : caller_.CallerName()) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  if (trap_.Trapped(files_.TryLockByte(kPresenceFileName, hash & 0x7fffffffu, presence_))) return Presence::kUnknown;
  return presence_ != kNoFile ? Presence::kHere : Presence::kElsewhere;
}

void OwnAccount::CloseVisit() {
  hostOpen_.Close();
  if (presence_ == kNoFile) return;
  files_.Unlock(presence_);
  presence_ = kNoFile;
}

LookupResult OwnAccount::Find() {
  PatronRecord found;
  long number = store_.NumberOfName(caller_.CallerName(), 1, store_.Count(), &found);
  if (number < 0) return LookupResult::kReadFailed;
  if (number == 0) return LookupResult::kMissing;
  number_ = static_cast<std::int16_t>(number);
  current_ = found;
  loaded_ = true;
  TakeBaseFromCurrent();
  return LookupResult::kFound;
}

AddResult OwnAccount::Open(const std::string& today) {
  PatronRecord fresh;
  fresh.name = caller_.CallerName();
  fresh.SetLastVisit(today);
  current_ = fresh;
  Added added = store_.AppendPatron(fresh, store_.Count());
  if (added.result == AddResult::kAdded || added.result == AddResult::kAlreadyThere) {
    number_ = added.number;
    current_ = added.record;
    loaded_ = true;
    TakeBaseFromCurrent();
  }
  return added.result;
}

PatronRecord OwnAccount::MergedOwnRecord(const PatronRecord& onDisk) const {
  PatronRecord merged = current_;
  merged.timeBalance = Shifted(onDisk.timeBalance, current_.timeBalance, base_.timeBalance);
  merged.byteBalance = Shifted(onDisk.byteBalance, current_.byteBalance, base_.byteBalance);
  // A freeze made meanwhile stays, and so does any date this visit left alone
  // (the President's "UNFROZEN").
  if (onDisk.lastVisit == kFrozenMark || current_.lastVisit == base_.lastVisit) merged.lastVisit = onDisk.lastVisit;
  return merged;
}

bool OwnAccount::SaveOwnRecord() {
  PatronLock lock(store_);
  return SaveOwnRecord(lock);
}

bool OwnAccount::SaveOwnRecord(const PatronLock& held) {
  if (!held.Held() || !loaded_ || number_ < 1) return false;
  switch (LocateOwnRecord(held)) {
    case LookupResult::kFound: break;
    case LookupResult::kMissing: store_.LogGone(base_.name); return false;
    case LookupResult::kReadFailed: return false;
  }
  PatronRecord onDisk;
  if (!store_.Read(number_, onDisk)) return false;
  const PatronRecord merged = MergedOwnRecord(onDisk);
  const std::int16_t minutes = MinutesLeft();
  const std::int16_t hostHad = HostFileMinutes();
  struct Step {
    std::function<bool()> write, undo;
  };
  // A write that failed may still have reached the file: its undo runs too.
  const Step account{[&] { return store_.Write(number_, merged); }, [&] { return store_.Write(number_, onDisk); }};
  const Step host{[&] { return WriteHostRecord(minutes); }, [&] { return WriteHostRecord(hostHad); }};
  std::vector<const Step*> order{&account};
  if (!hostFile_.empty() && minutes != hostHad) {
    // Minutes into the account: the account first; out of it: the host's.
    if (merged.timeBalance >= onDisk.timeBalance) order.push_back(&host);
    else order.insert(order.begin(), &host);
  }
  // No ending of the run comes between a write and its undo.
  ErrorTrap::EndingHold whole(trap_);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i]->write()) continue;
    bool undone = true;
    for (std::size_t j = i + 1; j-- > 0;) undone = order[j]->undo() && undone;
    if (!undone) {
      // The two records may now disagree: the log must not let that pass
      // for a save that changed nothing.
      store_.Log().WriteLog(std::string(order[i] == &account ? "Patron record" : "Caller record") +
                            " could not be saved during the visit, and putting the records back failed too: the "
                            "account and the caller record may not agree.");
    }
    return false;
  }
  OwnRecordWritten(merged);
  return true;
}

bool OwnAccount::WriteHostRecord(std::int16_t minutes) {
  if (hostFile_.empty()) return false;
  if (trap_.Trapped(WriteCallerRecord(files_, hostFile_, HostRecord(minutes), &hostOpen_))) {
    hostFileKnown_ = false;
    return false;
  }
  hostFileMinutes_ = minutes;
  hostFileKnown_ = true;
  return true;
}

std::int16_t OwnAccount::HostFileMinutes() {
  if (hostFileKnown_ || hostFile_.empty()) return hostFileMinutes_;
  CallerFile file;
  if (ReadCallerFile(files_, hostFile_, file) == 0) {
    hostFileMinutes_ = file.As(caller_.Layout()).MinutesLeft();
    hostFileKnown_ = true;
  }
  return hostFileMinutes_;
}

void OwnAccount::OwnRecordWritten(const PatronRecord& written) { OwnRecordWritten(written, MinutesLeft()); }

void OwnAccount::OwnRecordWritten(const PatronRecord& written, std::int16_t minutesLeft) {
  current_ = written;
  loaded_ = true;
  TakeBaseFromCurrent();
  if (minutesLeft != minutesWithDisk_) movesOnDisk_ = true;
  minutesWithDisk_ = minutesLeft;
}

bool OwnAccount::ReloadOwnRecord() {
  PatronLock lock(store_);
  return ReloadOwnRecord(lock);
}

bool OwnAccount::ReloadOwnRecord(const PatronLock& held) {
  if (number_ < 1) return false;
  // Without the lock the number as it was is the best guess; a record that
  // is not his does not count as his (LoadRecord).
  LookupResult place = held.Held() ? LocateOwnRecord(held) : LookupResult::kFound;
  if (place == LookupResult::kFound && LoadRecord(number_) && loaded_) return true;
  current_ = base_;
  loaded_ = true;
  return false;
}

LookupResult OwnAccount::LocateOwnRecord(const PatronLock& held) {
  if (!held.Held() || number_ < 1) return LookupResult::kReadFailed;
  if (!known_) return LookupResult::kFound;  // nothing to check it against yet
  std::int16_t n = store_.Locate(held, number_, base_.name);
  if (n < 0) return LookupResult::kReadFailed;
  if (n == 0) return LookupResult::kMissing;
  number_ = n;
  return LookupResult::kFound;
}

LocatedWrite OwnAccount::UpdateLocated(const PatronLock& held, std::int16_t n, const std::string& name,
                                       const std::function<void(PatronRecord&)>& change) {
  if (!held.Held()) return LocatedWrite::kBusy;
  // The own number first, so that a record of his is known as his.
  const bool ownPlaced = LocateOwnRecord(held) == LookupResult::kFound;
  std::int16_t at = store_.Locate(held, n, name);
  if (at < 0) return LocatedWrite::kFailed;
  if (at == 0) {
    store_.LogGone(name);
    return LocatedWrite::kGone;
  }
  PatronRecord before;
  if (!store_.Read(at, before)) return LocatedWrite::kFailed;
  PatronRecord changed = before;
  change(changed);
  ErrorTrap::EndingHold whole(trap_);
  if (!store_.Write(at, changed)) {
    // A write that failed may still have reached the file.
    store_.Write(at, before);
    return LocatedWrite::kFailed;
  }
  if (ownPlaced && at == number_ && known_ && name == base_.name) {
    // What went to disk is his record as it was there: the minutes that go
    // with it stay as they were.
    OwnRecordWritten(changed, minutesWithDisk_);
  } else {
    current_ = changed;
    loaded_ = false;
  }
  return LocatedWrite::kDone;
}

LocatedWrite OwnAccount::Remove(const PatronLock& held, std::int16_t n, const std::string& name, Removal* removal) {
  if (!held.Held()) return LocatedWrite::kBusy;
  // The own record where it stands now; it is remembered by name and
  // lastVisit, to be found again after the copy.
  const LookupResult ownPlace = LocateOwnRecord(held);
  if (ownPlace == LookupResult::kReadFailed) return LocatedWrite::kFailed;
  PatronRecord own;
  const bool ownKnown = ownPlace == LookupResult::kFound && store_.Read(number_, own);
  std::int16_t ownAt = 0;
  LocatedWrite outcome = store_.RemovePatron(held, n, name, ownKnown ? &own : nullptr, ownAt, removal);
  if (outcome != LocatedWrite::kDone) return outcome;
  if (ownAt > 0) number_ = ownAt;
  LoadRecord(number_);
  return outcome;
}

std::int16_t OwnAccount::MinutesForHost(bool bothSaved) const {
  if (bothSaved) return MinutesLeft();
  return movesOnDisk_ ? minutesWithDisk_ : startMinutes_;
}

CallerRecord OwnAccount::HostRecord(std::int16_t minutes) const {
  CallerRecord host = caller_;
  host.SetMinutesLeft(minutes);
  return host;
}

}  // namespace horavel
