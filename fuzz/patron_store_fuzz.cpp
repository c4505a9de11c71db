// The patron file and its count on real files in a scratch directory: any
// starting files (whole records, a partial one, a count that is missing,
// short or wrong), then a run of the store's operations chosen by the input:
// the checked count, the lookup by name, adding a patron, writing a record,
// the kill and the removal of marked records. After each one the files must
// hold what the operation promises, checked against the targets' own list of
// the records, and no file operation may have failed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank_scratch.h"
#include "fuzz_check.h"

namespace horavel {
namespace {

using fuzz::RecordBytes;

struct Expected {
  std::vector<RecordBytes> records;
  std::vector<std::uint8_t> tail;     // a partial record after them
  bool countSettled = false;          // horavel.hdr holds records.size()
  int sideFiles = 0;                  // horavel.usr.removed.1 to .N are there
};

struct Run {
  const fuzz::ScratchDirectory& scratch;
  fuzz::ScratchBank bank;
  Expected expected;
  FuzzedDataProvider& in;

  PatronStore& Store() { return bank.patrons; }
  std::int16_t Count() const { return static_cast<std::int16_t>(expected.records.size()); }

  void CheckFiles() {
    FUZZ_CHECK(bank.trap.ErrorCount() == 0);
    FUZZ_CHECK(scratch.Read(kPatronFileName) == fuzz::Joined(expected.records, expected.tail));
    if (expected.countSettled) {
      // A count file shorter than its two bytes reads as 0, right for an empty bank.
      std::vector<std::uint8_t> count = scratch.Read(kCountFileName);
      if (count.size() < 2) count = {0, 0};
      count.resize(2);
      FUZZ_CHECK(count == fuzz::CountBytes(expected.records.size()));
    }
    for (int n = 1; n <= expected.sideFiles + 1; ++n) {
      const bool there = scratch.Exists(std::string(kRemovedSideFileBase) + "." + std::to_string(n));
      FUZZ_CHECK(there == (n <= expected.sideFiles));
    }
  }

  // The first record from `first` to `last` whose name reads as `padded`.
  long FirstNamed(const std::string& padded, long first, long last) const {
    for (long n = std::max(first, 1L); n <= last && n <= static_cast<long>(expected.records.size()); ++n)
      if (fuzz::NameAsRead(expected.records[static_cast<std::size_t>(n - 1)]) == NameWithBlankPadding(padded))
        return n;
    return 0;
  }

  // A name to look for: mostly one that is in the file, as logins are.
  std::string NameToFind() {
    if (!expected.records.empty() && in.ConsumeBool()) {
      auto at = in.ConsumeIntegralInRange<std::size_t>(0, expected.records.size() - 1);
      return fuzz::NameAsRead(expected.records[at]);
    }
    return PatronRecord::Padded(fuzz::PatronName(in), PatronRecord::kNameWidth);
  }

  void SettleCount() {
    FUZZ_CHECK(Store().ReadCheckedPatronCount() == CountResult::kRead);
    FUZZ_CHECK(Store().Count() == Count());
    expected.countSettled = true;
  }

  void Lookup() {
    SettleCount();
    const std::string name = NameToFind();
    const long first = in.ConsumeIntegralInRange<long>(1, Count() + 1);
    const long last = in.ConsumeBool() ? Count() : in.ConsumeIntegralInRange<long>(first - 1, Count());
    PatronRecord found;
    const long number = Store().NumberOfName(name, first, last, &found);
    FUZZ_CHECK(number == FirstNamed(name, first, last));
    if (number > 0) FUZZ_CHECK(found.Encode() == PatronRecord::Decode(expected.records[number - 1]).Encode());
  }

  void Add() {
    SettleCount();
    const PatronRecord record = fuzz::MakeRecord(in, in.ConsumeBool() ? NameToFind() : fuzz::PatronName(in));
    const auto seen = in.ConsumeIntegralInRange<std::int16_t>(0, Count());
    const long twin = FirstNamed(record.name, seen + 1, Count());
    const Added added = Store().AppendPatron(record, seen);
    if (twin > 0) {
      // Another node added him meanwhile: that record is his.
      FUZZ_CHECK(added.result == AddResult::kAlreadyThere);
      FUZZ_CHECK(added.number == twin);
      FUZZ_CHECK(added.record.Encode() == PatronRecord::Decode(expected.records[twin - 1]).Encode());
    } else {
      FUZZ_CHECK(added.result == AddResult::kAdded);
      FUZZ_CHECK(added.number == Count() + 1);
      expected.records.push_back(record.Encode());
      expected.tail.clear();  // a partial record is cut off first
      PatronRecord back;
      FUZZ_CHECK(Store().ReadStored(added.number, back));
      FUZZ_CHECK(back.Encode() == PatronRecord::Decode(record.Encode()).Encode());
    }
    FUZZ_CHECK(Store().Count() == Count());
  }

  void Rewrite() {
    SettleCount();
    if (expected.records.empty()) return;
    const auto n = in.ConsumeIntegralInRange<std::int16_t>(1, Count());
    const PatronRecord record = fuzz::MakeRecord(in, fuzz::PatronName(in));
    FUZZ_CHECK(Store().Write(n, record));
    expected.records[static_cast<std::size_t>(n - 1)] = record.Encode();
    PatronRecord back;
    FUZZ_CHECK(Store().Read(n, back));
    FUZZ_CHECK(back.Encode() == PatronRecord::Decode(record.Encode()).Encode());
    // Past the last whole record there is nothing stored.
    FUZZ_CHECK(!Store().ReadStored(static_cast<std::int16_t>(Count() + 1), back));
  }

