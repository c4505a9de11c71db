#include "data/patron_store.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "data/record_blocks.h"
#include "platform/little_endian.h"

namespace horavel {

namespace {

std::uint64_t OffsetOf(long n) { return static_cast<std::uint64_t>(n - 1) * PatronRecord::kSize; }

}  // namespace

PatronLock::PatronLock(PatronStore& store) : files_(store.files_) {
  failed_ = files_.Lock(kPatronLockName, handle_, store.lockWaitMs_);
  store.trap_.Trapped(failed_);
}

PatronLock::~PatronLock() {
  if (handle_ != kNoFile) files_.Unlock(handle_);
}

bool PatronStore::RecordReachable(long n) {
  // A record number below 1 or a patron file that is not open is a failure.
  if (n < 1) return !trap_.Trapped(failure::kBadRecordNumber);
  if (!file_.IsOpen()) return !trap_.Trapped(failure::kBadFileNameOrNumber);
  return true;
}

void PatronStore::Open(bool forWriting) {
  // The same file, reached through the same descriptor, holds every change
  // any node has made: only a kill's rename gives the name another file.
  if ((forWriting_ || !forWriting) && file_.IsAt(kPatronFileName)) return;
  Close();
  forWriting_ = forWriting;
  trap_.Trapped(file_.Open(files_, kPatronFileName, forWriting ? OpenMode::kReadWrite : OpenMode::kReadCreate));
}

void PatronStore::OpenForVisit() {
  if (file_.IsOpen()) return;
  OpenFile file;
  for (bool writing : {true, false}) {
    if (file.Open(files_, kPatronFileName, writing ? OpenMode::kReadWrite : OpenMode::kReadCreate) != 0) continue;
    forWriting_ = writing;
    file_ = std::move(file);
    return;
  }
}

bool PatronStore::Reopen() {
  if (!file_.IsOpen() || file_.IsAt(kPatronFileName)) return true;
  // The file as it is now is opened before the one in hand is let go: when
  // the opening fails, the old descriptor still serves the undo and what
  // follows, and one failure stays one failure.
  OpenFile fresh;
  if (trap_.Trapped(fresh.Open(files_, kPatronFileName, forWriting_ ? OpenMode::kReadWrite : OpenMode::kReadCreate)))
    return false;
  Close();
  file_ = std::move(fresh);
  return true;
}

void PatronStore::Close() { trap_.Trapped(file_.Close()); }

bool PatronStore::Read(std::int16_t n, PatronRecord& record) {
  if (!RecordReachable(n)) return false;
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  std::size_t got = 0;
  if (trap_.Trapped(file_.ReadAt(OffsetOf(n), bytes, got))) return false;
  record = PatronRecord::Decode(bytes);
  return true;
}

bool PatronStore::Write(std::int16_t n, const PatronRecord& record) {
  if (!RecordReachable(n)) return false;
  return !trap_.Trapped(file_.WriteAt(OffsetOf(n), record.Encode())) && !trap_.Trapped(file_.Sync());
}

bool PatronStore::ReadRecords(long first, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  if (!RecordReachable(first)) return false;
  return !trap_.Trapped(file_.ReadAt(OffsetOf(first), into, got));
}

bool PatronStore::ReadStored(std::int16_t n, PatronRecord& record) {
  if (n < 1 || !file_.IsOpen()) return false;
  std::uint64_t length = 0;
  if (trap_.Trapped(file_.Length(length)) || OffsetOf(n) + PatronRecord::kSize > length) return false;
  return Read(n, record);
}

std::int16_t PatronStore::Locate(const PatronLock& held, std::int16_t n, const std::string& name) {
  if (!held.Held()) return -1;
  // A record found in the file in hand after a failed reopening may be one
  // a kill has replaced: written there, it would be lost.
  if (!Reopen()) return -1;
  PatronRecord record;
  if (ReadStored(n, record) && record.name == name) return n;
  long count = CountUnderLock();
  if (count < 0) return -1;
  return static_cast<std::int16_t>(NumberOfName(name, 1, count, nullptr));
}

void PatronStore::LogGone(const std::string& name) {
  std::string trimmed = PatronRecord::Padded(name, PatronRecord::kNameWidth);
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  log_.WriteLog("Account of " + trimmed + " is no longer in horavel.usr: nothing written.");
}

std::int16_t PatronStore::ReadPatronCount() {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kCountFileName, OpenMode::kReadWrite))) return 0;
  std::array<std::uint8_t, 2> bytes{};
  std::size_t got = 0;
  std::int16_t count = 0;
  if (!trap_.Trapped(file.ReadAt(0, bytes, got)) && got == 2) count = GetInt16(bytes, 0);
  trap_.Trapped(file.Close());
  return count;
}

bool PatronStore::WritePatronCount(std::int16_t n) { return WriteCount(n); }

