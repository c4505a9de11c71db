// The President's kill: an account removed from horavel.usr for good, the
// records behind it moving down, through a copy that replaces the file in
// one rename.
#include <algorithm>
#include <optional>
#include <vector>

#include "data/patron_store.h"
#include "data/record_blocks.h"
#include "platform/failure_numbers.h"

namespace horavel {

namespace {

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

long PatronStore::CopyKeptRecords(long count, const std::string& copyName, const PatronRecord* own,
                                  std::int16_t& ownAt, DroppedRecords& dropped) {
  ownAt = 0;
  if (!file_.IsOpen()) return -1;
  std::uint64_t length = 0;
  if (trap_.Trapped(file_.Length(length))) return -1;
  // The copy is a file this opening makes: a copy left behind by a kill
  // that stopped half-way goes first, and so does a link planted at the
  // name, which is never written through.
  int gone = files_.Remove(copyName);
  if (gone != failure::kFileNotFound && trap_.Trapped(gone)) return -1;
  OpenFile copy;
  if (trap_.Trapped(copy.Open(files_, copyName, OpenMode::kCreateNew))) return -1;
  std::vector<std::uint8_t> kept;
  long keptCount = 0;
  // The kept records of each block go to the copy in one write, before the
  // next block is read.
  auto writeKept = [&] {
    const std::uint64_t offset = static_cast<std::uint64_t>(keptCount) * PatronRecord::kSize - kept.size();
    bool written = kept.empty() || !trap_.Trapped(copy.WriteAt(offset, kept));
    kept.clear();
    return written;
  };
  RecordBlocks blocks(*this, 1, count);
  for (;;) {
    if (blocks.Reads() && !writeKept()) return -1;
    RecordBlocks::Step step = blocks.Next();
    if (step == RecordBlocks::Step::kEnd) break;
    if (step == RecordBlocks::Step::kFailed) return -1;
    const std::uint8_t* at = blocks.Record().data();
    if (Marked(at)) {
      dropped.numbers.push_back(blocks.Number());
      dropped.bytes.insert(dropped.bytes.end(), at, at + PatronRecord::kSize);
      continue;
    }
    ++keptCount;
    if (own && ownAt == 0 && SameVisitor(at, *own)) ownAt = static_cast<std::int16_t>(keptCount);
    kept.insert(kept.end(), at, at + PatronRecord::kSize);
  }
  if (!writeKept()) return -1;
  std::vector<std::uint8_t> block(kBlockRecords * PatronRecord::kSize);
  // What lies past the last record number (records no number reaches, a
  // partial record) is no account of the bank's to take out: it follows
  // byte for byte, as it was.
  const std::uint64_t from = static_cast<std::uint64_t>(count) * PatronRecord::kSize;
  std::uint64_t to = static_cast<std::uint64_t>(keptCount) * PatronRecord::kSize;
  for (std::uint64_t at = from; at < length;) {
    const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - at));
    std::span<std::uint8_t> wanted(block.data(), bytes);
    std::size_t got = 0;
    if (trap_.Trapped(file_.ReadAt(at, wanted, got))) return -1;
    // A file that shrank under the lock is not copied short.
    if (got != wanted.size()) {
      trap_.Trapped(failure::kInputPastEnd);
      return -1;
    }
    if (trap_.Trapped(copy.WriteAt(to, wanted))) return -1;
    at += got;
    to += got;
  }
  // The copy is on the disk before it can become the patron file.
  if (trap_.Trapped(copy.Sync()) || trap_.Trapped(copy.Close())) return -1;
  return static_cast<long>(to / PatronRecord::kSize);
}

long PatronStore::CompactMarked(const PatronRecord* own, std::int16_t& ownAt,
                               const std::function<bool(DroppedRecords&)>& beforeRename) {
  long count = CountUnderLock();
  if (count < 0) return -1;
  // A horavel.usr that is a link stays one: the copy is made beside the
  // file it leads to, and replaces that file.
  std::string real;
  if (trap_.Trapped(files_.FollowLinks(kPatronFileName, real))) return -1;
  const std::string copyName = real == kPatronFileName ? std::string(kTempPatronFileName) : real + ".$$$";
  DroppedRecords dropped;
  long whole = CopyKeptRecords(count, copyName, own, ownAt, dropped);
  if (whole < 0) return -1;
  if (beforeRename && !beforeRename(dropped)) {
    // The copy is of no use now; left behind it would look like a kill
    // that stopped half-way.
    files_.Remove(copyName);
    return -1;
  }
  Close();
  // One atomic step from the old file to the new: there is no moment
  // without horavel.usr, and no delete before it.
  if (trap_.Trapped(files_.Rename(copyName, real))) return -1;
  count_ = static_cast<std::int16_t>(std::min<long>(whole, kMostPatrons));
  // A count that does not reach the disk is repaired from the records by the
  // next reading of it.
  WriteCount(count_);
  return whole;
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
    if (unmark()) return LocatedWrite::kFailed;
    LogLeftMarked(name);
    return LocatedWrite::kLeftMarked;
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
    const bool notKept = side && !side->Kept();
    if (notKept) LogNotKept(name, *side);
    // A mark that stays is told as such, whatever stopped the kill: the
    // President must not read that nothing changed. The side file then
    // stays too, as the one place that still holds the account's name.
    if (!unmarked) {
      LogLeftMarked(name);
      return LocatedWrite::kLeftMarked;
    }
    if (notKept) return LocatedWrite::kNotKept;
    // The records are all still in horavel.usr: the side file would only
    // mislead.
    if (side) files_.Remove(side->name);
    return LocatedWrite::kFailed;
  }
  Open(true);
  if (removal) {
    removal->keptIn = side ? side->name : std::string{};
    removal->alsoMarked = dropped > 0 ? dropped - 1 : 0;
  }
  return LocatedWrite::kDone;
}

void PatronStore::LogLeftMarked(const std::string& name) {
  std::string trimmed = name;
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  log_.WriteLog("Kill of " + trimmed + " stopped, and its DELETEME mark could not be taken back: the next kill or " +
                "horavel-check --repair removes it.");
}

void PatronStore::LogNotKept(const std::string& name, const SideFile& side) {
  std::string why = side.name.empty() ? std::string(kRemovedSideFileBase) + ".1 to .999 are all taken"
                                      : side.name + " could not be written (" + FailureText(side.failure) + ")";
  std::string trimmed = name;
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  log_.WriteLog("Kill of " + trimmed + " not done: " + why + ", so its record could not be kept.");
}

}  // namespace horavel
