/*
 * Turns a patron record into its 66 stored bytes and back, and compares and cleans the texts in
 * it. Encode and Decode share one set of offsets, so a field moved there moves for both. Decode
 * turns NUL padding in a name into blanks, so a record read and written again can differ in those
 * bytes. StoredNameIs applies the same padding rule directly to stored bytes, which lets a search
 * skip decoding; the two must stay in step.
 */
#include "data/patron_record.h"

#include "platform/little_endian.h"

namespace horavel {

namespace {
constexpr std::size_t kName = PatronRecord::kNameAt, kBalance = PatronRecord::kBalanceAt,
                      kLastVisit = PatronRecord::kLastVisitAt, kDeposited = PatronRecord::kDepositedAt,
                      kWithdrawn = PatronRecord::kWithdrawnAt, kTransferred = PatronRecord::kTransferredAt,
                      kReserved1 = PatronRecord::kReserved1At, kByteBalance = PatronRecord::kByteBalanceAt,
                      kReserved2 = PatronRecord::kReserved2At, kReserved3 = PatronRecord::kReserved3At;
}

std::string PatronRecord::Padded(std::string_view text, std::size_t width) {
  // Longer text is cut, shorter text filled: at width 10 "UNFROZEN" gains two blanks, while
  // "NEVERNEVER" fits exactly.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::array<std::uint8_t, PatronRecord::kSize> PatronRecord::Encode() const {
  std::array<std::uint8_t, kSize> b{};
  // The fields are public and may hold texts of another length; padding again keeps the loops
  // below within bounds.
  std::string n = Padded(name, kNameWidth), d = Padded(lastVisit, kDateWidth);
  for (std::size_t i = 0; i < kNameWidth; ++i) b[kName + i] = static_cast<std::uint8_t>(n[i]);
  PutInt32(b, kBalance, timeBalance);
  for (std::size_t i = 0; i < kDateWidth; ++i) b[kLastVisit + i] = static_cast<std::uint8_t>(d[i]);
  PutInt16(b, kDeposited, depositedToday);
  PutInt16(b, kWithdrawn, withdrawnToday);
  PutInt16(b, kTransferred, transferredToday);
  PutInt16(b, kReserved1, reservedDaily1);
  PutInt32(b, kByteBalance, byteBalance);
  PutInt16(b, kReserved2, reservedDaily2);
  PutInt16(b, kReserved3, reservedDaily3);
  return b;
}

PatronRecord PatronRecord::Decode(std::span<const std::uint8_t, kSize> b) {
  PatronRecord r;
  Decode(b, r);
  return r;
}

void PatronRecord::Decode(std::span<const std::uint8_t, kSize> b, PatronRecord& r) {
  const char* text = reinterpret_cast<const char*>(b.data());
  // The name with its padding as blanks (NameWithBlankPadding), in place.
  r.name.assign(text + kName, kNameWidth);
  // The length stays 36: with the first NUL at index 3, the 33 bytes from there on become blanks,
  // whatever followed the NUL.
  if (auto nul = r.name.find('\0'); nul != std::string::npos) r.name.replace(nul, std::string::npos, kNameWidth - nul, ' ');
  r.timeBalance = GetInt32(b, kBalance);
  r.lastVisit.assign(text + kLastVisit, kDateWidth);
  r.depositedToday = GetInt16(b, kDeposited);
  r.withdrawnToday = GetInt16(b, kWithdrawn);
  r.transferredToday = GetInt16(b, kTransferred);
  r.reservedDaily1 = GetInt16(b, kReserved1);
  r.byteBalance = GetInt32(b, kByteBalance);
  r.reservedDaily2 = GetInt16(b, kReserved2);
  r.reservedDaily3 = GetInt16(b, kReserved3);
}

std::string NameWithBlankPadding(std::string_view field) {
  // Without a NUL, find gives npos and the whole field is kept.
  std::string name(field.substr(0, field.find('\0')));
  name.resize(field.size(), ' ');
  return name;
}

bool StoredNameIs(std::string_view padded, std::span<const std::uint8_t> stored) {
  // A name not yet padded to 36 bytes matches nothing.
  if (padded.size() != PatronRecord::kNameWidth || stored.size() < PatronRecord::kNameWidth) return false;
  bool wantedPadding = false, storedPadding = false;
  for (std::size_t i = 0; i < PatronRecord::kNameWidth; ++i) {
    auto wanted = static_cast<std::uint8_t>(padded[i]);
    // Once set, the flag stays set, so leftover bytes after a NUL count as blanks too.
    wantedPadding = wantedPadding || wanted == 0;
    storedPadding = storedPadding || stored[i] == 0;
    if ((wantedPadding ? ' ' : wanted) != (storedPadding ? ' ' : stored[i])) return false;
  }
  return true;
}

std::string PatronRecord::TrimmedName() const {
  auto end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string{} : name.substr(0, end + 1);
}

bool HoldsDeleteMark(std::string_view name) {
  // The eight letters must lie wholly within the name, so they can start at index 28 at the
  // latest.
  return name.substr(0, PatronRecord::kNameWidth).find(kDeleteMark) != std::string_view::npos;
}

// Balances and last visit stay; the zeros reach the disk only when the record is next written.
void PatronRecord::ResetDailyCounters() {
  depositedToday = withdrawnToday = transferredToday = 0;
  reservedDaily1 = reservedDaily2 = reservedDaily3 = 0;
}

}  // namespace horavel
