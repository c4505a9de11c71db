/*
 * Drives the patron file through a test harness whose file layer counts writes and fails chosen
 * operations, then checks the raw bytes, the log texts and the in-memory state. Tests that need
 * another node imitate one by rewriting or replacing horavel.usr between two calls on the object
 * under test; the last test forks real processes instead. A test usually seeds the file, opens it,
 * and looks a name up before it saves, because the lookup sets both the own record number and the
 * base that later saves are measured against.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/patron_file.h"
#include "testkit/node.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

// Pins the disk layout byte by byte, so that a moved field or a swapped byte order shows here
// before it reaches existing files.
TEST(PatronFile, RecordsAreWrittenWholeAtTheirOffset) {
  OpenVisit v(0);
  v.visit.patrons.Open(true);
  PatronRecord& r = v.visit.patrons.current;
  r.SetName("Ann Smith");
  // Negative and multi-byte values are chosen so that order and sign show: -2 must come out as fe
  // ff ff ff, and 0x0102 as 02 01.
  r.timeBalance = -2;
  r.SetLastVisit("03-05-2026");
  r.depositedToday = 0x0102;
  r.byteBalance = 0x01020304;
  r.reservedDaily3 = -1;
  v.visit.patrons.WritePatron(2);
  v.visit.patrons.Close();
  std::string usr = v.h.ReadFile("horavel.usr");
  ASSERT_EQ(usr.size(), 132u) << "record 2 lengthens the file to two records";
  std::string rec = usr.substr(66);
  EXPECT_EQ(rec.substr(0, 36), "Ann Smith" + std::string(27, ' '));
  EXPECT_EQ(rec.substr(36, 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(rec.substr(40, 10), "03-05-2026");
  EXPECT_EQ(rec.substr(50, 2), std::string("\x02\x01", 2));
  EXPECT_EQ(rec.substr(58, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(rec.substr(64, 2), std::string("\xff\xff", 2));
  // A record sent in several writes could be seen half changed by another node, so the whole
  // record has to go out in a single one.
  EXPECT_EQ(v.h.files.WritesTo("horavel.usr"), 1);
}

// Ownership follows the record number last read: with 2 as the visitor's number, reading 2 sets
// the flag and reading 1 clears it.
TEST(PatronFile, ReadsSetOwnershipAndPastTheEndGiveZeros) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 1, "x"), VisitHarness::Patron("Bob", 2, "y")});
  v.visit.patrons.Open(false);
  v.visit.patrons.patronRecordNumber = 2;
  v.visit.patrons.ReadPatron(2);
  EXPECT_TRUE(v.visit.patrons.ownRecordLoaded);
  EXPECT_EQ(v.visit.patrons.current.timeBalance, 2);
  v.visit.patrons.ReadPatron(1);
  EXPECT_FALSE(v.visit.patrons.ownRecordLoaded);
  // The file holds two records, so record 9 lies wholly past its end; that counts as a successful
  // read, and the empty log below confirms it.
  v.visit.patrons.ReadPatron(9);
  // Zero bytes, and a name of NUL bytes is all padding.
  EXPECT_EQ(v.visit.patrons.current.name, std::string(36, ' '));
  EXPECT_EQ(v.visit.patrons.current.timeBalance, 0);
  EXPECT_TRUE(v.h.LogTexts().empty());
}

// The numbers 0 and -3 are refused before any offset is computed from them, while record 1 is a
// valid number refused because the file was opened for reading. The log must show the three
// failures in call order.
TEST(PatronFile, BadRecordNumbersAndReadOnlyWritesGoToTheTrap) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 1, "x")});
  v.visit.patrons.Open(false);
  v.visit.patrons.ReadPatron(0);
  v.visit.patrons.WritePatron(-3);
  v.visit.patrons.WritePatron(1);
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{"Error # 63 - Check docs for details.",
                                                      "Error # 63 - Check docs for details.",
                                                      "Error # 54 - Check docs for details."}));
  EXPECT_EQ(v.h.ReadPatrons().at(0).TrimmedName(), "Ann");
}

// Only the first two bytes of the count file are the count. Writing 0x0201 over 05 00 XYZ must
// give 01 02 XYZ, with the tail untouched.
TEST(PatronFile, CountFileKeepsItsOtherBytes) {
  OpenVisit v(0);
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 0) << "a missing count file reads as 0";
  v.h.WriteFile("horavel.hdr", std::string("\x05\x00XYZ", 5));
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 5);
  v.visit.patrons.WritePatronCount(0x0201);
  EXPECT_EQ(v.h.ReadFile("horavel.hdr"), std::string("\x01\x02XYZ", 5));
  v.h.WriteFile("horavel.hdr", "\x07");
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 0) << "a one-byte file holds no count";
}

// Every kind of file operation reaches the trap with the failure it met.
TEST(PatronFile, EachFailedOperationGivesTheTrapItsNumber) {
  struct Case {
    FileOp op;
    const char* file;
    int number;
  } cases[] = {{FileOp::kOpen, "horavel.usr", 70}, {FileOp::kRead, "horavel.usr", 57},
               {FileOp::kLength, "horavel.usr", 72}, {FileOp::kWrite, "horavel.hdr", 61},
               {FileOp::kLock, "horavel.lck", 70},   {FileOp::kClose, "horavel.hdr", 57}};
  for (const auto& c : cases) {
    OpenVisit v(0);
    // Records but no count: reading the count takes the lock, measures the
    // patron file, writes the repaired count; the lookup then reads.
    v.h.WritePatrons({VisitHarness::Patron("Ann", 1, "x"), VisitHarness::Patron("Bob", 2, "y")}, 0);
    // The failure is armed after the records are written, so that it hits the patron file's own
    // calls and not the setup.
    v.h.files.Fail(c.op, c.file, c.number, 1);
    PatronFile& patrons = v.visit.patrons;
    // Results are ignored here: depending on the case a different call fails, and the test only
    // asks that the right number reached the log.
    patrons.ReadCheckedPatronCount();
    patrons.Open(false);
    patrons.FindByName(PatronRecord::Padded("Bob", 36), 2);
    auto logs = v.h.LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Error # " + std::to_string(c.number) + " - Check docs for details."),
              logs.end())
        << static_cast<int>(c.op) << " on " << c.file;
  }
}

TEST(PatronFile, TheLookupReadsInBlocksAndFindsTheFirstOfTwins) {
  OpenVisit v(0);
  std::vector<PatronRecord> records;
  // These 2500 distinct names put the twins at records 2501 and 2502. Their balances, 7 and 8,
  // tell which of the two was taken.
  for (int i = 1; i <= 2500; ++i) records.push_back(VisitHarness::Patron("Patron " + std::to_string(i), i, "x"));
  records.push_back(VisitHarness::Patron("Last", 7, "x"));
  records.push_back(VisitHarness::Patron("Last", 8, "x"));
  v.h.WritePatrons(records);
  PatronFile& patrons = v.visit.patrons;
  patrons.Open(false);
  ASSERT_EQ(patrons.FindByName(PatronRecord::Padded("Last", 36), 2502), LookupResult::kFound);
  EXPECT_EQ(patrons.patronRecordNumber, 2501);
  EXPECT_EQ(patrons.current.timeBalance, 7);
  EXPECT_TRUE(patrons.ownRecordLoaded);
  EXPECT_EQ(patrons.FindByName(PatronRecord::Padded("Nobody", 36), 2502), LookupResult::kMissing);
  // A count beyond the file: the records past its end are all zero bytes.
  patrons.patronRecordNumber = 0;
  // An all-NUL name reads as all blanks, and so does a record of zeros past the end. With 2502
  // records stored, the first such record is 2503. The own number was cleared beforehand, so the
  // result can only come from this lookup.
  EXPECT_EQ(patrons.FindByName(std::string(36, '\0'), 2600), LookupResult::kFound);
  EXPECT_EQ(patrons.patronRecordNumber, 2503);
}

// The own record saved while another node changed it: this visit's changes
// are added to the disk's balances, and the disk's freeze and unfreeze stay.
TEST(PatronFile, SavingTheOwnRecordKeepsWhatOtherNodesChanged) {
  // Each case starts from a base balance of 100. The saved balance is the disk's plus this visit's
  // change: for the transfer 120 + (130 - 100) = 150, for the edit 7 + (90 - 100) = -3. Near the
  // top, 2147483600 + 100 would overflow 32 bits and is held at 2147483647.
  struct Case {
    const char* what;
    int diskBalance, diskBytes;
    const char* diskDate;
    int nowBalance;
    const char* nowDate;
    int savedBalance, savedBytes;
    const char* savedDate;
  } cases[] = {
      {"nothing meanwhile", 100, 0, "03-04-2026", 130, "03-05-2026", 130, 0, "03-05-2026"},
      {"a transfer to him", 120, 0, "03-04-2026", 130, "03-05-2026", 150, 0, "03-05-2026"},
      {"a balance edit", 7, 500, "03-04-2026", 90, "03-05-2026", -3, 500, "03-05-2026"},
      {"a freeze", 100, 0, kFrozenMark, 100, "03-05-2026", 100, 0, kFrozenMark},
      {"an unfreeze", 100, 0, kUnfrozenMark, 100, "03-04-2026", 100, 0, kUnfrozenMark},
      {"a balance near the top", 2147483600, 0, "03-04-2026", 200, "03-04-2026", 2147483647, 0, "03-04-2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenVisit v(0);
    // Bob stands first so that Ann is record 2 and a save at the wrong offset would be noticed.
    v.h.WritePatrons({VisitHarness::Patron("Bob", 5, "x"), VisitHarness::Patron("Ann", 100, "03-04-2026")});
    PatronFile& patrons = v.visit.patrons;
    patrons.Open(true);
    // The lookup must come before the other node's write below: it takes the base from disk, and a
    // base read afterwards would already contain the change that the merge is meant to find.
    ASSERT_EQ(patrons.FindByName(PatronRecord::Padded("Ann", 36), 2), LookupResult::kFound);
    patrons.ownMovesMinutesLeft = 60;
    PatronRecord disk = VisitHarness::Patron("Ann", c.diskBalance, c.diskDate);
    disk.byteBalance = c.diskBytes;
    v.h.WritePatrons({VisitHarness::Patron("Bob", 5, "x"), disk});
    patrons.current.timeBalance = c.nowBalance;
    patrons.current.SetLastVisit(c.nowDate);
    patrons.current.depositedToday = 30;

    ASSERT_TRUE(patrons.SaveOwnRecord(60));
    PatronRecord saved = v.h.ReadPatrons().at(1);
    EXPECT_EQ(saved.timeBalance, c.savedBalance);
    EXPECT_EQ(saved.byteBalance, c.savedBytes);
    EXPECT_EQ(saved.lastVisit, PatronRecord::Padded(c.savedDate, PatronRecord::kDateWidth));
    EXPECT_EQ(saved.depositedToday, 30) << "the visit's own counters";
    EXPECT_EQ(patrons.current.Encode(), saved.Encode()) << "the working copy is what was written";
    // The minutes passed to the save equal the 60 set beforehand, so no time went between account
    // and session and the flag stays down.
    EXPECT_FALSE(patrons.ownMovesOnDisk) << "the caller's minutes have not moved";
    // Saved again unchanged, nothing is counted twice.
    ASSERT_TRUE(patrons.SaveOwnRecord(60));
    // The first save made the written record the new base, so the second adds a change of zero. A
    // base left at 100 would add the visit's change again.
    EXPECT_EQ(v.h.ReadPatrons().at(1).Encode(), saved.Encode());
  }
}

// Moves 30 minutes into the account and back again. The balance ends where it began, yet the flag
// stays set, because a save with moved minutes has already reached the disk.
TEST(PatronFile, ASaveWithTheCallersMinutesMovedIsRemembered) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 100, "03-05-2026")});
  PatronFile& patrons = v.visit.patrons;
  patrons.Open(true);
  ASSERT_EQ(patrons.FindByName(PatronRecord::Padded("Ann", 36), 1), LookupResult::kFound);
  patrons.ownMovesMinutesLeft = 60;
  patrons.current.timeBalance = 130;
  ASSERT_TRUE(patrons.SaveOwnRecord(30));
  EXPECT_TRUE(patrons.ownMovesOnDisk);
  EXPECT_EQ(patrons.ownMovesMinutesLeft, 30);
  patrons.current.timeBalance = 100;
  ASSERT_TRUE(patrons.SaveOwnRecord(60));
  EXPECT_TRUE(patrons.ownMovesOnDisk) << "once on disk, the host must be told in any case";
  EXPECT_EQ(patrons.ownMovesMinutesLeft, 60);

  // A save that cannot take the lock writes nothing and keeps the change.
  patrons.lockWaitMs = 0;
  // With no waiting time the failed lock ends the save at once. The working copy keeps 150 against
  // a base of 100, so the next save, which gets the lock, still adds the full 50.
  v.h.files.Fail(FileOp::kLock, "horavel.lck", 70, 1);
  patrons.current.timeBalance = 150;
  EXPECT_FALSE(patrons.SaveOwnRecord(10));
  EXPECT_EQ(v.h.ReadPatrons().at(0).timeBalance, 100);
  // The minutes stay at those of the last successful save, since they must match the record on
  // disk and not the attempted one.
  EXPECT_EQ(patrons.ownMovesMinutesLeft, 60);
  ASSERT_TRUE(patrons.SaveOwnRecord(10));
  EXPECT_EQ(v.h.ReadPatrons().at(0).timeBalance, 150);
}

// A kill on another node moves records down or takes them away; a record
// seen earlier is found again by its name before anything is written.
TEST(PatronFile, RecordsSeenEarlierAreFoundAgainByName) {
  OpenVisit v(0);
  auto ann = VisitHarness::Patron("Ann", 1, "x"), bob = VisitHarness::Patron("Bob", 2, "x"),
       cy = VisitHarness::Patron("Cy", 3, "x");
  v.h.WritePatrons({ann, bob, cy});
  PatronFile& patrons = v.visit.patrons;
  patrons.Open(true);
  ASSERT_EQ(patrons.FindByName(cy.name, 3), LookupResult::kFound);
  ASSERT_EQ(patrons.patronRecordNumber, 3);

  // Another node replaces the file without Ann, as its kill does.
  v.h.WriteFile("other.usr", v.h.ReadFile("horavel.usr").substr(66));
  // The rename puts a different file under the name, so a handle opened earlier still refers to
  // the old one; the lookups below must see the new file. Dropping the first 66 bytes leaves Bob
  // as record 1 and Cy as record 2.
  std::filesystem::rename(v.h.dir / "other.usr", v.h.dir / "horavel.usr");
  v.h.WriteFile("horavel.hdr", std::string("\x02\x00", 2));
  {
    PatronLock lock(patrons);
    // The number is only a hint and the name decides: Bob was 2 and is found at 1, and a name
    // found nowhere gives 0.
    EXPECT_EQ(patrons.Locate(lock, 2, bob.name), 1) << "moved down";
    EXPECT_EQ(patrons.Locate(lock, 1, ann.name), 0) << "gone";
    EXPECT_EQ(patrons.Locate(lock, 1, bob.name), 1) << "still there";
    // Unlike the plain lookups above, this one also corrects the visitor's own number, from 3 to
    // 2.
    EXPECT_EQ(patrons.LocateOwnRecord(lock), LookupResult::kFound);
  }
  EXPECT_EQ(patrons.patronRecordNumber, 2);

  // Read at a number that now holds someone else, the record is not his.
  patrons.patronRecordNumber = 1;
  patrons.ReadPatron(1);
  // The number matches the own record number, but the record there is Bob's. Treating it as the
  // visitor's would let a later save write over Bob.
  EXPECT_FALSE(patrons.ownRecordLoaded);
  // Read back, his own comes from where it stands.
  EXPECT_TRUE(patrons.ReloadOwnRecord());
  EXPECT_EQ(patrons.patronRecordNumber, 2);
  EXPECT_EQ(patrons.current.name, cy.name);
  EXPECT_TRUE(patrons.ownRecordLoaded);

  // A change to a record that is gone writes nothing and says so.
  {
    PatronLock lock(patrons);
    // Ann's old number 1 now belongs to Bob. A change applied by number alone would land in his
    // account, so the name check must stop it before the function runs.
    EXPECT_EQ(patrons.UpdateLocated(lock, 1, ann.name, [](PatronRecord& r) { r.timeBalance = 99; }),
              LocatedWrite::kGone);
    EXPECT_EQ(patrons.UpdateLocated(lock, 2, bob.name, [](PatronRecord& r) { r.timeBalance = 99; }),
              LocatedWrite::kDone);
  }
  auto records = v.h.ReadPatrons();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].timeBalance, 99);
  EXPECT_EQ(records[1].timeBalance, 3);
  // Only the change that found no record is logged; the successful one leaves no line.
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{"Account of Ann is no longer in horavel.usr: nothing written."}));
}

// Several nodes add patrons at the same moment: none may take another's number.
TEST(PatronFile, NodesAddingAtOnceNeverShareARecordNumber) {
  constexpr int kNodes = 8, kEach = 200;
  VisitHarness h;
  StartingLine together;
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    // Separate processes are used so that the nodes compete for the file lock as real ones do.
    // Each child builds its own platform and visit after the fork, sharing no open handles through
    // them.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!together.WaitForGo()) _exit(3);
      Node node(h.dir);
      Visit visit(node.platform);
      visit.log.SetPath("horavel.log");
      visit.patrons.Open(true);
      for (int i = 0; i < kEach; ++i) {
        visit.patrons.current = PatronRecord{};
        visit.patrons.current.SetName("node " + std::to_string(n) + " patron " + std::to_string(i));
        // A seen count of 0 makes every append look through all records for its name. The names
        // are all different, so anything but a plain add is an error.
        if (visit.patrons.AppendPatron(0) != AddResult::kAdded) _exit(5);
      }
      // Leaving through _exit skips the destructors and exit handlers the child inherited, which
      // belong to the parent. The distinct codes tell a missed start, a failed add and a trapped
      // error apart.
      _exit(visit.trap.ErrorCount() == 0 ? 0 : 6);
    }
    nodes.push_back(pid);
  }
  together.StartAll();  // every node starts now
  EXPECT_TRUE(AllExitedWith(nodes, 0));
  auto records = h.ReadPatrons();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kNodes * kEach));
  EXPECT_EQ(h.ReadCount(), kNodes * kEach);
  std::set<std::string> names;
  for (const auto& r : records) names.insert(r.TrimmedName());
  // Two nodes given one number would overwrite each other, leaving fewer than 8 * 200 = 1600
  // distinct names.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kNodes * kEach));
}

}  // namespace
}  // namespace horavel
