#include <gtest/gtest.h>

#include <filesystem>

#include "data/own_account.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

CallerRecord Caller(const std::string& name, int minutes) {
  CallerRecord record;
  record.SetCallerName(name);
  record.SetMinutesLeft(static_cast<std::int16_t>(minutes));
  return record;
}

// The account of `name`, found in horavel.usr as the login finds it.
void FindOwn(OpenVisit& v, const std::string& name, int minutes, bool forWriting = true) {
  v.visit.account.TakeCaller(Caller(name, minutes));
  v.visit.patrons.ReadCheckedPatronCount();
  v.visit.patrons.Open(forWriting);
  ASSERT_EQ(v.visit.account.Find(), LookupResult::kFound);
}

TEST(OwnAccount, ReadsSetOwnershipAndPastTheEndGiveZeros) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 1, "x"), VisitHarness::Patron("Bob", 2, "y")});
  FindOwn(v, "Bob", 60, false);
  OwnAccount& account = v.visit.account;
  EXPECT_EQ(account.Number(), 2);
  account.LoadRecord(2);
  EXPECT_TRUE(account.OwnRecordLoaded());
  EXPECT_EQ(account.Current().timeBalance, 2);
  account.LoadRecord(1);
  EXPECT_FALSE(account.OwnRecordLoaded());
  account.LoadRecord(9);
  // Zero bytes, and a name of NUL bytes is all padding.
  EXPECT_EQ(account.Current().name, std::string(36, ' '));
  EXPECT_EQ(account.Current().timeBalance, 0);
  EXPECT_TRUE(v.h.LogTexts().empty());
}

// The own record saved while another node changed it: this visit's changes
// are added to the disk's balances, and the disk's freeze and unfreeze stay.
TEST(OwnAccount, SavingTheOwnRecordKeepsWhatOtherNodesChanged) {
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
    v.h.WritePatrons({VisitHarness::Patron("Bob", 5, "x"), VisitHarness::Patron("Ann", 100, "03-04-2026")});
    FindOwn(v, "Ann", 60);
    OwnAccount& account = v.visit.account;
    PatronRecord disk = VisitHarness::Patron("Ann", c.diskBalance, c.diskDate);
    disk.byteBalance = c.diskBytes;
    v.h.WritePatrons({VisitHarness::Patron("Bob", 5, "x"), disk});
    account.ChangeCurrent([&](PatronRecord& r) {
      r.timeBalance = c.nowBalance;
      r.SetLastVisit(c.nowDate);
      r.depositedToday = 30;
    });

    ASSERT_TRUE(account.SaveOwnRecord());
    PatronRecord saved = v.h.ReadPatrons().at(1);
    EXPECT_EQ(saved.timeBalance, c.savedBalance);
    EXPECT_EQ(saved.byteBalance, c.savedBytes);
    EXPECT_EQ(saved.lastVisit, PatronRecord::Padded(c.savedDate, PatronRecord::kDateWidth));
    EXPECT_EQ(saved.depositedToday, 30) << "the visit's own counters";
    EXPECT_EQ(account.Current().Encode(), saved.Encode()) << "the working copy is what was written";
    EXPECT_FALSE(account.HostOwedMinutes()) << "the caller's minutes have not moved";
    // Saved again unchanged, nothing is counted twice.
    ASSERT_TRUE(account.SaveOwnRecord());
    EXPECT_EQ(v.h.ReadPatrons().at(1).Encode(), saved.Encode());
  }
}

