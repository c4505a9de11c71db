/*
 * Plants faults in a bank directory and holds the check and the repair to the same table. A case's
 * plant function writes the files, CheckBankFiles reports what it finds, and RepairBankFiles works
 * from that report while a PatronLock is held. Snapshots from before and after show whether a file
 * changed. The fixture adds FaultyFiles, through which an open can be made to fail, for combined
 * faults, side files and banks longer than their record numbers reach.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "data/bank_files_check.h"
#include "data/bank_files_repair.h"
#include "platform/clock.h"
#include "testkit/bank_directory.h"
#include "testkit/machine/fakes.h"

namespace horavel {
namespace {

using Plant = std::function<void(BankDirectory&)>;

// Three sound accounts, then the one fault of the case planted over them.
void Ordinary(BankDirectory& d) {
  d.WriteBank({BankDirectory::Record("Ann Smith", 10), BankDirectory::Record("Bob Jones", 20),
               BankDirectory::Record("Cy Young", 30)});
}

// One row of the table. record and firstRecord are what the finding must carry, 0 where no record
// or no earlier record is involved.
struct FaultCase {
  const char* label;
  Plant plant;
  BankFault fault;
  long record;
  long firstRecord;
};

// The ordinary bank has an expected count of 3, so counts of 2 and -1 are too small and 5 is too
// large. An empty horavel.hdr is too small, not unreadable: its length is 0, the count stays 0,
// and 0 is below 3. A length of 1 is what CheckCount calls unreadable. The eight bytes of "Dan
// Half" leave three whole records, so the count still fits and the remainder is the one finding.
const FaultCase kFaultCases[] = {
    {"count too small", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", BankDirectory::Count(2)); },
     BankFault::kCountTooSmall, 0, 0},
    {"negative count", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", BankDirectory::Count(-1)); },
     BankFault::kCountTooSmall, 0, 0},
    {"count too large", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", BankDirectory::Count(5)); },
     BankFault::kCountTooLarge, 0, 0},
    {"empty count file", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", ""); },
     BankFault::kCountTooSmall, 0, 0},
    {"one-byte count file", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", "\x03"); },
     BankFault::kCountUnreadable, 0, 0},
    {"count file is a directory",
     [](BankDirectory& d) {
       Ordinary(d);
       // The directory takes over the name of the count file, so the name must be free first.
       // Using it as a file fails with something other than not found, which sets countFailure
       // instead of passing for a missing count.
       std::filesystem::remove(d.dir / "horavel.hdr");
       std::filesystem::create_directory(d.dir / "horavel.hdr");
     },
     BankFault::kCountUnreadable, 0, 0},
    {"count file missing", [](BankDirectory& d) { Ordinary(d); std::filesystem::remove(d.dir / "horavel.hdr"); },
     BankFault::kCountMissing, 0, 0},
    {"partial record",
     [](BankDirectory& d) { Ordinary(d); d.Write("horavel.usr", d.Read("horavel.usr") + "Dan Half"); },
     BankFault::kPartialRecord, 0, 0},
    {"leftover deletion mark",
     [](BankDirectory& d) {
       d.WriteBank({BankDirectory::Record("Ann Smith"), BankDirectory::Record("DELETEME", 5),
                    BankDirectory::Record("Cy Young")});
     },
     BankFault::kMarkedForRemoval, 2, 0},
    {"mark inside a name",
     [](BankDirectory& d) { d.WriteBank({BankDirectory::Record("Bob DELETEME Jones"), BankDirectory::Record("Cy")}); },
     BankFault::kMarkedForRemoval, 1, 0},
    {"leftover copy", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.$$$", BankDirectory::Record("Ann")); },
     BankFault::kLeftoverCopy, 0, 0},
    {"empty leftover copy", [](BankDirectory& d) { Ordinary(d); d.Write("horavel.$$$", ""); },
     BankFault::kLeftoverCopy, 0, 0},
    {"two records with one name",
     [](BankDirectory& d) {
       // The names alone decide, so the differing second arguments do not keep these apart. Number
       // 1 goes into the map first and stays; number 3 then finds the name taken and is reported
       // with firstRecord 1.
       d.WriteBank({BankDirectory::Record("Ann Smith", 1), BankDirectory::Record("Bob Jones"),
                    BankDirectory::Record("Ann Smith", 2)});
     },
     BankFault::kSameName, 3, 1},
    {"control bytes in a name",
     [](BankDirectory& d) { d.WriteBank({BankDirectory::Record("Ann"), BankDirectory::Record("Bob\x1b[2J")}); },
     BankFault::kControlBytes, 2, 0},
    {"DEL in a name",
     [](BankDirectory& d) { d.WriteBank({BankDirectory::Record("Ann\x7f")}); }, BankFault::kControlBytes, 1, 0},
};

TEST(BankFilesCheck, EachPlantedFaultIsFoundAloneAndNothingChanges) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.label);
    BankDirectory d;
    PosixFiles files(d.dir.string());
    c.plant(d);
    auto before = d.Snapshot();
    BankFilesCheck check = CheckBankFiles(files);
    ASSERT_EQ(check.failure, 0);
    ASSERT_EQ(check.findings.size(), 1u) << "one fault planted";
    const BankFinding& f = check.findings[0];
    EXPECT_EQ(f.fault, c.fault);
    EXPECT_EQ(f.record, c.record);
    EXPECT_EQ(f.firstRecord, c.firstRecord);
    if (f.record > 0) {
      EXPECT_EQ(f.name, check.records[static_cast<std::size_t>(f.record - 1)].name);
    }
    EXPECT_EQ(d.Snapshot(), before);
  }
}

// The repair under the lock: a fixable fault is gone afterwards; one that
// is the President's leaves every file as it was.
TEST(BankFilesRepair, EachPlantedFaultIsSetRightOrLeftAlone) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.label);
    BankDirectory d;
    PosixFiles files(d.dir.string());
    c.plant(d);
    auto before = d.Snapshot();
    ErrorTrap trap;
    SystemClock clock;
    ActivityLog log(files, clock, trap);
    PatronStore patrons(files, trap, log);
    PatronLock lock(patrons);
    ASSERT_TRUE(lock.Held());
    // The check runs inside the call, with the lock already held, so no other holder of the lock
    // can change the files between the finding and its repair.
    std::vector<RepairOutcome> outcomes = RepairBankFiles(patrons, lock, files, CheckBankFiles(files));
    ASSERT_EQ(outcomes.size(), 1u);
    BankFilesCheck after = CheckBankFiles(files);
    // Asked before Repairable, which says true for kCountUnreadable and would send this case to
    // the branch that expects success.
    if (std::filesystem::is_directory(d.dir / "horavel.hdr")) {
      // Nothing writes a count over a directory: the repair says so.
      EXPECT_FALSE(outcomes[0].repaired);
      EXPECT_NE(outcomes[0].failure, 0);
      EXPECT_FALSE(after.Sound());
    } else if (!Repairable(c.fault)) {
      EXPECT_FALSE(outcomes[0].repaired);
      auto now = d.Snapshot();
      // Holding the lock leaves horavel.lck behind, which the snapshot from before the lock does
      // not have.
      now.erase("horavel.lck");
      EXPECT_EQ(now, before);
    } else {
      EXPECT_TRUE(outcomes[0].repaired);
      EXPECT_TRUE(after.Sound()) << after.findings.size() << " faults after the repair";
      EXPECT_EQ(trap.ErrorCount(), 0);
    }
  }
}

struct SoundCase {
  const char* label;
  Plant plant;
};

// Files that look odd but break no rule. With no whole records, a missing count and a count of 0
// both fit. Of a four-byte horavel.hdr the first two bytes are read and give 3. Names are compared
// byte for byte, so a change of case or one more dot makes another name. The bytes 0x81 and 0x94
// are 129 and 148, above the control range as long as they are compared unsigned.
const SoundCase kSoundCases[] = {
    {"no files at all", [](BankDirectory&) {}},
    {"empty patron file without count", [](BankDirectory& d) { d.Write("horavel.usr", ""); }},
    {"empty files", [](BankDirectory& d) { d.Write("horavel.usr", ""); d.Write("horavel.hdr", ""); }},
    {"count file longer than its count",
     [](BankDirectory& d) { Ordinary(d); d.Write("horavel.hdr", BankDirectory::Count(3) + "xy"); }},
    {"names apart only in case or a trailing byte",
     [](BankDirectory& d) {
       d.WriteBank({BankDirectory::Record("Ann Smith"), BankDirectory::Record("ANN SMITH"),
                    BankDirectory::Record("Ann Smith.")});
     }},
    {"deleteme in small letters", [](BankDirectory& d) { d.WriteBank({BankDirectory::Record("Bob deleteme")}); }},
    {"code page 437 letters", [](BankDirectory& d) { d.WriteBank({BankDirectory::Record("J\x81rgen M\x94ller")}); }},
    {"frozen and unfrozen accounts",
     [](BankDirectory& d) {
       d.WriteBank({BankDirectory::Record("Ann", 0, "NEVERNEVER"), BankDirectory::Record("Bob", 0, "UNFROZEN")});
     }},
};

TEST(BankFilesCheck, SoundFilesGiveNoFindingAndNothingIsCreated) {
  for (const SoundCase& c : kSoundCases) {
    SCOPED_TRACE(c.label);
    BankDirectory d;
    PosixFiles files(d.dir.string());
    c.plant(d);
    auto before = d.Snapshot();
    BankFilesCheck check = CheckBankFiles(files);
    EXPECT_TRUE(check.Sound()) << check.findings.size() << " faults";
    EXPECT_EQ(d.Snapshot(), before);
  }
}

// A bank on one directory, with failures on request. Members are built in the order they stand:
// files wraps real, log takes files, clock and trap, and patrons takes log. Moving one above what
// it uses would hand it an object not yet built.
class BankFilesRepairAll : public testing::Test {
 protected:
  std::vector<RepairOutcome> RepairAll() {
    // Released on return, which lets a test call RepairAll twice.
    PatronLock lock(patrons);
    EXPECT_TRUE(lock.Held());
    return RepairBankFiles(patrons, lock, files, CheckBankFiles(files));
  }

  BankDirectory d;
  PosixFiles real{d.dir.string()};
  FaultyFiles files{real};
  ErrorTrap trap;
  SystemClock clock;
  ActivityLog log{files, clock, trap};
  PatronStore patrons{files, trap, log};
};

TEST_F(BankFilesRepairAll, EveryFixableFaultAtOnceKeepsTheBytesItTakesOut) {
  const std::string ann = BankDirectory::Record("Ann Smith", 10), mark = BankDirectory::Record("DELETEME", 7),
                    bob = BankDirectory::Record("Bob DELETEME", 8), cy = BankDirectory::Record("Cy Young", 30);
  // Four whole records and 13 bytes more. The count of 9 is above 4, records 2 and 3 hold the
  // mark, and horavel.$$$ exists: with the partial record that makes five findings.
  d.Write("horavel.usr", ann + mark + bob + cy + "half a record");
  d.Write("horavel.hdr", BankDirectory::Count(9));
  d.Write("horavel.$$$", ann);

  std::vector<RepairOutcome> outcomes = RepairAll();
  ASSERT_EQ(outcomes.size(), 5u) << "count, partial record, two marks, copy";
  std::string partialFile, removedFile;
  for (const RepairOutcome& o : outcomes) {
    EXPECT_TRUE(o.repaired) << static_cast<int>(o.finding.fault);
    if (o.finding.fault == BankFault::kPartialRecord) partialFile = o.keptIn;
    if (o.finding.fault == BankFault::kMarkedForRemoval) removedFile = o.keptIn;
  }
  EXPECT_EQ(d.Read("horavel.usr"), ann + cy) << "the kept records in their order";
  EXPECT_EQ(d.Read("horavel.hdr"), BankDirectory::Count(2));
  EXPECT_FALSE(d.Exists("horavel.$$$"));
  EXPECT_EQ(partialFile, "horavel.usr.partial.1");
  EXPECT_EQ(d.Read(partialFile), "half a record");
  EXPECT_EQ(removedFile, "horavel.usr.removed.1");
  EXPECT_EQ(d.Read(removedFile), mark + bob);
  EXPECT_TRUE(CheckBankFiles(files).Sound());
  EXPECT_EQ(trap.ErrorCount(), 0);
}

// A host that writes C strings leaves an older, longer name behind the NUL
// that ends the new one. "Ann" is Ann's account, whatever lies behind her
// NUL: the mark there must neither be reported nor make the removal of a
// real mark take her account with it, unkept.
TEST_F(BankFilesRepairAll, AMarkBehindANameEndingNulIsNoMark) {
  // The length 12 is 3 letters, the NUL and 8 more; without it the string would end at the NUL and
  // the mark would never reach the file.
  const std::string ann = BankDirectory::Record(std::string("Ann\0DELETEME", 12), 10),
                    mark = BankDirectory::Record("DELETEME", 7), cy = BankDirectory::Record("Cy Young", 30);
  d.WriteBank({ann, mark, cy});
  BankFilesCheck check = CheckBankFiles(files);
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].fault, BankFault::kMarkedForRemoval);
  EXPECT_EQ(check.findings[0].record, 2);

  std::vector<RepairOutcome> outcomes = RepairAll();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].repaired);
  EXPECT_EQ(d.Read("horavel.usr"), ann + cy);
  EXPECT_EQ(d.Read("horavel.hdr"), BankDirectory::Count(2));
  EXPECT_EQ(d.Read("horavel.usr.removed.1"), mark);
  EXPECT_TRUE(CheckBankFiles(files).Sound());
  EXPECT_EQ(trap.ErrorCount(), 0);
}

TEST_F(BankFilesRepairAll, ASecondCutGoesToAFileOfItsOwn) {
  const std::string ann = BankDirectory::Record("Ann Smith");
  d.WriteBank({ann});
  d.Write("horavel.usr", ann + "first");
  RepairAll();
  // Write replaces the file: the same sound record with a new tail. The side file of the first
  // repair is still there, so number 1 is taken.
  d.Write("horavel.usr", ann + "second");
  std::vector<RepairOutcome> outcomes = RepairAll();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].keptIn, "horavel.usr.partial.2");
  EXPECT_EQ(d.Read("horavel.usr.partial.1"), "first");
  EXPECT_EQ(d.Read("horavel.usr.partial.2"), "second");
  EXPECT_EQ(d.Read("horavel.usr"), ann);
}

// A link planted at a side file's name is passed over, whether it points at
// a file or at nowhere: the repair never writes through it.
TEST_F(BankFilesRepairAll, ALinkAtASideFileNameIsPassedOver) {
  const std::string ann = BankDirectory::Record("Ann Smith");
  d.WriteBank({ann});
  d.Write("horavel.usr", ann + "cut");
  d.Write("victim", "not yours");
  std::filesystem::create_symlink(d.dir / "victim", d.dir / "horavel.usr.partial.1");
  // The target does not exist, so a look that follows links would take the name for free, and
  // writing there would create the target.
  std::filesystem::create_symlink(d.dir / "nowhere", d.dir / "horavel.usr.partial.2");
  std::vector<RepairOutcome> outcomes = RepairAll();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].keptIn, "horavel.usr.partial.3");
  EXPECT_EQ(d.Read("horavel.usr.partial.3"), "cut");
  EXPECT_EQ(d.Read("victim"), "not yours");
  EXPECT_FALSE(d.Exists("nowhere"));
}

// More whole records than a record number reaches: the repair's copy is the
// kill's, so the marked record goes, and the records past number 32,767
// (one of them marked too, out of every number's reach) follow the others
// byte for byte; so does a partial record whose cut-off did not work.
TEST_F(BankFilesRepairAll, WhatLiesPastTheLastRecordNumberFollowsTheRepairedRecords) {
  const std::string ann = BankDirectory::Record("Ann Smith"), mark = BankDirectory::Record("DELETEME", 5);
  const std::string past = BankDirectory::Record("Past One", 11) + BankDirectory::Record("DELETEME Past", 12);
  std::string reached = ann + mark;
  reached.reserve(static_cast<std::size_t>(kMostPatrons) * PatronRecord::kSize);
  // Fills up to exactly 32,767 records. Two are there already, so the first name is "Filler 2";
  // the running number keeps the names apart, which avoids kSameName findings.
  while (reached.size() < static_cast<std::size_t>(kMostPatrons) * PatronRecord::kSize)
    reached += BankDirectory::Record("Filler " + std::to_string(reached.size() / PatronRecord::kSize));
  for (bool cutFails : {false, true}) {
    SCOPED_TRACE(cutFails ? "the partial record's side file cannot be made" : "no partial record");
    const std::string partial = cutFails ? "partial" : "";
    d.Write("horavel.usr", reached + past + partial);
    d.Write("horavel.hdr", BankDirectory::Count(kMostPatrons));
    files.ClearFailures();
    files.FailOpen("horavel.usr.partial.1", failure::kDiskFull);
    std::vector<RepairOutcome> outcomes = RepairAll();
    bool markSeen = false;
    for (const RepairOutcome& o : outcomes) {
      // Other findings come too: kPastLastNumber, which is not repairable, and in the second pass
      // the partial record whose side file was refused.
      if (o.finding.fault != BankFault::kMarkedForRemoval) continue;
      markSeen = true;
      EXPECT_TRUE(o.repaired);
      EXPECT_EQ(d.Read(o.keptIn), mark);
    }
    EXPECT_TRUE(markSeen);
    const std::string after = d.Read("horavel.usr");
    // One record shorter, though two hold the mark: the second lies past number 32,767 and stays.
    ASSERT_EQ(after.size(), reached.size() + past.size() + partial.size() - PatronRecord::kSize);
    EXPECT_TRUE(after.starts_with(ann + BankDirectory::Record("Filler 2")));
    EXPECT_EQ(after.substr(reached.size() - PatronRecord::kSize), past + partial) << "past the last number";
    // 32,769 whole records less one are 32,768, still more than the numbers reach, so the count
    // stays at its limit.
    EXPECT_EQ(d.Read("horavel.hdr"), BankDirectory::Count(kMostPatrons));
    EXPECT_EQ(trap.ErrorCount(), 0);
    std::filesystem::remove(d.dir / "horavel.usr.removed.1");
  }
}

TEST(BankFilesCheck, AnUnreadablePatronFileIsNoCheckAtAll) {
  BankDirectory d;
  // A missing horavel.usr passes for an empty bank with failure 0; a directory at its name is
  // there but cannot be read as a file, and that must set failure.
  std::filesystem::create_directory(d.dir / "horavel.usr");
  PosixFiles files(d.dir.string());
  EXPECT_NE(CheckBankFiles(files).failure, 0);
}

}  // namespace
}  // namespace horavel
