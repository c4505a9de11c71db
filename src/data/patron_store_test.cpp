#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/patron_store.h"
#include "testkit/node.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

TEST(PatronStore, RecordsAreWrittenWholeAtTheirOffset) {
  OpenVisit v(0);
  v.visit.patrons.Open(true);
  // The multi-byte values have differing bytes, so a swapped order would show: 0x0102 must be
  // stored as 02 01, and -2 as FE FF FF FF.
  PatronRecord r;
  r.SetName("Ann Smith");
  r.timeBalance = -2;
  r.SetLastVisit("03-05-2026");
  r.depositedToday = 0x0102;
  r.byteBalance = 0x01020304;
  r.reservedDaily3 = -1;
  EXPECT_TRUE(v.visit.patrons.Write(2, r));
  v.visit.patrons.Close();
  std::string usr = v.h.ReadFile("horavel.usr");
  // Record 2 starts at (2 - 1) * 66 = 66 and ends at 132, though record 1 was never written.
  ASSERT_EQ(usr.size(), 132u) << "record 2 lengthens the file to two records";
  std::string rec = usr.substr(66);
  EXPECT_EQ(rec.substr(0, 36), "Ann Smith" + std::string(27, ' '));
  EXPECT_EQ(rec.substr(36, 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(rec.substr(40, 10), "03-05-2026");
  EXPECT_EQ(rec.substr(50, 2), std::string("\x02\x01", 2));
  EXPECT_EQ(rec.substr(58, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(rec.substr(64, 2), std::string("\xff\xff", 2));
  EXPECT_EQ(v.h.files.WritesTo("horavel.usr"), 1);
}

TEST(PatronStore, BadRecordNumbersAndReadOnlyWritesGoToTheTrap) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 1, "x")});
  v.visit.patrons.Open(false);
  PatronRecord r;
  // Numbers below 1 are stopped before the offset is computed: n - 1 would be negative and wrap to
  // a huge unsigned offset. The write to record 1 passes that check and fails at the file itself;
  // the flush after it is then skipped, so it logs one line, not two.
  v.visit.patrons.Read(0, r);
  v.visit.patrons.Write(-3, r);
  v.visit.patrons.Write(1, r);
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{"Error # 63 - Check docs for details.",
                                                      "Error # 63 - Check docs for details.",
                                                      "Error # 54 - Check docs for details."}));
  EXPECT_EQ(v.h.ReadPatrons().at(0).TrimmedName(), "Ann");
}

TEST(PatronStore, CountFileKeepsItsOtherBytes) {
  OpenVisit v(0);
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 0) << "a missing count file reads as 0";
  v.h.WriteFile("horavel.hdr", std::string("\x05\x00XYZ", 5));
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 5);
  // 0x0201 goes out as the bytes 01 02 at offset 0, and the file is not truncated, so XYZ must
  // survive.
  v.visit.patrons.WritePatronCount(0x0201);
  EXPECT_EQ(v.h.ReadFile("horavel.hdr"), std::string("\x01\x02XYZ", 5));
  v.h.WriteFile("horavel.hdr", "\x07");
  EXPECT_EQ(v.visit.patrons.ReadPatronCount(), 0) << "a one-byte file holds no count";
}

// Every kind of file operation reaches the trap with the failure it met.
TEST(PatronStore, EachFailedOperationGivesTheTrapItsNumber) {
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
    v.h.files.Fail(c.op, c.file, c.number, 1);
    PatronStore& patrons = v.visit.patrons;
    patrons.ReadCheckedPatronCount();
    // The count check opens files of its own; the lookup reads through the store's open file, so
    // the planted read failure is met only after this call.
    patrons.Open(false);
    patrons.NumberOfName(PatronRecord::Padded("Bob", 36), 1, 2, nullptr);
    auto logs = v.h.LogTexts();
    // Searched for rather than compared with the whole log, because a repaired count adds a line
    // of its own.
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Error # " + std::to_string(c.number) + " - Check docs for details."),
              logs.end())
        << static_cast<int>(c.op) << " on " << c.file;
  }
}

TEST(PatronStore, TheLookupReadsInBlocksAndFindsTheFirstOfTwins) {
  OpenVisit v(0);
  std::vector<PatronRecord> records;
  for (int i = 1; i <= 2500; ++i) records.push_back(VisitHarness::Patron("Patron " + std::to_string(i), i, "x"));
  records.push_back(VisitHarness::Patron("Last", 7, "x"));
  records.push_back(VisitHarness::Patron("Last", 8, "x"));
  v.h.WritePatrons(records);
  PatronStore& patrons = v.visit.patrons;
  patrons.Open(false);
  PatronRecord found;
  // Blocks hold 1024 records, so the third starts at 2049 and the match is at index 452 in it:
  // 2049 + 452 = 2501. The balance of 7 shows that the first twin was decoded, not the one at
  // 2502.
  EXPECT_EQ(patrons.NumberOfName(PatronRecord::Padded("Last", 36), 1, 2502, &found), 2501);
  EXPECT_EQ(found.timeBalance, 7);
  EXPECT_EQ(patrons.NumberOfName(PatronRecord::Padded("Nobody", 36), 1, 2502, nullptr), 0);
  // A count beyond the file: the records past its end are all zero bytes.
  EXPECT_EQ(patrons.NumberOfName(std::string(36, '\0'), 1, 2600, nullptr), 2503);
}

