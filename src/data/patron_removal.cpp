// The President's kill: an account removed from horavel.usr for good, the
// records behind it moving down, through a copy that replaces the file in
// one rename.
#include <algorithm>
#include <optional>
#include <vector>

#include "data/patron_store.h"
#include "platform/failure_numbers.h"

namespace horavel {

namespace {

// Records copied at once: 64 KiB and a little more.
constexpr long kCopyBlockRecords = 1024;

// The name as every reader takes it, the bytes behind a NUL being padding:
// a mark left there by an older name is not in the name, and the account
// it belongs to stays (the check of the bank's files reads it the same way).
bool Marked(const std::uint8_t* record) {
  return HoldsDeleteMark(
      NameWithBlankPadding(std::string_view(reinterpret_cast<const char*>(record), PatronRecord::kNameWidth)));
}

bool SameVisitor(const std::uint8_t* record, const PatronRecord& own) {
  PatronRecord r = PatronRecord::Decode(std::span<const std::uint8_t, PatronRecord::kSize>(record, PatronRecord::kSize));
  return r.name == own.name && r.lastVisit == own.lastVisit;
}

}  // namespace

long PatronStore::CopyKeptRecords(long count, const PatronRecord* own, std::int16_t& ownAt, DroppedRecords& dropped) {
  ownAt = 0;
  OpenFile copy;
  // A copy left behind by a kill that stopped half-way is emptied first.
  if (trap_.Trapped(copy.Open(files_, kTempPatronFileName, OpenMode::kReadWrite)) || trap_.Trapped(copy.Truncate(0)))
    return -1;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kCopyBlockRecords) * PatronRecord::kSize);
  std::vector<std::uint8_t> kept;
  long keptCount = 0;
  for (long first = 1; first <= count; first += kCopyBlockRecords) {
    long records = std::min(kCopyBlockRecords, count - first + 1);
    std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(records) * PatronRecord::kSize);
    std::size_t got = 0;
    if (!file_.IsOpen()) return -1;
    if (trap_.Trapped(file_.ReadAt(static_cast<std::uint64_t>(first - 1) * PatronRecord::kSize, wanted, got)))
      return -1;
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.end(), 0);
    kept.clear();
    for (long i = 0; i < records; ++i) {
      const std::uint8_t* at = wanted.data() + static_cast<std::size_t>(i) * PatronRecord::kSize;
      if (Marked(at)) {
        dropped.numbers.push_back(first + i);
        dropped.bytes.insert(dropped.bytes.end(), at, at + PatronRecord::kSize);
        continue;
      }
      ++keptCount;
      if (own && ownAt == 0 && SameVisitor(at, *own)) ownAt = static_cast<std::int16_t>(keptCount);
      kept.insert(kept.end(), at, at + PatronRecord::kSize);
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(keptCount) * PatronRecord::kSize - kept.size();
    if (!kept.empty() && trap_.Trapped(copy.WriteAt(offset, kept))) return -1;
  }
  // The copy is on the disk before it can become the patron file.
  if (trap_.Trapped(copy.Sync()) || trap_.Trapped(copy.Close())) return -1;
  return keptCount;
}

long PatronStore::CompactMarked(const PatronRecord* own, std::int16_t& ownAt,
                               const std::function<bool(DroppedRecords&)>& beforeRename) {
  long count = CountUnderLock();
  if (count < 0) return -1;
  DroppedRecords dropped;
  long kept = CopyKeptRecords(count, own, ownAt, dropped);
  if (kept < 0) return -1;
  if (beforeRename && !beforeRename(dropped)) return -1;
  Close();
  // One atomic step from the old file to the new: there is no moment
  // without horavel.usr, and no delete before it.
  if (trap_.Trapped(files_.Rename(kTempPatronFileName, kPatronFileName))) return -1;
  count_ = static_cast<std::int16_t>(kept);
  // A count that does not reach the disk is repaired from the records by the
  // next reading of it.
  WriteCount(count_);
  return kept;
}

long PatronStore::RemoveMarkedRecords(const PatronLock& held) {
  if (!held.Held()) return -1;
  Open(true);
  std::int16_t ownAt = 0;
  long kept = CompactMarked(nullptr, ownAt);
  Close();
  return kept;
}

LocatedWrite PatronStore::RemovePatron(const PatronLock& held, std::int16_t n, const std::string& name,
                                       const PatronRecord* own, std::int16_t& ownAt, Removal* removal) {
  ownAt = 0;
  if (!held.Held()) return LocatedWrite::kBusy;
  std::int16_t target = Locate(held, n, name);
  if (target < 0) return LocatedWrite::kFailed;
  if (target == 0) {
    LogGone(name);
    return LocatedWrite::kGone;
  }

  // The mark first: stopped before the rename, the file keeps the account
  // marked, and the next kill takes it away with its own. A failure that
  // the program lives through takes the mark back: nothing has changed.
  PatronRecord chosen;
  if (!Read(target, chosen)) return LocatedWrite::kFailed;
  PatronRecord marked = chosen;
  marked.SetName(kDeleteMark);
  auto unmark = [&] {
    if (!IsOpen()) Open(true);
    return Write(target, chosen);
  };
  if (!Write(target, marked)) {
    unmark();
    return LocatedWrite::kFailed;
  }

  // What the copy leaves out is kept before the rename takes it away: the
  // chosen account as it was before its mark, and every record that held
  // the mark already.
  std::optional<SideFile> side;
  std::size_t dropped = 0;
  auto keep = [&](DroppedRecords& out) {
    const auto original = chosen.Encode();
    for (std::size_t i = 0; i < out.numbers.size(); ++i) {
      if (out.numbers[i] != target) continue;
      std::copy(original.begin(), original.end(),
                out.bytes.begin() + static_cast<std::ptrdiff_t>(i * PatronRecord::kSize));
    }
    dropped = out.numbers.size();
    side = KeepInSideFile(files_, kRemovedSideFileBase, out.bytes);
    return side->Kept();
  };
  if (CompactMarked(own, ownAt, keep) < 0) {
    const bool unmarked = unmark();
    if (side && !side->Kept()) {
      // The copy is of no use now; left behind it would look like a kill
      // that stopped half-way.
      files_.Remove(kTempPatronFileName);
      LogNotKept(name, *side);
      return LocatedWrite::kNotKept;
    }
    // The records are all still in horavel.usr: the side file would only
    // mislead. It stays when the mark could not be taken back, as the one
    // place that still holds the account's name.
    if (side && unmarked) files_.Remove(side->name);
    return LocatedWrite::kFailed;
  }
  Open(true);
  if (removal) {
    removal->keptIn = side ? side->name : std::string{};
    removal->alsoMarked = dropped > 0 ? dropped - 1 : 0;
  }
  return LocatedWrite::kDone;
}

void PatronStore::LogNotKept(const std::string& name, const SideFile& side) {
  std::string why = side.name.empty() ? std::string(kRemovedSideFileBase) + ".1 to .999 are all taken"
                                      : side.name + " could not be written (" + FailureText(side.failure) + ")";
  std::string trimmed = name;
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  log_.WriteLog("Kill of " + trimmed + " not done: " + why + ", so its record could not be kept.");
}

}  // namespace horavel