// The minutes the host gets back follow the account on disk: the caller's
// minutes as of the last save that wrote it, whatever moved since.
TEST(OwnAccount, TheHostGetsTheMinutesThatGoWithTheAccountOnDisk) {
  OpenVisit v(0);
  v.h.WritePatrons({VisitHarness::Patron("Ann", 100, "03-05-2026")});
  FindOwn(v, "Ann", 60);
  OwnAccount& account = v.visit.account;
  EXPECT_EQ(account.MinutesForHost(false), 60) << "nothing saved: what the host gave";
  account.AdjustBalance(30);
  account.AdjustMinutesLeft(-30);
  EXPECT_EQ(account.MinutesForHost(false), 60) << "moved, not saved";
  EXPECT_EQ(account.MinutesForHost(true), 30) << "saved with the caller's record: his minutes now";
  ASSERT_TRUE(account.SaveOwnRecord());
  EXPECT_TRUE(account.HostOwedMinutes());
  EXPECT_EQ(account.MinutesForHost(false), 30);
  account.AdjustBalance(-30);
  account.AdjustMinutesLeft(30);
  ASSERT_TRUE(account.SaveOwnRecord());
  EXPECT_TRUE(account.HostOwedMinutes()) << "once on disk, the host must be told in any case";
  EXPECT_EQ(account.MinutesForHost(false), 60);

  // A save that cannot take the lock writes nothing and keeps the change.
  v.visit.patrons.SetLockWait(0);
  v.h.files.Fail(FileOp::kLock, "horavel.lck", 70, 1);
  account.AdjustBalance(50);
  account.AdjustMinutesLeft(-50);
  EXPECT_FALSE(account.SaveOwnRecord());
  EXPECT_EQ(v.h.ReadPatrons().at(0).timeBalance, 100);
  EXPECT_EQ(account.MinutesForHost(false), 60);
  ASSERT_TRUE(account.SaveOwnRecord());
  EXPECT_EQ(v.h.ReadPatrons().at(0).timeBalance, 150);
  EXPECT_EQ(account.MinutesForHost(false), 10);
  EXPECT_EQ(account.HostRecord(account.MinutesForHost(false)).MinutesLeft(), 10);
}

// A kill on another node moves records down or takes them away; a record
// seen earlier is found again by its name before anything is written.
TEST(OwnAccount, RecordsSeenEarlierAreFoundAgainByName) {
  OpenVisit v(0);
  auto ann = VisitHarness::Patron("Ann", 1, "x"), bob = VisitHarness::Patron("Bob", 2, "x"),
       cy = VisitHarness::Patron("Cy", 3, "x"), dee = VisitHarness::Patron("Dee", 4, "x");
  v.h.WritePatrons({ann, bob, cy});
  FindOwn(v, "Cy", 60);
  OwnAccount& account = v.visit.account;
  PatronStore& patrons = v.visit.patrons;
  ASSERT_EQ(account.Number(), 3);

  // Another node replaces the file without Ann, as its kill does.
  auto replace = [&](const std::vector<PatronRecord>& records) {
    std::string bytes;
    for (const auto& r : records) {
      auto encoded = r.Encode();
      bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    v.h.WriteFile("other.usr", bytes);
    std::filesystem::rename(v.h.dir / "other.usr", v.h.dir / "horavel.usr");
    v.h.WriteFile("horavel.hdr", std::string(1, static_cast<char>(records.size())) + std::string(1, '\0'));
  };
  replace({bob, cy});
  {
    PatronLock lock(patrons);
    EXPECT_EQ(patrons.Locate(lock, 2, bob.name), 1) << "moved down";
    EXPECT_EQ(patrons.Locate(lock, 1, ann.name), 0) << "gone";
    EXPECT_EQ(patrons.Locate(lock, 1, bob.name), 1) << "still there";
    EXPECT_EQ(account.LocateOwnRecord(lock), LookupResult::kFound);
  }
  EXPECT_EQ(account.Number(), 2);

  // Read at his number, which now holds someone else, the record is not his.
  replace({bob, dee, cy});
  patrons.Reopen();
  account.LoadRecord(2);
  EXPECT_FALSE(account.OwnRecordLoaded());
  // Read back, his own comes from where it stands.
  EXPECT_TRUE(account.ReloadOwnRecord());
  EXPECT_EQ(account.Number(), 3);
  EXPECT_EQ(account.Current().name, cy.name);
  EXPECT_TRUE(account.OwnRecordLoaded());

  // A change to a record that is gone writes nothing and says so.
  {
    PatronLock lock(patrons);
    EXPECT_EQ(account.UpdateLocated(lock, 1, ann.name, [](PatronRecord& r) { r.timeBalance = 99; }),
              LocatedWrite::kGone);
    EXPECT_EQ(account.UpdateLocated(lock, 1, bob.name, [](PatronRecord& r) { r.timeBalance = 99; }),
              LocatedWrite::kDone);
  }
  auto records = v.h.ReadPatrons();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].timeBalance, 99);
  EXPECT_EQ(records[2].timeBalance, 3);
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{"Account of Ann is no longer in horavel.usr: nothing written."}));
}

}  // namespace
}  // namespace horavel
