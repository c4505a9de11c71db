// The host's record of the caller who is online: the first 236 bytes of its
// last-user file. Four fields are used; every other byte is carried through
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "terminal/error_trap.h"

namespace horavel {

class CallerRecord {
 public:
  static constexpr std::size_t kSize = 236;
  static constexpr std::size_t kNameOffset = 0, kNameWidth = 36;
  static constexpr std::size_t kMinutesLeftOffset = 110;
  static constexpr std::size_t kAnsiFlagOffset = 133;
  static constexpr std::size_t kPrivilegeOffset = 140;

  std::array<std::uint8_t, kSize> bytes{};

  // All 36 bytes as stored.
  std::string CallerName() const;
  void SetCallerName(std::string_view name);  // blank-padded or cut to 36
  std::int16_t MinutesLeft() const;
  void SetMinutesLeft(std::int16_t minutes);
  std::uint8_t AnsiFlag() const { return bytes[kAnsiFlagOffset]; }
  void SetAnsiFlag(std::uint8_t flag) { bytes[kAnsiFlagOffset] = flag; }
  std::int16_t Privilege() const;
  void SetPrivilege(std::int16_t privilege);
};

// True when the last-user file exists and is not empty. A file that exists
// but cannot be opened goes to the trap and counts as missing.
bool CallerFileExists(Files& files, ErrorTrap& trap, const std::string& path);
// Reads the first 236 bytes (zeros past the end of a shorter file). Returns
// the failure number, 0 when the record was read; the caller decides.
int ReadCallerRecord(Files& files, const std::string& path, CallerRecord& record);
// Writes the 236 bytes over the start of the file, nothing after them, and
// flushes them to disk. Returns the failure number, 0 when it worked.
int WriteCallerRecord(Files& files, const std::string& path, const CallerRecord& record);

}  // namespace horavel
