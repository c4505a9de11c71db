#include "data/patron_scan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "testkit/open_visit.h"

namespace horavel {
namespace {

// Bob's visit, his record second of five; the walk reads two records a
// block and stops after record `stopAt` (0: it runs to the end) by an
// exception, as an ending of the run would. What the working copy holds
// then is what reading each record into it in turn left there.
TEST(PatronScan, LeavesTheWorkingCopyAsReadingEachRecordIntoItDid) {
  struct Case {
    const char* name;
    int stopAt;
    bool thirdReadFails;
    const char* current;
    bool own;
  } cases[] = {
      {"to the end", 0, false, "Eve", false},
      {"stopped at his own", 2, false, "Bob", true},
      {"stopped at the first of a block", 3, false, "Cy", false},
      {"stopped after another's", 4, false, "Di", false},
      {"a failed read changes nothing", 3, true, "Bob", true},
      {"to the end past a failed read", 0, true, "Eve", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenVisit v(0);
    std::vector<PatronRecord> records;
    for (const char* name : {"Ann", "Bob", "Cy", "Di", "Eve"}) records.push_back(VisitHarness::Patron(name, 1, "x"));
    v.h.WritePatrons(records);
    OwnAccount& account = v.visit.account;
    CallerRecord caller;
    caller.SetCallerName("Bob");
    account.TakeCaller(caller);
    v.visit.patrons.ReadCheckedPatronCount();
    v.visit.patrons.Open(true);
    ASSERT_EQ(account.Find(), LookupResult::kFound);
    account.LoadRecord(1);
    if (c.thirdReadFails) v.h.files.Fail(FileOp::kRead, kPatronFileName, 57, 1, 1);
    try {
      PatronScan scan(account, 5, 2);
      for (RecordBlocks::Step step; (step = scan.Next()) != RecordBlocks::Step::kEnd;) {
        if (scan.Number() == c.stopAt) throw std::runtime_error("stop");
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(account.Current().TrimmedName(), c.current);
    EXPECT_EQ(account.OwnRecordLoaded(), c.own);
  }
}

}  // namespace
}  // namespace horavel
