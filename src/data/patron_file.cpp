#include "data/patron_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/little_endian.h"

namespace horavel {

namespace {

constexpr int kLockWaitMs = 5000;
// Records read at once by the lookup: 64 KiB and a little more.
constexpr std::size_t kLookupBlockRecords = 1024;

std::uint64_t OffsetOf(std::int16_t n) { return static_cast<std::uint64_t>(n - 1) * PatronRecord::kSize; }

}  // namespace

// Holds the nodes' common lock for as long as it lives.
class PatronLock {
 public:
  explicit PatronLock(PatronFile& patrons) : files_(patrons.files_) {
    failed_ = files_.Lock(kPatronLockName, handle_, kLockWaitMs);
    patrons.trap_.Trapped(failed_);
  }
  ~PatronLock() {
    if (handle_ != kNoFile) files_.Unlock(handle_);
  }
  PatronLock(const PatronLock&) = delete;
  PatronLock& operator=(const PatronLock&) = delete;
  bool Held() const { return failed_ == 0; }

 private:
  Files& files_;
  FileHandle handle_ = kNoFile;
  int failed_ = 0;
};

bool PatronFile::RecordReachable(std::int16_t n) {
  // A record number below 1 or a patron file that is not open is a failure.
  if (n < 1) return !trap_.Trapped(failure::kBadRecordNumber);
  if (!file_.IsOpen()) return !trap_.Trapped(failure::kBadFileNameOrNumber);
  return true;
}

void PatronFile::Open(bool forWriting) {
  Close();
  trap_.Trapped(file_.Open(files_, kPatronFileName, forWriting ? OpenMode::kReadWrite : OpenMode::kReadCreate));
}

void PatronFile::Close() { trap_.Trapped(file_.Close()); }

void PatronFile::ReadPatron(std::int16_t n) {
  if (!RecordReachable(n)) return;
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  std::size_t got = 0;
  if (trap_.Trapped(file_.ReadAt(OffsetOf(n), bytes, got))) return;
  current = PatronRecord::Decode(bytes);
  ownRecordLoaded = n == patronRecordNumber;
}

void PatronFile::WritePatron(std::int16_t n) {
  if (!RecordReachable(n)) return;
  trap_.Trapped(file_.WriteAt(OffsetOf(n), current.Encode()));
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

void PatronFile::WritePatronCount(std::int16_t n) {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kCountFileName, OpenMode::kReadWrite))) return;
  std::array<std::uint8_t, 2> bytes{};
  PutInt16(bytes, 0, n);
  trap_.Trapped(file.WriteAt(0, bytes));
  trap_.Trapped(file.Close());
}

long PatronFile::RecordsOnDisk() {
  OpenFile file;
  if (trap_.Trapped(file.Open(files_, kPatronFileName, OpenMode::kReadCreate))) return 0;
  std::uint64_t length = 0;
  trap_.Trapped(file.Length(length));
  trap_.Trapped(file.Close());
  return static_cast<long>(length / PatronRecord::kSize);
}

std::int16_t PatronFile::CountUnderLock() {
  // The count, repaired from the patron file's length when the count file
  // has been lost while horavel.usr still holds records.
  std::int16_t count = ReadPatronCount();
  if (count > 0) return count;
  long onDisk = RecordsOnDisk();
  if (onDisk <= 0) return 0;
  auto repaired = static_cast<std::int16_t>(std::min<long>(onDisk, kMostPatrons));
  log_.WriteLog("Count file horavel.hdr read " + std::to_string(count) + " while horavel.usr holds " +
                std::to_string(onDisk) + " records: count repaired.");
  WritePatronCount(repaired);
  return repaired;
}

std::int16_t PatronFile::ReadCheckedPatronCount() {
  std::int16_t count = ReadPatronCount();
  if (count > 0) return count;
  PatronLock lock(*this);
  return CountUnderLock();
}

LookupResult PatronFile::FindByName(const std::string& name, std::int16_t count) {
  std::vector<std::uint8_t> block(kLookupBlockRecords * PatronRecord::kSize);
  for (long first = 1; first <= count; first += static_cast<long>(kLookupBlockRecords)) {
    long records = std::min<long>(static_cast<long>(kLookupBlockRecords), count - first + 1);
    std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(records) * PatronRecord::kSize);
    if (!RecordReachable(static_cast<std::int16_t>(first))) return LookupResult::kReadFailed;
    std::size_t got = 0;
    if (trap_.Trapped(file_.ReadAt(OffsetOf(static_cast<std::int16_t>(first)), wanted, got)))
      return LookupResult::kReadFailed;
    // Records past the end of the file read as zero bytes.
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.end(), 0);
    for (long i = 0; i < records; ++i) {
      const std::uint8_t* at = wanted.data() + static_cast<std::size_t>(i) * PatronRecord::kSize;
      if (!std::equal(name.begin(), name.end(), at, at + PatronRecord::kNameWidth)) continue;
      patronRecordNumber = static_cast<std::int16_t>(first + i);
      current = PatronRecord::Decode(std::span<const std::uint8_t, PatronRecord::kSize>(at, PatronRecord::kSize));
      ownRecordLoaded = true;
      return LookupResult::kFound;
    }
  }
  return LookupResult::kMissing;
}

AddResult PatronFile::AppendPatron() {
  PatronLock lock(*this);
  std::int16_t count = CountUnderLock();
  if (count >= kMostPatrons) return AddResult::kBankFull;
  auto number = static_cast<std::int16_t>(count + 1);
  WritePatronCount(number);
  WritePatron(number);
  patronCount = number;
  patronRecordNumber = number;
  ownRecordLoaded = true;
  return AddResult::kAdded;
}

}  // namespace horavel
