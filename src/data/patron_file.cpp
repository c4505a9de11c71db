#include "data/patron_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "platform/little_endian.h"

namespace horavel {

namespace {

// Records read at once by the lookup: 64 KiB and a little more.
constexpr std::size_t kLookupBlockRecords = 1024;

std::uint64_t OffsetOf(std::int16_t n) { return static_cast<std::uint64_t>(n - 1) * PatronRecord::kSize; }

// A balance on disk with a change added, held within its 32 bits.
std::int32_t Shifted(std::int32_t onDisk, std::int32_t now, std::int32_t base) {
  long long sum = static_cast<long long>(onDisk) + now - base;
  return static_cast<std::int32_t>(std::clamp<long long>(sum, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PatronLock::PatronLock(PatronFile& patrons) : files_(patrons.files_) {
  failed_ = files_.Lock(kPatronLockName, handle_, patrons.lockWaitMs);
  patrons.trap_.Trapped(failed_);
}

PatronLock::~PatronLock() {
  if (handle_ != kNoFile) files_.Unlock(handle_);
}

bool PatronFile::RecordReachable(std::int16_t n) {
  // A record number below 1 or a patron file that is not open is a failure.
  if (n < 1) return !trap_.Trapped(failure::kBadRecordNumber);
  if (!file_.IsOpen()) return !trap_.Trapped(failure::kBadFileNameOrNumber);
  return true;
}

void PatronFile::Open(bool forWriting) {
  Close();
  forWriting_ = forWriting;
  trap_.Trapped(file_.Open(files_, kPatronFileName, forWriting ? OpenMode::kReadWrite : OpenMode::kReadCreate));
}

void PatronFile::Reopen() {
  if (file_.IsOpen()) Open(forWriting_);
}

void PatronFile::Close() { trap_.Trapped(file_.Close()); }

bool PatronFile::ReadPatron(std::int16_t n) {
  if (!RecordReachable(n)) return false;
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  std::size_t got = 0;
  if (trap_.Trapped(file_.ReadAt(OffsetOf(n), bytes, got))) return false;
  current = PatronRecord::Decode(bytes);
  // After a kill on another node the own number may hold someone else.
  ownRecordLoaded = n == patronRecordNumber && (!ownKnown_ || current.name == ownBase_.name);
  if (ownRecordLoaded) TakeBaseFromCurrent();
  return true;
}

bool PatronFile::Peek(std::int16_t n, PatronRecord& record) {
  if (!RecordReachable(n)) return false;
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  std::size_t got = 0;
  if (trap_.Trapped(file_.ReadAt(OffsetOf(n), bytes, got))) return false;
  record = PatronRecord::Decode(bytes);
  return true;
}

bool PatronFile::Put(std::int16_t n, const PatronRecord& record) {
  if (!RecordReachable(n)) return false;
  return !trap_.Trapped(file_.WriteAt(OffsetOf(n), record.Encode())) && !trap_.Trapped(file_.Sync());
}

bool PatronFile::PeekStored(std::int16_t n, PatronRecord& record) {
  if (n < 1 || !file_.IsOpen()) return false;
  std::uint64_t length = 0;
  if (trap_.Trapped(file_.Length(length)) || OffsetOf(n) + PatronRecord::kSize > length) return false;
  return Peek(n, record);
}

void PatronFile::WritePatron(std::int16_t n) {
  if (!RecordReachable(n)) return;
  if (trap_.Trapped(file_.WriteAt(OffsetOf(n), current.Encode()))) return;
  // The working copy written over the own record: nothing of it is left to add.
  if (ownRecordLoaded && n == patronRecordNumber) TakeBaseFromCurrent();
}

PatronRecord PatronFile::MergedOwnRecord(const PatronRecord& onDisk) const {
  PatronRecord merged = current;
  merged.timeBalance = Shifted(onDisk.timeBalance, current.timeBalance, ownBase_.timeBalance);
  merged.byteBalance = Shifted(onDisk.byteBalance, current.byteBalance, ownBase_.byteBalance);
  // A freeze made meanwhile stays, and so does any date this visit left alone
  // (the President's "UNFROZEN").
  if (onDisk.lastVisit == kFrozenMark || current.lastVisit == ownBase_.lastVisit) merged.lastVisit = onDisk.lastVisit;
  return merged;
}

bool PatronFile::SaveOwnRecord(std::int16_t minutesLeft) {
  PatronLock lock(*this);
  return SaveOwnRecord(lock, minutesLeft);
}

bool PatronFile::SaveOwnRecord(const PatronLock& held, std::int16_t minutesLeft) {
  if (!held.Held() || !ownRecordLoaded || patronRecordNumber < 1) return false;
  switch (LocateOwnRecord(held)) {
    case LookupResult::kFound: break;
    case LookupResult::kMissing: LogGone(ownBase_.name); return false;
    case LookupResult::kReadFailed: return false;
  }
  const std::int16_t n = patronRecordNumber;
  PatronRecord onDisk;
  if (!Peek(n, onDisk)) return false;
  PatronRecord merged = MergedOwnRecord(onDisk);
  if (!Put(n, merged)) {
    // A write that failed may still have reached the file.
    Put(n, onDisk);
    return false;
  }
  OwnRecordWritten(merged, minutesLeft);
  return true;
}

void PatronFile::OwnRecordWritten(const PatronRecord& written, std::int16_t minutesLeft) {
  current = written;
  ownRecordLoaded = true;
  TakeBaseFromCurrent();
  if (minutesLeft != ownMovesMinutesLeft) ownMovesOnDisk = true;
  ownMovesMinutesLeft = minutesLeft;
}

bool PatronFile::ReloadOwnRecord() {
  PatronLock lock(*this);
  return ReloadOwnRecord(lock);
}

bool PatronFile::ReloadOwnRecord(const PatronLock& held) {
  if (patronRecordNumber < 1) return false;
  // Without the lock the number as it was is the best guess; a record that
  // is not his does not count as his (ReadPatron).
  LookupResult place = held.Held() ? LocateOwnRecord(held) : LookupResult::kFound;
  if (place == LookupResult::kFound && ReadPatron(patronRecordNumber) && ownRecordLoaded) return true;
  current = ownBase_;
  ownRecordLoaded = true;
  return false;
}

std::int16_t PatronFile::Locate(const PatronLock& held, std::int16_t n, const std::string& name) {
  if (!held.Held()) return -1;
  Reopen();
  PatronRecord record;
  if (PeekStored(n, record) && record.name == name) return n;
  long count = CountUnderLock();
  if (count < 0) return -1;
  return static_cast<std::int16_t>(NumberOfName(name, 1, count, nullptr));
}

LookupResult PatronFile::LocateOwnRecord(const PatronLock& held) {
  if (!held.Held() || patronRecordNumber < 1) return LookupResult::kReadFailed;
  if (!ownKnown_) return LookupResult::kFound;  // nothing to check it against yet
  std::int16_t n = Locate(held, patronRecordNumber, ownBase_.name);
  if (n < 0) return LookupResult::kReadFailed;
  if (n == 0) return LookupResult::kMissing;
  patronRecordNumber = n;
  return LookupResult::kFound;
}

LocatedWrite PatronFile::UpdateLocated(const PatronLock& held, std::int16_t n, const std::string& name,
                                       const std::function<void(PatronRecord&)>& change) {
  if (!held.Held()) return LocatedWrite::kBusy;
  // The own number first, so that a record of his is known as his.
  const bool ownPlaced = LocateOwnRecord(held) == LookupResult::kFound;
  std::int16_t at = Locate(held, n, name);
  if (at < 0) return LocatedWrite::kFailed;
  if (at == 0) {
    LogGone(name);
    return LocatedWrite::kGone;
  }
  PatronRecord before;
  if (!Peek(at, before)) return LocatedWrite::kFailed;
  PatronRecord changed = before;
  change(changed);
  if (!Put(at, changed)) {
    // A write that failed may still have reached the file.
    Put(at, before);
    return LocatedWrite::kFailed;
  }
  if (ownPlaced && at == patronRecordNumber && ownKnown_ && name == ownBase_.name) {
    OwnRecordWritten(changed, ownMovesMinutesLeft);
  } else {
    current = changed;
    ownRecordLoaded = false;
  }
  return LocatedWrite::kDone;
}

void PatronFile::LogGone(const std::string& name) {
  std::string trimmed = PatronRecord::Padded(name, PatronRecord::kNameWidth);
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  log_.WriteLog("Account of " + trimmed + " is no longer in horavel.usr: nothing written.");
}

std::int16_t PatronFile::ReadPatronCount() {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kCountFileName, OpenMode::kReadWrite))) return 0;
  std::array<std::uint8_t, 2> bytes{};
  std::size_t got = 0;
  std::int16_t count = 0;
  if (!trap_.Trapped(file.ReadAt(0, bytes, got)) && got == 2) count = GetInt16(bytes, 0);
  trap_.Trapped(file.Close());
  return count;
}

bool PatronFile::WritePatronCount(std::int16_t n) { return WriteCount(n); }

bool PatronFile::WriteCount(std::int16_t n) {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kCountFileName, OpenMode::kReadWrite))) return false;
  std::array<std::uint8_t, 2> bytes{};
  PutInt16(bytes, 0, n);
  if (trap_.Trapped(file.WriteAt(0, bytes)) || trap_.Trapped(file.Sync())) return false;
  return !trap_.Trapped(file.Close());
}