// Another node's kill has replaced horavel.usr, and the file as it is now
// cannot be opened: the one in hand is the old file, where a record found or
// added would be written for no node to read again. Nothing is.
TEST(PatronStore, AFailedReopeningFindsAndAddsNothingInTheFileInHand) {
  for (bool adding : {false, true}) {
    SCOPED_TRACE(adding ? "an add" : "a record found again");
    OpenVisit v(0);
    const PatronRecord ann = VisitHarness::Patron("Ann", 1, "x"), bob = VisitHarness::Patron("Bob", 2, "y");
    v.h.WritePatrons({ann, bob});
    PatronStore& patrons = v.visit.patrons;
    patrons.Open(true);
    // The replacement has the same bytes, so only the file's identity differs. The store must be
    // open before the rename to keep a descriptor of the old file, and the failure is planted last
    // so that it meets the reopening.
    v.h.WriteFile("horavel.new", v.h.ReadFile("horavel.usr"));
    std::filesystem::rename(v.h.dir / "horavel.new", v.h.dir / "horavel.usr");
    v.h.files.FailOpen("horavel.usr", 70, 1);
    if (adding) {
      EXPECT_EQ(patrons.AppendPatron(VisitHarness::Patron("Cy", 3, "z"), 2).result, AddResult::kFailed);
    } else {
      // Locate gives -1 without a held lock too, whereas AppendPatron takes the lock itself.
      PatronLock lock(patrons);
      EXPECT_EQ(patrons.Locate(lock, 2, bob.name), -1);
    }
    EXPECT_EQ(v.h.ReadPatrons().size(), 2u);
    EXPECT_EQ(v.h.ReadCount(), 2);
  }
}

// horavel.usr stays open while it is the file at its name; a kill on
// another node renames a copy over it, and the next operation that finds
// records again opens the new file, once, and writes there.
TEST(PatronStore, AFileReplacedByAKillIsOpenedAgainAndOnlyThen) {
  OpenVisit v(0);
  const PatronRecord ann = VisitHarness::Patron("Ann", 1, "x"), bob = VisitHarness::Patron("Bob", 2, "y");
  v.h.WritePatrons({ann, bob});
  PatronStore& patrons = v.visit.patrons;
  patrons.OpenForVisit();
  EXPECT_EQ(patrons.ReadCheckedPatronCount(), CountResult::kRead);
  patrons.Open(false);
  patrons.Open(true);
  {
    PatronLock lock(patrons);
    EXPECT_EQ(patrons.Locate(lock, 2, bob.name), 2);
  }
  EXPECT_EQ(v.h.files.OpensOf("horavel.usr"), 1);

  // The kill of Ann, made by another node: the copy, the rename, the count.
  const auto kept = bob.Encode();
  v.h.WriteFile("horavel.new", std::string(kept.begin(), kept.end()));
  std::filesystem::rename(v.h.dir / "horavel.new", v.h.dir / "horavel.usr");
  v.h.WriteFile("horavel.hdr", std::string("\x01\x00", 2));
  PatronRecord richer = bob;
  richer.timeBalance = 99;
  {
    PatronLock lock(patrons);
    ASSERT_EQ(patrons.Locate(lock, 2, bob.name), 1);
    EXPECT_TRUE(patrons.Write(1, richer));
    EXPECT_EQ(patrons.Locate(lock, 1, bob.name), 1);
  }
  EXPECT_EQ(v.h.files.OpensOf("horavel.usr"), 2);
  EXPECT_EQ(v.h.LogTexts(), std::vector<std::string>{}) << "no failure, no repaired count";
  auto records = v.h.ReadPatrons();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].timeBalance, 99);
}

// Several nodes add patrons at the same moment: none may take another's number.
TEST(PatronStore, NodesAddingAtOnceNeverShareARecordNumber) {
  constexpr int kNodes = 8, kEach = 200;
  VisitHarness h;
  StartingLine together;
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // A child leaves only through _exit, which skips the destructors and exit handlers it
    // inherited from the test process. The codes tell the causes apart: 3 no start signal, 5 an
    // add that was not kAdded, 6 failures counted by the trap although the adds succeeded.
    if (pid == 0) {
      if (!together.WaitForGo()) _exit(3);
      Node node(h.dir);
      Visit visit(node.platform);
      visit.log.SetPath("horavel.log");
      visit.patrons.Open(true);
      for (int i = 0; i < kEach; ++i) {
        PatronRecord record;
        record.SetName("node " + std::to_string(n) + " patron " + std::to_string(i));
        // A seen count of 0 makes each add search all records so far for its name. The names are
        // unique, so even kAlreadyThere counts as a failure here.
        if (visit.patrons.AppendPatron(record, 0).result != AddResult::kAdded) _exit(5);
      }
      _exit(visit.trap.ErrorCount() == 0 ? 0 : 6);
    }
    nodes.push_back(pid);
  }
  together.StartAll();  // every node starts now
  EXPECT_TRUE(AllExitedWith(nodes, 0));
  auto records = h.ReadPatrons();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kNodes * kEach));
  EXPECT_EQ(h.ReadCount(), kNodes * kEach);
  // The size alone would not reveal a record written twice in place of another; 1600 distinct
  // names show that each add survived.
  std::set<std::string> names;
  for (const auto& r : records) names.insert(r.TrimmedName());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kNodes * kEach));
}

}  // namespace
}  // namespace horavel