  // What a copy without the marked records (and without record `target`)
  // keeps, and where `own` lands in it.
  std::vector<RecordBytes> Kept(long target, const std::optional<PatronRecord>& own, std::int16_t& ownAt,
                                std::vector<std::uint8_t>& dropped) const {
    std::vector<RecordBytes> kept;
    ownAt = 0;
    for (std::size_t i = 0; i < expected.records.size(); ++i) {
      const RecordBytes& r = expected.records[i];
      if (static_cast<long>(i) + 1 == target) {
        const auto original = PatronRecord::Decode(r).Encode();
        dropped.insert(dropped.end(), original.begin(), original.end());
        continue;
      }
      if (fuzz::MarkedForRemoval(r)) {
        dropped.insert(dropped.end(), r.begin(), r.end());
        continue;
      }
      kept.push_back(r);
      const PatronRecord decoded = PatronRecord::Decode(r);
      if (own && ownAt == 0 && decoded.name == own->name && decoded.lastVisit == own->lastVisit)
        ownAt = static_cast<std::int16_t>(kept.size());
    }
    return kept;
  }

  void Kill() {
    SettleCount();
    std::int16_t n = 1;
    std::string name;
    if (!expected.records.empty() && in.ConsumeBool()) {
      n = in.ConsumeIntegralInRange<std::int16_t>(1, Count());
      name = fuzz::NameAsRead(expected.records[static_cast<std::size_t>(n - 1)]);
      // A number from an older view of the file: another record may stand there now.
      if (in.ConsumeBool()) n = in.ConsumeIntegralInRange<std::int16_t>(1, static_cast<std::int16_t>(Count() + 1));
    } else {
      n = in.ConsumeIntegralInRange<std::int16_t>(1, static_cast<std::int16_t>(Count() + 1));
      name = NameToFind();
    }
    std::optional<PatronRecord> own;
    if (!expected.records.empty() && in.ConsumeBool())
      own = PatronRecord::Decode(expected.records[in.ConsumeIntegralInRange<std::size_t>(0, Count() - 1)]);

    long target = 0;
    if (n <= Count() && PatronRecord::Decode(expected.records[static_cast<std::size_t>(n - 1)]).name == name)
      target = n;
    else
      target = FirstNamed(name, 1, Count());
    std::int16_t ownAt = -1;
    Removal removal;
    LocatedWrite result;
    {
      PatronLock lock(Store());
      FUZZ_CHECK(lock.Held());
      result = Store().RemovePatron(lock, n, name, own ? &*own : nullptr, ownAt, &removal);
    }
    if (target == 0) {
      FUZZ_CHECK(result == LocatedWrite::kGone);
      FUZZ_CHECK(ownAt == 0);
      return;
    }
    FUZZ_CHECK(result == LocatedWrite::kDone);
    std::vector<std::uint8_t> dropped;
    std::int16_t expectedOwnAt = 0;
    std::vector<RecordBytes> kept = Kept(target, own, expectedOwnAt, dropped);
    FUZZ_CHECK(ownAt == expectedOwnAt);
    ++expected.sideFiles;
    const std::string side = std::string(kRemovedSideFileBase) + "." + std::to_string(expected.sideFiles);
    FUZZ_CHECK(removal.keptIn == side);
    FUZZ_CHECK(removal.alsoMarked == dropped.size() / PatronRecord::kSize - 1);
    FUZZ_CHECK(scratch.Read(side) == dropped);
    expected.records = kept;
    // A partial record at the end is kept behind the others, as it was.
    FUZZ_CHECK(Store().IsOpen());
  }

  void RemoveMarked() {
    SettleCount();
    std::vector<std::uint8_t> dropped;
    std::int16_t ownAt = 0;
    std::vector<RecordBytes> kept = Kept(0, std::nullopt, ownAt, dropped);
    long result = 0;
    {
      PatronLock lock(Store());
      FUZZ_CHECK(lock.Held());
      result = Store().RemoveMarkedRecords(lock);
    }
    FUZZ_CHECK(result == static_cast<long>(kept.size()));
    expected.records = kept;
    FUZZ_CHECK(!Store().IsOpen());
    Store().Open(true);
  }
};

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  FuzzedDataProvider in(data, size);
  const auto& scratch = fuzz::ScratchDirectory::Get();
  scratch.Empty();

  // The starting files.
  Expected start;
  const int records = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < records; ++i) {
    if (in.ConsumeBool()) {
      start.records.push_back(fuzz::MakeRecord(in, fuzz::PatronName(in)).Encode());
    } else {
      std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(PatronRecord::kSize);
      raw.resize(PatronRecord::kSize, ' ');
      start.records.push_back(fuzz::WholeRecords(raw).front());
    }
  }
  start.tail = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, PatronRecord::kSize - 1));
  scratch.Write(kPatronFileName, fuzz::Joined(start.records, start.tail));
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: break;  // no count file
    case 1: scratch.Write(kCountFileName, fuzz::CountBytes(start.records.size())); break;
    case 2: scratch.Write(kCountFileName, in.ConsumeBytes<std::uint8_t>(2)); break;
    default: scratch.Write(kCountFileName, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 5))); break;
  }

  Run run{scratch, fuzz::ScratchBank(scratch.Path()), start, in};
  run.Store().Open(true);
  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: run.SettleCount(); break;
      case 1: run.Lookup(); break;
      case 2: run.Add(); break;
      case 3: run.Rewrite(); break;
      case 4: run.Kill(); break;
      default: run.RemoveMarked(); break;
    }
    run.CheckFiles();
  }
  run.Store().Close();
  return 0;
}
