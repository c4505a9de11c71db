#include "data/caller_record.h"

#include "platform/little_endian.h"
#include "terminal/error_trap.h"

namespace horavel {

std::string CallerRecord::CallerName() const {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + kNameOffset, kNameWidth);
}

void CallerRecord::SetCallerName(std::string_view name) {
  for (std::size_t i = 0; i < kNameWidth; ++i)
    bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
}

std::int16_t CallerRecord::MinutesLeft() const { return GetInt16(bytes, kMinutesLeftOffset); }
void CallerRecord::SetMinutesLeft(std::int16_t minutes) { PutInt16(bytes, kMinutesLeftOffset, minutes); }
std::int16_t CallerRecord::Privilege() const { return GetInt16(bytes, kPrivilegeOffset); }
void CallerRecord::SetPrivilege(std::int16_t privilege) { PutInt16(bytes, kPrivilegeOffset, privilege); }

bool CallerFileExists(Files& files, ErrorTrap& trap, const std::string& path) {
  OpenFile file;
  int failed = file.Open(files, path, OpenMode::kRead);
  if (failed == failure::kFileNotFound || failed == failure::kPathNotFound) return false;
  if (trap.Trapped(failed)) return false;
  std::uint64_t length = 0;
  if (trap.Trapped(file.Length(length))) return false;
  return length != 0;
}

int ReadCallerRecord(Files& files, const std::string& path, CallerRecord& record) {
  OpenFile file;
  // Opened for writing too: a record that could not be written back at the
  // end is no use at the start either.
  if (int failed = file.Open(files, path, OpenMode::kReadWrite)) return failed;
  std::array<std::uint8_t, CallerRecord::kSize> buffer{};
  std::size_t got = 0;
  if (int failed = file.ReadAt(0, buffer, got)) return failed;
  record.bytes = buffer;
  return file.Close();
}

int WriteCallerRecord(Files& files, const std::string& path, const CallerRecord& record) {
  OpenFile file;
  if (int failed = file.Open(files, path, OpenMode::kReadWrite)) return failed;
  if (int failed = file.WriteAt(0, record.bytes)) return failed;
  if (int failed = file.Sync()) return failed;
  return file.Close();
}

}  // namespace horavel
