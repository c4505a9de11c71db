#include "data/caller_record.h"

#include <algorithm>
#include <utility>

#include "platform/little_endian.h"
#include "platform/error_trap.h"

namespace horavel {

const CallerFields& FieldsOf(CallerLayout layout) {
  static constexpr CallerFields kPacked{CallerRecord::kSize, 110, 133, 140};
  // The UNIX build aligns its fields: the ANSI byte moves one on, and the
  // old-style privilege level sits behind a 16-bit flags word at 140.
  static constexpr CallerFields kUnix{CallerRecord::kUnixSize, 110, 134, 142};
  return layout == CallerLayout::kUnix ? kUnix : kPacked;
}

CallerRecord::CallerRecord(CallerLayout layout) : bytes(FieldsOf(layout).size, 0), layout_(layout) {
  if (layout == CallerLayout::kUnix) bytes[kUnixLengthByteOffset] = kUnixLengthByte;
}

std::string CallerRecord::CallerName() const {
  return NameWithBlankPadding(
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + kNameOffset, kNameWidth));
}

void CallerRecord::SetCallerName(std::string_view name) {
  const std::uint8_t pad = layout_ == CallerLayout::kUnix ? 0 : ' ';
  for (std::size_t i = 0; i < kNameWidth; ++i)
    bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : pad;
}

std::int16_t CallerRecord::MinutesLeft() const { return GetInt16(bytes, FieldsOf(layout_).minutesLeft); }
void CallerRecord::SetMinutesLeft(std::int16_t minutes) { PutInt16(bytes, FieldsOf(layout_).minutesLeft, minutes); }
std::int16_t CallerRecord::Privilege() const { return GetInt16(bytes, FieldsOf(layout_).privilege); }
void CallerRecord::SetPrivilege(std::int16_t privilege) { PutInt16(bytes, FieldsOf(layout_).privilege, privilege); }

bool CallerFile::PlainlyUnix() const {
  return length > CallerRecord::kSize &&
         head[CallerRecord::kUnixLengthByteOffset] == length / CallerRecord::kUnixLengthUnit;
}

CallerRecord CallerFile::As(CallerLayout layout) const {
  CallerRecord record(layout);
  std::copy_n(head.begin(), record.bytes.size(), record.bytes.begin());
  return record;
}

bool CallerFileExists(Files& files, ErrorTrap& trap, const std::string& path) {
  OpenFile file;
  int failed = file.Open(files, path, OpenMode::kRead);
  if (failed == failure::kFileNotFound || failed == failure::kPathNotFound) return false;
  if (trap.Trapped(failed)) return false;
  std::uint64_t length = 0;
  if (trap.Trapped(file.Length(length))) return false;
  return length != 0;
}

int ReadCallerFile(Files& files, const std::string& path, CallerFile& read) {
  OpenFile file;
  if (int failed = file.Open(files, path, OpenMode::kReadWrite)) return failed;
  CallerFile fresh;
  std::size_t got = 0;
  if (int failed = file.Length(fresh.length)) return failed;
  if (int failed = file.ReadAt(0, fresh.head, got)) return failed;
  read = std::move(fresh);
  return file.Close();
}

CallerFileFound FindCallerFile(Files& files, ErrorTrap& trap, const std::string& path, CallerFile& read,
                               OpenFile* keep) {
  OpenFile file;
  const int failed = file.Open(files, path, OpenMode::kReadWriteExisting);
  if (failed == failure::kPermissionDenied) {
    // Perhaps readable but not writable: the two steps tell which.
    if (!CallerFileExists(files, trap, path)) return CallerFileFound::kMissing;
    return trap.Trapped(ReadCallerFile(files, path, read)) ? CallerFileFound::kUnreadable : CallerFileFound::kRead;
  }
  // As the existence test takes them.
  if (failed == failure::kFileNotFound || failed == failure::kPathNotFound) return CallerFileFound::kMissing;
  if (trap.Trapped(failed)) return CallerFileFound::kMissing;
  CallerFile fresh;
  if (trap.Trapped(file.Length(fresh.length)) || fresh.length == 0) return CallerFileFound::kMissing;
  // As the reading takes them.
  std::size_t got = 0;
  if (trap.Trapped(file.ReadAt(0, fresh.head, got))) return CallerFileFound::kUnreadable;
  if (keep) {
    *keep = std::move(file);
  } else if (trap.Trapped(file.Close())) {
    return CallerFileFound::kUnreadable;
  }
  read = std::move(fresh);
  return CallerFileFound::kRead;
}

int ReadCallerRecord(Files& files, const std::string& path, CallerRecord& record) {
  CallerFile file;
  if (int failed = ReadCallerFile(files, path, file)) return failed;
  record = file.As(CallerLayout::kPacked);
  return 0;
}

int WriteCallerRecord(Files& files, const std::string& path, const CallerRecord& record, OpenFile* kept) {
  OpenFile opened;
  OpenFile& file = kept ? *kept : opened;
  if (!file.IsAt(path)) {
    if (int failed = file.Open(files, path, OpenMode::kReadWrite)) return failed;
  }
  std::uint64_t length = 0;
  if (int failed = file.Length(length)) return failed;
  std::span<const std::uint8_t> bytes(record.bytes);
  // A UNIX build's record shorter than ours ends where its file does: the
  // zeros past that end were never the host's, and written out they would
  // leave a length byte that no longer matches the file, which the next
  // reading would then take for the packed record.
  if (length > CallerRecord::kSize && length < bytes.size()) bytes = bytes.first(static_cast<std::size_t>(length));
  if (int failed = file.WriteAt(0, bytes)) return failed;
  if (int failed = file.Sync()) return failed;
  return kept ? 0 : file.Close();
}

}  // namespace horavel
