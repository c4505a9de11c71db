/*
 * Moves the host's caller record between the last-user file and visit.caller, and gives access to
 * its fields in the raw bytes. The record is written back whole, so ReadCallerRecord must have
 * succeeded first, or the bytes without an accessor here would not be the host's. File failures go
 * through Trapped.
 */
#include "visit/caller_record.h"

#include "data/little_endian.h"
#include "terminal/error_trap.h"
#include "visit/visit_state.h"

namespace horavel {

std::string CallerRecord::CallerName() const {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + kNameOffset, kNameWidth);
}

// A short name is padded with blanks and a long one cut at kNameWidth, so no old letters remain.
void CallerRecord::SetCallerName(std::string_view name) {
  for (std::size_t i = 0; i < kNameWidth; ++i)
    bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
}

std::int16_t CallerRecord::MinutesLeft() const { return GetInt16(bytes, kMinutesLeftOffset); }
void CallerRecord::SetMinutesLeft(std::int16_t minutes) { PutInt16(bytes, kMinutesLeftOffset, minutes); }
std::int16_t CallerRecord::Privilege() const { return GetInt16(bytes, kPrivilegeOffset); }
void CallerRecord::SetPrivilege(std::int16_t privilege) { PutInt16(bytes, kPrivilegeOffset, privilege); }

// A missing file or path is an ordinary false and is not trapped; an empty file counts as missing.
bool CallerFileExists(Visit& visit) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  int failed = files.Open(visit.lastUserPath, OpenMode::kRead, file);
  if (failed == failure::kFileNotFound || failed == failure::kPathNotFound) return false;
  if (Trapped(visit, failed)) return false;
  std::uint64_t length = 0;
  Trapped(visit, files.Length(file, length));
  files.Close(file);
  return length != 0;
}

// Reads into a local buffer, so a failed read leaves visit.caller as it was.
void ReadCallerRecord(Visit& visit) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  if (Trapped(visit, files.Open(visit.lastUserPath, OpenMode::kReadWrite, file))) return;
  std::array<std::uint8_t, CallerRecord::kSize> buffer{};
  std::size_t got = 0;
  // Bytes past the end of a short file read as zero bytes.
  if (!Trapped(visit, files.ReadAt(file, 0, buffer, got))) visit.caller.bytes = buffer;
  files.Close(file);
}

void WriteCallerRecord(Visit& visit) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  if (Trapped(visit, files.Open(visit.lastUserPath, OpenMode::kReadWrite, file))) return;
  Trapped(visit, files.WriteAt(file, 0, visit.caller.bytes));
  files.Close(file);
}

}  // namespace horavel
