#include "data/patron_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "data/activity_log.h"
#include "data/little_endian.h"
#include "terminal/error_trap.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

std::uint64_t OffsetOf(std::int16_t n) { return static_cast<std::uint64_t>(n - 1) * PatronRecord::kSize; }

// A record number below 1 or a patron file that is not open is a failure.
bool RecordReachable(Visit& visit, std::int16_t n) {
  if (n < 1) return !Trapped(visit, failure::kBadRecordNumber);
  if (visit.patrons.file == kNoFile) return !Trapped(visit, failure::kBadFileNameOrNumber);
  return true;
}

}  // namespace

void OpenPatronFile(Visit& visit, bool forWriting) {
  ClosePatronFile(visit);
  Trapped(visit, visit.platform.files.Open(kPatronFileName, forWriting ? OpenMode::kReadWrite : OpenMode::kReadCreate,
                                           visit.patrons.file));
}

void ClosePatronFile(Visit& visit) {
  if (visit.patrons.file == kNoFile) return;
  visit.platform.files.Close(visit.patrons.file);
  visit.patrons.file = kNoFile;
}

void ReadPatron(Visit& visit, std::int16_t n) {
  if (!RecordReachable(visit, n)) return;
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  std::size_t got = 0;
  if (Trapped(visit, visit.platform.files.ReadAt(visit.patrons.file, OffsetOf(n), bytes, got))) return;
  visit.patrons.current = PatronRecord::Decode(bytes);
  visit.patrons.ownRecordLoaded = n == visit.patrons.patronRecordNumber;
}

void WritePatron(Visit& visit, std::int16_t n) {
  if (!RecordReachable(visit, n)) return;
  Trapped(visit, visit.platform.files.WriteAt(visit.patrons.file, OffsetOf(n), visit.patrons.current.Encode()));
}

std::int16_t ReadPatronCount(Visit& visit) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  if (Trapped(visit, files.Open(kCountFileName, OpenMode::kReadWrite, file))) return 0;
  std::array<std::uint8_t, 2> bytes{};
  std::size_t got = 0;
  std::int16_t count = 0;
  if (!Trapped(visit, files.ReadAt(file, 0, bytes, got)) && got == 2) count = GetInt16(bytes, 0);
  files.Close(file);
  return count;
}

void WritePatronCount(Visit& visit, std::int16_t n) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  if (Trapped(visit, files.Open(kCountFileName, OpenMode::kReadWrite, file))) return;
  std::array<std::uint8_t, 2> bytes{};
  PutInt16(bytes, 0, n);
  Trapped(visit, files.WriteAt(file, 0, bytes));
  files.Close(file);
}

namespace {

// The number of whole records horavel.usr holds, read through its own handle.
long RecordsOnDisk(Visit& visit) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  if (Trapped(visit, files.Open(kPatronFileName, OpenMode::kReadCreate, file))) return 0;
  std::uint64_t length = 0;
  Trapped(visit, files.Length(file, length));
  files.Close(file);
  return static_cast<long>(length / PatronRecord::kSize);
}

class PatronLock {
 public:
  explicit PatronLock(Visit& visit) : visit_(visit) {
    Trapped(visit_, visit_.platform.files.Lock(kPatronLockName, handle_));
  }
  ~PatronLock() {
    if (handle_ != kNoFile) visit_.platform.files.Unlock(handle_);
  }
  PatronLock(const PatronLock&) = delete;
  PatronLock& operator=(const PatronLock&) = delete;

 private:
  Visit& visit_;
  FileHandle handle_ = kNoFile;
};

// The count, repaired from the patron file's length when the count file has
// been lost while horavel.usr still holds records. Runs under the lock.
std::int16_t CountUnderLock(Visit& visit) {
  std::int16_t count = ReadPatronCount(visit);
  if (count > 0) return count;
  long onDisk = RecordsOnDisk(visit);
  if (onDisk <= 0) return 0;
  auto repaired = static_cast<std::int16_t>(std::min<long>(onDisk, 32767));
  WriteLog(visit, "Count file horavel.hdr read " + std::to_string(count) + " while horavel.usr holds " +
                      std::to_string(onDisk) + " records: count repaired.");
  WritePatronCount(visit, repaired);
  return repaired;
}

}  // namespace

std::int16_t ReadCheckedPatronCount(Visit& visit) {
  std::int16_t count = ReadPatronCount(visit);
  if (count > 0) return count;
  PatronLock lock(visit);
  return CountUnderLock(visit);
}

std::int16_t AppendPatron(Visit& visit) {
  PatronLock lock(visit);
  std::int16_t count = CountUnderLock(visit);
  if (count == 32767) {
    ErrorTrap(visit, failure::kOverflow);
    return 0;
  }
  auto number = static_cast<std::int16_t>(count + 1);
  WritePatronCount(visit, number);
  WritePatron(visit, number);
  return number;
}

}  // namespace horavel