long PatronFile::RecordsOnDisk() {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kPatronFileName, OpenMode::kReadCreate))) return -1;
  std::uint64_t length = 0;
  if (trap_.Trapped(file.Length(length))) return -1;
  trap_.Trapped(file.Close());
  return static_cast<long>(length / PatronRecord::kSize);
}

long PatronFile::CountUnderLock() {
  std::int16_t count = ReadPatronCount();
  long records = RecordsOnDisk();
  if (records < 0) return -1;
  // Records past the 16-bit count cannot be addressed; they stay as they are.
  records = std::min<long>(records, kMostPatrons);
  if (count == records) return records;
  auto repaired = static_cast<std::int16_t>(records);
  if (WriteCount(repaired)) {
    log_.WriteLog("Count file horavel.hdr read " + std::to_string(count) + " while horavel.usr holds " +
                  std::to_string(records) + " records: count repaired.");
  }
  return records;
}

CountResult PatronFile::ReadCheckedPatronCount() {
  std::int16_t count = ReadPatronCount();
  long records = RecordsOnDisk();
  if (records < 0) return CountResult::kUnreadable;
  if (count == std::min<long>(records, kMostPatrons)) {
    patronCount = count;
    return CountResult::kRead;
  }
  PatronLock lock(*this);
  if (!lock.Held()) return CountResult::kBusy;
  long repaired = CountUnderLock();
  if (repaired < 0) return CountResult::kUnreadable;
  patronCount = static_cast<std::int16_t>(repaired);
  return CountResult::kRead;
}

