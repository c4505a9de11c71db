// The host's record of the caller who is online, at the start of its
// last-user file. Four fields are used; every other byte is carried through
// unchanged. Hosts write it in one of two layouts: the packed record of the
// DOS host, and the UNIX build's in-memory record, aligned by its compiler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/patron_record.h"
#include "platform/files.h"
#include "platform/error_trap.h"

namespace horavel {

enum class CallerLayout { kPacked, kUnix };

// Where a layout keeps the fields the bank uses.
struct CallerFields {
  std::size_t size;
  std::size_t minutesLeft;
  std::size_t ansiFlag;
  std::size_t privilege;
};
const CallerFields& FieldsOf(CallerLayout layout);

class CallerRecord {
 public:
  static constexpr std::size_t kSize = 236;      // the packed record
  static constexpr std::size_t kUnixSize = 468;  // the UNIX build's record
  static constexpr std::size_t kNameOffset = 0, kNameWidth = 36;
  // The UNIX build keeps its record's length, in units of 20 bytes, here.
  static constexpr std::size_t kUnixLengthByteOffset = 163, kUnixLengthUnit = 20;
  static constexpr std::uint8_t kUnixLengthByte = kUnixSize / kUnixLengthUnit;

  explicit CallerRecord(CallerLayout layout = CallerLayout::kPacked);

  CallerLayout Layout() const { return layout_; }
  // The record's bytes, as many as its layout has.
  std::vector<std::uint8_t> bytes;

  // The 36 name bytes with their padding as blanks: a host that pads with
  // NUL bytes and one that pads with blanks give the same name.
  std::string CallerName() const;
  // Padded as the layout's host pads: blanks in the packed record, NUL bytes
  // in the UNIX build's; cut to 36.
  void SetCallerName(std::string_view name);
  std::int16_t MinutesLeft() const;
  void SetMinutesLeft(std::int16_t minutes);
  std::uint8_t AnsiFlag() const { return bytes[FieldsOf(layout_).ansiFlag]; }
  void SetAnsiFlag(std::uint8_t flag) { bytes[FieldsOf(layout_).ansiFlag] = flag; }
  std::int16_t Privilege() const;
  void SetPrivilege(std::int16_t privilege);

 private:
  CallerLayout layout_;
};

// The start of a last-user file as it lies on disk, before a layout is
// chosen: its first bytes (zeros past its end) and its length.
struct CallerFile {
  std::vector<std::uint8_t> head = std::vector<std::uint8_t>(CallerRecord::kUnixSize, 0);
  std::uint64_t length = 0;

  // True when the file is plainly the UNIX build's record: longer than the
  // packed one, with its length byte matching the file's length.
  bool PlainlyUnix() const;
  // The record in `layout`: the first bytes of the file, as many as it has.
  CallerRecord As(CallerLayout layout) const;
};

// True when the last-user file exists and is not empty. A file that exists
// but cannot be opened goes to the trap and counts as missing.
bool CallerFileExists(Files& files, ErrorTrap& trap, const std::string& path);
// Reads the start of the file and its length; opened for writing too, since
// a record that could not be written back is no use. Returns the failure
// number, 0 when it was read; the caller decides.
int ReadCallerFile(Files& files, const std::string& path, CallerFile& file);
// What start-up found of the last-user file.
enum class CallerFileFound {
  kRead,        // there, not empty, read and open for writing back
  kMissing,     // missing or empty, or it could not be opened (the trap has that)
  kUnreadable,  // there, but it cannot be read and written back (the trap has why)
};
// CallerFileExists, then ReadCallerFile, the two in one opening when the
// file opens for writing: the same findings and the same failures for the
// trap, one opening fewer. With `keep`, a file found and read stays open
// there, for writing back.
CallerFileFound FindCallerFile(Files& files, ErrorTrap& trap, const std::string& path, CallerFile& file,
                               OpenFile* keep = nullptr);
// Reads the record in the packed layout (zeros past the end of a shorter
// file). Returns the failure number, 0 when it was read.
int ReadCallerRecord(Files& files, const std::string& path, CallerRecord& record);
// Writes the record's bytes over the start of the file, nothing after them,
// and flushes them to disk. A file longer than the packed record keeps its
// length: a UNIX build's record shorter than ours is written only as far as
// it reaches (every field lies within it). Returns the failure number, 0
// when it worked. With `kept`, the file open there is written while `path`
// still names it, else the file is opened there anew and kept open.
int WriteCallerRecord(Files& files, const std::string& path, const CallerRecord& record, OpenFile* kept = nullptr);

}  // namespace horavel