bool PatronStore::WriteCount(std::int16_t n) {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kCountFileName, OpenMode::kReadWrite))) return false;
  std::array<std::uint8_t, 2> bytes{};
  PutInt16(bytes, 0, n);
  if (trap_.Trapped(file.WriteAt(0, bytes)) || trap_.Trapped(file.Sync())) return false;
  return !trap_.Trapped(file.Close());
}

long PatronStore::RecordsOnDisk() {
  std::uint64_t length = 0;
  // The file in hand, while it is the one at the name; else the file as it
  // is now, opened for the measure alone.
  if (file_.IsAt(kPatronFileName)) {
    if (trap_.Trapped(file_.Length(length))) return -1;
    return static_cast<long>(length / PatronRecord::kSize);
  }
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kPatronFileName, OpenMode::kReadCreate))) return -1;
  if (trap_.Trapped(file.Length(length))) return -1;
  trap_.Trapped(file.Close());
  return static_cast<long>(length / PatronRecord::kSize);
}

long PatronStore::CountUnderLock() {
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

CountResult PatronStore::ReadCheckedPatronCount() {
  std::int16_t count = ReadPatronCount();
  long records = RecordsOnDisk();
  if (records < 0) return CountResult::kUnreadable;
  if (count == std::min<long>(records, kMostPatrons)) {
    count_ = count;
    return CountResult::kRead;
  }
  PatronLock lock(*this);
  if (!lock.Held()) return CountResult::kBusy;
  long repaired = CountUnderLock();
  if (repaired < 0) return CountResult::kUnreadable;
  count_ = static_cast<std::int16_t>(repaired);
  return CountResult::kRead;
}

long PatronStore::NumberOfName(const std::string& name, long first, long last, PatronRecord* found) {
  // The first byte as a reader takes it turns most records away before the
  // whole name is compared.
  const char lead = name.empty() || name[0] == '\0' ? ' ' : name[0];
  RecordBlocks blocks(*this, first, last);
  for (;;) {
    switch (blocks.Fill()) {
      case RecordBlocks::Step::kEnd: return 0;
      case RecordBlocks::Step::kFailed: return -1;
      case RecordBlocks::Step::kRecord: break;
    }
    const std::span<const std::uint8_t> run = blocks.Ahead();
    const long records = static_cast<long>(run.size() / PatronRecord::kSize);
    long i = 0;
    for (const std::uint8_t* at = run.data(); i < records; ++i, at += PatronRecord::kSize) {
      if (at[0] != 0 && at[0] != static_cast<std::uint8_t>(lead)) continue;
      // Byte for byte as unsigned: a name's letters of 128 and up (é, ü)
      // are negative as char, and would never match the record's bytes.
      if (StoredNameIs(name, std::span<const std::uint8_t>(at, PatronRecord::kNameWidth))) break;
    }
    if (i == records) {
      blocks.Pass(records);
      continue;
    }
    blocks.Pass(i + 1);
    if (found) *found = PatronRecord::Decode(blocks.Record());
    return blocks.Number();
  }
}

Added PatronStore::AppendPatron(const PatronRecord& record, std::int16_t seenCount) {
  Added added;
  PatronLock lock(*this);
  if (!lock.Held()) {
    added.result = AddResult::kBusy;
    return added;
  }
  // The file as it is now, not one a kill on another node has replaced.
  if (!Reopen()) return added;
  long count = CountUnderLock();
  if (count < 0) return added;
  // Another node may have added this caller since the lookup counted.
  if (count > seenCount) {
    long number = NumberOfName(record.name, std::max<long>(seenCount, 0) + 1, count, &added.record);
    if (number < 0) return added;
    if (number > 0) {
      count_ = static_cast<std::int16_t>(count);
      added.number = static_cast<std::int16_t>(number);
      added.result = AddResult::kAlreadyThere;
      return added;
    }
  }
  if (count >= kMostPatrons) {
    added.result = AddResult::kBankFull;
    return added;
  }
  if (!RecordReachable(1)) return added;

  auto number = static_cast<std::int16_t>(count + 1);
  const std::uint64_t whole = static_cast<std::uint64_t>(count) * PatronRecord::kSize;
  // The record first, then the count: until the count is written the new
  // record is not an account, and a failure leaves the file as it was. No
  // ending of the run comes before the undo: a write that a full disk cut
  // short must not stay behind as a partial record.
  ErrorTrap::EndingHold hold(trap_);
  bool written = !trap_.Trapped(file_.WriteAt(whole, record.Encode())) &&
                 !trap_.Trapped(file_.Truncate(whole + PatronRecord::kSize)) && !trap_.Trapped(file_.Sync()) &&
                 WriteCount(number);
  if (!written) {
    trap_.Trapped(file_.Truncate(whole));
    WriteCount(static_cast<std::int16_t>(count));
    return added;
  }
  count_ = number;
  added = {AddResult::kAdded, number, record};
  return added;
}

}  // namespace horavel
