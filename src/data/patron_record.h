// One account of the patron file: 66 bytes, integers little-endian, texts
// blank-padded on the right. A name padded with NUL bytes reads as padded
// with blanks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace horavel {

struct PatronRecord {
  static constexpr std::size_t kSize = 66;
  static constexpr std::size_t kNameWidth = 36;
  static constexpr std::size_t kDateWidth = 10;
  // Where the fields lie in the 66 bytes, for walks that read a few fields
  // of many records without decoding each whole.
  static constexpr std::size_t kNameAt = 0, kBalanceAt = 36, kLastVisitAt = 40, kDepositedAt = 50,
                               kWithdrawnAt = 52, kTransferredAt = 54, kReserved1At = 56, kByteBalanceAt = 58,
                               kReserved2At = 62, kReserved3At = 64;

  std::string name = std::string(kNameWidth, ' ');       // always 36 bytes
  std::int32_t timeBalance = 0;                          // minutes in the DeveVove account
  std::string lastVisit = std::string(kDateWidth, ' ');  // always 10 bytes
  std::int16_t depositedToday = 0;
  std::int16_t withdrawnToday = 0;
  std::int16_t transferredToday = 0;
  std::int16_t reservedDaily1 = 0;
  std::int32_t byteBalance = 0;  // the DiroRavo balance
  std::int16_t reservedDaily2 = 0;
  std::int16_t reservedDaily3 = 0;

  std::array<std::uint8_t, kSize> Encode() const;
  static PatronRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  // The same into `into`, whose texts keep their storage: no allocation.
  static void Decode(std::span<const std::uint8_t, kSize> bytes, PatronRecord& into);

  void SetName(std::string_view text) { name = Padded(text, kNameWidth); }
  void SetLastVisit(std::string_view text) { lastVisit = Padded(text, kDateWidth); }
  // The name without its trailing blanks.
  std::string TrimmedName() const;
  void ResetDailyCounters();

  static std::string Padded(std::string_view text, std::size_t width);
};

// A name field with its padding as blanks: everything from the first NUL
// byte on is padding, as trailing blanks are. Hosts that write C strings pad
// their names with NUL bytes.
std::string NameWithBlankPadding(std::string_view field);
// True when the 36 stored bytes hold the 36-byte name `padded`, the padding
// of both read as above; compared as unsigned bytes.
bool StoredNameIs(std::string_view padded, std::span<const std::uint8_t> stored);

inline constexpr const char* kFrozenMark = "NEVERNEVER";
inline constexpr const char* kUnfrozenMark = "UNFROZEN";
// A name holding these capitals anywhere marks a record that the next kill
// removes.
inline constexpr const char* kDeleteMark = "DELETEME";
// True when the 36 bytes of `name` hold the mark anywhere, case and all.
bool HoldsDeleteMark(std::string_view name);

}  // namespace horavel
