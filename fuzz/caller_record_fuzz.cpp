// The host's last-user file, any bytes of any length, in a scratch
// directory: read, its layout chosen with and without the callerrecord key,
// its fields read at their places in both layouts, then changed, written
// back and read again. The record reads back as written, the bytes after
// it stay, and the write does not change which layout the file is in.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/caller_record.h"
#include "data/patron_record.h"
#include "fuzz_check.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "visit/bank_config.h"
#include "visit/last_user_file.h"

namespace horavel {
namespace {

constexpr const char* kFile = "lastuser.bbs";

std::uint8_t At(const std::vector<std::uint8_t>& bytes, std::size_t i) { return i < bytes.size() ? bytes[i] : 0; }

std::int16_t Int16At(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(At(bytes, i) | (At(bytes, i + 1) << 8)));
}

void CheckFields(const CallerRecord& record, const std::vector<std::uint8_t>& file, CallerLayout layout) {
  const bool unix = layout == CallerLayout::kUnix;
  FUZZ_CHECK(record.Layout() == layout);
  FUZZ_CHECK(record.bytes.size() == (unix ? CallerRecord::kUnixSize : CallerRecord::kSize));
  for (std::size_t i = 0; i < record.bytes.size(); ++i) FUZZ_CHECK(record.bytes[i] == At(file, i));
  FUZZ_CHECK(record.MinutesLeft() == Int16At(file, 110));
  FUZZ_CHECK(record.AnsiFlag() == At(file, unix ? 134 : 133));
  FUZZ_CHECK(record.Privilege() == Int16At(file, unix ? 142 : 140));
  std::string name(36, ' ');
  for (std::size_t i = 0; i < 36 && At(file, i) != 0; ++i) name[i] = static_cast<char>(At(file, i));
  FUZZ_CHECK(record.CallerName() == name);
}

// With no callerrecord key the file's shape decides; with one, a file of the
// other shape is refused with a reason.
std::optional<CallerLayout> Chosen(const BankConfig& config, const CallerFile& file) {
  auto choice = ChooseCallerLayout(config, file, kFile);
  if (auto* refused = std::get_if<std::string>(&choice)) {
    FUZZ_CHECK(!refused->empty());
    return std::nullopt;
  }
  return std::get<CallerLayout>(choice);
}

void CheckChoice(const CallerFile& file, bool plainlyUnix) {
  BankConfig config;
  FUZZ_CHECK(Chosen(config, file) == (plainlyUnix ? CallerLayout::kUnix : CallerLayout::kPacked));
  config.callerLayout = CallerLayout::kPacked;
  FUZZ_CHECK(Chosen(config, file) == (plainlyUnix ? std::nullopt : std::optional(CallerLayout::kPacked)));
  config.callerLayout = CallerLayout::kUnix;
  FUZZ_CHECK(Chosen(config, file) == (plainlyUnix ? std::optional(CallerLayout::kUnix) : std::nullopt));
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(48);
  const auto minutes = in.ConsumeIntegral<std::int16_t>();
  const auto privilege = in.ConsumeIntegral<std::int16_t>();
  const auto ansi = in.ConsumeIntegral<std::uint8_t>();
  const int key = in.ConsumeIntegralInRange(0, 2);  // no callerrecord key, packed, unix
  const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(1024);

  const auto& scratch = fuzz::ScratchDirectory::Get();
  scratch.Empty();
  scratch.Write(kFile, bytes);
  PosixFiles files(scratch.Path());

  CallerFile file;
  FUZZ_CHECK(ReadCallerFile(files, kFile, file) == 0);
  FUZZ_CHECK(file.length == bytes.size());
  FUZZ_CHECK(file.head.size() == CallerRecord::kUnixSize);
  for (std::size_t i = 0; i < file.head.size(); ++i) FUZZ_CHECK(file.head[i] == At(bytes, i));
  const bool plainlyUnix = bytes.size() > CallerRecord::kSize && At(bytes, 163) == bytes.size() / 20;
  FUZZ_CHECK(file.PlainlyUnix() == plainlyUnix);
  CheckFields(file.As(CallerLayout::kPacked), bytes, CallerLayout::kPacked);
  CheckFields(file.As(CallerLayout::kUnix), bytes, CallerLayout::kUnix);
  CheckChoice(file, plainlyUnix);

  BankConfig config;
  if (key == 1) config.callerLayout = CallerLayout::kPacked;
  if (key == 2) config.callerLayout = CallerLayout::kUnix;
  const std::optional<CallerLayout> layout = Chosen(config, file);
  if (!layout) return 0;

  CallerRecord record = file.As(*layout);
  record.SetCallerName(name);
  record.SetMinutesLeft(minutes);
  record.SetPrivilege(privilege);
  record.SetAnsiFlag(ansi);
  FUZZ_CHECK(record.MinutesLeft() == minutes);
  FUZZ_CHECK(record.Privilege() == privilege);
  FUZZ_CHECK(record.AnsiFlag() == ansi);
  // Cut to 36, and read with the padding as blanks whichever byte pads it.
  FUZZ_CHECK(record.CallerName() == NameWithBlankPadding(PatronRecord::Padded(name, 36)));
  FUZZ_CHECK(WriteCallerRecord(files, kFile, record) == 0);

  // A file no longer than the packed record gets the whole record; a longer
  // one keeps its length, so its shape stays.
  std::vector<std::uint8_t> written = scratch.Read(kFile);
  FUZZ_CHECK(written.size() == (bytes.size() > CallerRecord::kSize ? bytes.size() : record.bytes.size()));
  const std::size_t overwritten = std::min(written.size(), record.bytes.size());
  FUZZ_CHECK(std::equal(record.bytes.begin(), record.bytes.begin() + static_cast<std::ptrdiff_t>(overwritten),
                        written.begin()));
  for (std::size_t i = overwritten; i < bytes.size(); ++i) FUZZ_CHECK(written[i] == bytes[i]);

  CallerFile again;
  FUZZ_CHECK(ReadCallerFile(files, kFile, again) == 0);
  CallerRecord reread = again.As(*layout);
  FUZZ_CHECK(reread.bytes == record.bytes);
  FUZZ_CHECK(reread.MinutesLeft() == minutes && reread.Privilege() == privilege && reread.AnsiFlag() == ansi);
  FUZZ_CHECK(Chosen(config, again) == layout);
  return 0;
}