LookupResult PatronFile::FindByName(const std::string& name, std::int16_t count) {
  return FindByNameFrom(name, 1, count);
}

LookupResult PatronFile::FindByNameFrom(const std::string& name, long first, long last) {
  PatronRecord found;
  long number = NumberOfName(name, first, last, &found);
  if (number < 0) return LookupResult::kReadFailed;
  if (number == 0) return LookupResult::kMissing;
  patronRecordNumber = static_cast<std::int16_t>(number);
  current = found;
  ownRecordLoaded = true;
  TakeBaseFromCurrent();
  return LookupResult::kFound;
}

long PatronFile::NumberOfName(const std::string& name, long first, long last, PatronRecord* found) {
  std::vector<std::uint8_t> block(kLookupBlockRecords * PatronRecord::kSize);
  for (; first <= last; first += static_cast<long>(kLookupBlockRecords)) {
    long records = std::min<long>(static_cast<long>(kLookupBlockRecords), last - first + 1);
    std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(records) * PatronRecord::kSize);
    if (!RecordReachable(static_cast<std::int16_t>(first))) return -1;
    std::size_t got = 0;
    if (trap_.Trapped(file_.ReadAt(OffsetOf(static_cast<std::int16_t>(first)), wanted, got))) return -1;
    // Records past the end of the file read as zero bytes.
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.end(), 0);
    for (long i = 0; i < records; ++i) {
      const std::uint8_t* at = wanted.data() + static_cast<std::size_t>(i) * PatronRecord::kSize;
      // Byte for byte as unsigned: a name's letters of 128 and up (é, ü)
      // are negative as char, and would never match the record's bytes.
      if (!StoredNameIs(name, std::span<const std::uint8_t>(at, PatronRecord::kNameWidth))) continue;
      if (found)
        *found = PatronRecord::Decode(std::span<const std::uint8_t, PatronRecord::kSize>(at, PatronRecord::kSize));
      return first + i;
    }
  }
  return 0;
}

AddResult PatronFile::AppendPatron(std::int16_t seenCount) {
  PatronLock lock(*this);
  if (!lock.Held()) return AddResult::kBusy;
  // The file as it is now, not one a kill on another node has replaced.
  Reopen();
  long count = CountUnderLock();
  if (count < 0) return AddResult::kFailed;
  // Another node may have added this caller since the lookup counted.
  const PatronRecord added = current;
  if (count > seenCount) {
    switch (FindByNameFrom(added.name, std::max<long>(seenCount, 0) + 1, count)) {
      case LookupResult::kFound: patronCount = static_cast<std::int16_t>(count); return AddResult::kAlreadyThere;
      case LookupResult::kReadFailed: return AddResult::kFailed;
      case LookupResult::kMissing: current = added; break;
    }
  }
  if (count >= kMostPatrons) return AddResult::kBankFull;
  if (!RecordReachable(1)) return AddResult::kFailed;

  auto number = static_cast<std::int16_t>(count + 1);
  const std::uint64_t whole = static_cast<std::uint64_t>(count) * PatronRecord::kSize;
  // The record first, then the count: until the count is written the new
  // record is not an account, and a failure leaves the file as it was.
  bool written = !trap_.Trapped(file_.WriteAt(whole, current.Encode())) &&
                 !trap_.Trapped(file_.Truncate(whole + PatronRecord::kSize)) && !trap_.Trapped(file_.Sync()) &&
                 WriteCount(number);
  if (!written) {
    trap_.Trapped(file_.Truncate(whole));
    WriteCount(static_cast<std::int16_t>(count));
    return AddResult::kFailed;
  }
  patronCount = number;
  patronRecordNumber = number;
  ownRecordLoaded = true;
  TakeBaseFromCurrent();
  return AddResult::kAdded;
}

}  // namespace horavel
