#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "data/patron_store.h"
#include "platform/program_end.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

using Names = std::vector<std::string>;

// Ten accounts, the President's the seventh.
std::vector<PatronRecord> TenAccounts() {
  std::vector<PatronRecord> records;
  int balance = 10;
  for (const char* name : {"Ann Able", "Bob Baker", "Cy Cole", "Dee Dunn", "Ed Ernst", "Flo Fox", "Pat Boss",
                           "Gil Gray", "Hal Hart", "Ivy Ives"}) {
    records.push_back(Patron(name, balance));
    balance += 10;
  }
  return records;
}

Names NamesOf(const std::vector<PatronRecord>& records) {
  Names names;
  for (const auto& r : records) names.push_back(r.TrimmedName());
  return names;
}

TEST(KillAccount, ARecordBeforeThePresidentsMovesHisDownAndTheVisitFollowsIt) {
  std::vector<PatronRecord> before = TenAccounts();
  PresidentVisit v(before);
  // Kill Cy Cole (3 of 10), back to the bank, deposit 5, leave.
  EXPECT_EQ(v.Run("pkcy\ryrd5\rq"), kExitNormal);
  EXPECT_TRUE(v.Shows(" \r\nKill which BBS?  (Enter partial or full name:)\r\n>cy\r \r\nFOUND: Cy Cole\r\n"
                      "Is this the Patron you were looking for? (y/N/q) \r\n \r\n \r\n"
                      "Deleting patron's account from list...\r\n \r\n" +
                      kPresidentTitle))
      << v.Sent();
  const std::string balance = "Quit to BBS\r\n \r\n          President Functions\r\n \r\n            You have ";
  EXPECT_EQ(v.Times(balance + "70 minutes"), 2) << "his own balance, from his record's new place, right after R";
  EXPECT_EQ(v.Times(balance + "75 minutes"), 1);

  std::vector<PatronRecord> after = v.Records();
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(v.h.ReadCount(), 9);
  for (std::size_t i = 0; i < 9; ++i) {
    PatronRecord expected = before[i < 2 ? i : i + 1];
    if (expected.TrimmedName() == kPresident) expected.timeBalance += 5;
    if (expected.TrimmedName() == kPresident) expected.depositedToday = 5;
    EXPECT_EQ(Fields(after[i]), Fields(expected)) << "record " << i + 1;
  }
  EXPECT_EQ(after[5].TrimmedName(), kPresident) << "his record is number 6 now";
  EXPECT_FALSE(v.h.Exists("horavel.$$$"));
  EXPECT_EQ(v.h.LogTexts().end()[-5], "Logged in with 60 minutes left.");
  EXPECT_EQ(v.h.LogTexts().end()[-4], "Killed the account of Cy Cole, kept in horavel.usr.removed.1.");
  EXPECT_EQ(v.h.LogTexts().end()[-3], "Deposited 5 minutes.");
}

TEST(KillAccount, RemovesTheChosenAndEveryMarkedRecordKeepingTheOrder) {
  auto ten = TenAccounts();
  auto with = [&](std::size_t at, const std::string& name) {
    auto records = ten;
    records[at].SetName(name);
    return records;
  };
  struct Case {
    const char* what;
    std::vector<PatronRecord> records;
    std::string search;
    Names after;
  } cases[] = {
      {"the last record", ten, "ivy\ry",
       {"Ann Able", "Bob Baker", "Cy Cole", "Dee Dunn", "Ed Ernst", "Flo Fox", "Pat Boss", "Gil Gray", "Hal Hart"}},
      {"one after his own", ten, "hal\ry",
       {"Ann Able", "Bob Baker", "Cy Cole", "Dee Dunn", "Ed Ernst", "Flo Fox", "Pat Boss", "Gil Gray", "Ivy Ives"}},
      {"a DELETEME left over goes with the next", with(1, "DELETEME"), "ed\ry",
       {"Ann Able", "Cy Cole", "Dee Dunn", "Flo Fox", "Pat Boss", "Gil Gray", "Hal Hart", "Ivy Ives"}},
      {"the capitals anywhere in a name", with(8, "Mr DELETEME Jr"), "ann\ry",
       {"Bob Baker", "Cy Cole", "Dee Dunn", "Ed Ernst", "Flo Fox", "Pat Boss", "Gil Gray", "Ivy Ives"}},
      {"small letters do not mark", with(8, "deleteme Fan"), "ann\ry",
       {"Bob Baker", "Cy Cole", "Dee Dunn", "Ed Ernst", "Flo Fox", "Pat Boss", "Gil Gray", "deleteme Fan",
        "Ivy Ives"}},
      {"a later candidate", ten, "e\rnnny",  // Ann Able, Bob Baker and Cy Cole passed over
       {"Ann Able", "Bob Baker", "Cy Cole", "Ed Ernst", "Flo Fox", "Pat Boss", "Gil Gray", "Hal Hart", "Ivy Ives"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresidentVisit v(c.records);
    // After the kill his deposit must land in his own record.
    EXPECT_EQ(v.Run("pk" + c.search + "rd5\rq"), kExitNormal);
    auto after = v.Records();
    EXPECT_EQ(NamesOf(after), c.after);
    EXPECT_EQ(v.h.ReadCount(), static_cast<int>(c.after.size()));
    for (const auto& r : after) {
      const PatronRecord& was = *std::find_if(c.records.begin(), c.records.end(),
                                              [&](const PatronRecord& o) { return o.name == r.name; });
      EXPECT_EQ(r.timeBalance, was.timeBalance + (r.TrimmedName() == kPresident ? 5 : 0)) << r.TrimmedName();
    }
  }
}

TEST(KillAccount, NothingChangesUnlessAnotherPatronIsConfirmed) {
  struct Case {
    const char* what;
    std::string keys;
    const char* shows;
  } cases[] = {
      {"himself", "pkboss\ry",
       "(y/N/q) \r\n \r\n \r\nHey, are you feeling suicidal or something?  Why would you erase yourself?\r\n"
       " \r\n \r\n"},
      {"nobody", "pkzed\r", ">zed\r \r\nNo Match Found/Nothing Changed.\r\n \r\n \r\n"},
      {"q at a candidate", "pkann\rq", "(y/N/q) \r\nNo Match Found/Nothing Changed.\r\n \r\n \r\n"},
      {"every candidate passed over", "pkann\rn", "(y/N/q) \r\nNo Match Found/Nothing Changed.\r\n \r\n \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresidentVisit v(TenAccounts());
    const std::string usr = v.h.ReadFile("horavel.usr"), hdr = v.h.ReadFile("horavel.hdr");
    EXPECT_EQ(v.Run(c.keys + "q"), kExitNormal);
    EXPECT_TRUE(v.Shows(c.shows + kPresidentTitle)) << v.Sent();
    EXPECT_FALSE(v.Shows("Deleting patron's account"));
    EXPECT_EQ(v.h.ReadFile("horavel.usr"), usr);
    EXPECT_EQ(v.h.ReadFile("horavel.hdr"), hdr);
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Killed"), 0);
  }
}

TEST(KillAccount, ADeletedPatronWhoCallsAgainIsANewPatron) {
  PresidentVisit v(TenAccounts(), {"newuserfile newuser.txt"});
  v.h.WriteFile("newuser.txt", "Welcome.\r\n");
  // A copy left behind by a kill that stopped half-way, longer than the file.
  v.h.WriteFile("horavel.$$$", std::string(20 * 66, 'x'));
  EXPECT_EQ(v.Run("pkbob\ryq"), kExitNormal);
  EXPECT_EQ(v.h.ReadFile("horavel.usr").size(), 9u * 66) << "the leftover copy was emptied first";
  EXPECT_FALSE(v.h.Exists("horavel.$$$"));

  v.h.WriteCaller("Bob Baker", 30, false);
  v.h.line.ClearSent();
  v.h.line.Send("xq");
  EXPECT_EQ(v.h.Run("/COM1"), kExitNormal);
  EXPECT_TRUE(v.Shows("It seems you are a new patron!"));
  EXPECT_TRUE(v.Shows("            You have 0 minutes in your account."));
  auto after = v.Records();
  ASSERT_EQ(after.size(), 10u);
  EXPECT_EQ(after[9].TrimmedName(), "Bob Baker");
  EXPECT_EQ(after[9].timeBalance, 0);
  EXPECT_EQ(v.h.ReadCount(), 10);
}

// A kill that cannot be finished leaves the account as it was and says so;
// the visit goes on with the President's own record.
TEST(KillAccount, AKillThatCannotBeFinishedChangesNothing) {
  struct Case {
    FileOp op;
    const char* file;
    int skip;
    const char* shows;
  } cases[] = {
      {FileOp::kWrite, "horavel.$$$", 0, "The bank cannot write its accounts just now; nothing was changed."},
      {FileOp::kSync, "horavel.$$$", 0, "The bank cannot write its accounts just now; nothing was changed."},
      {FileOp::kRename, "horavel.$$$", 0, "The bank cannot write its accounts just now; nothing was changed."},
      {FileOp::kSync, "horavel.usr", 1, "The bank cannot write its accounts just now; nothing was changed."},
      // The first lock is the menu's save on entry, the second the kill's.
      {FileOp::kLock, "horavel.lck", 1, "The bank is busy on another node just now; nothing was changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " failing");
    PresidentVisit v(TenAccounts());
    const std::string hdr = v.h.ReadFile("horavel.hdr");
    v.h.files.Fail(c.op, c.file, 61, 1, c.skip);
    EXPECT_EQ(v.Run("pkcy\ryrd5\rq"), kExitNormal);
    EXPECT_TRUE(v.Shows(std::string("Deleting patron's account from list...\r\n \r\n") + c.shows + "\r\n"))
        << v.Sent();
    auto after = v.Records();
    ASSERT_EQ(after.size(), 10u);
    EXPECT_EQ(NamesOf(after), NamesOf(TenAccounts()));
    EXPECT_EQ(after[6].timeBalance, 75) << "his deposit after R is in his own record";
    EXPECT_EQ(v.h.ReadFile("horavel.hdr"), hdr);
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Killed"), 0) << "a kill not done is not logged as one";
    EXPECT_FALSE(v.h.Exists("horavel.usr.removed.1")) << "no side file for an account that is still there";
  }
}

// The rename fails, and so does every later write to horavel.usr: the mark
// cannot be taken back. The President is not told that nothing changed; the
// account's record stays in its side file, and the log says what happened.
TEST(KillAccount, AKillWhoseMarkCannotBeTakenBackSaysSo) {
  PresidentVisit v(TenAccounts());
  v.h.files.Fail(FileOp::kRename, "horavel.$$$", 74, 1);
  // The menu's save on entry is the first write, the mark the second.
  v.h.files.Fail(FileOp::kWrite, "horavel.usr", 61, -1, 2);
  v.Run("pkcy\ryq");
  EXPECT_FALSE(v.Shows("nothing was changed")) << v.Sent();
  EXPECT_TRUE(v.Shows("The kill stopped, and the account is left marked for deletion: the next kill removes it."));
  EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(),
                                      "Kill of Cy Cole stopped, and its DELETEME mark could not be taken back"),
            1);
  EXPECT_EQ(v.h.ReadFile("horavel.usr.removed.1").substr(0, 7), "Cy Cole") << "his record is kept";
}

std::string Bytes(const PatronRecord& r) {
  auto encoded = r.Encode();
  return std::string(encoded.begin(), encoded.end());
}

// Before the rename takes them away, the records the copy leaves out are
// kept in a new side file: the chosen account as it was before its mark,
// and any record that held the mark already, in the file's order.
TEST(KillAccount, TheRemovedRecordsAreKeptBesideThePatronFileFirst) {
  auto ten = TenAccounts();
  ten[2].byteBalance = 12345;
  ten[2].depositedToday = 3;
  auto leftover = ten;
  leftover[1].SetName("DELETEME");
  struct Case {
    const char* what;
    std::vector<PatronRecord> records;
    std::string search;
    std::vector<std::pair<std::string, std::string>> before;  // side files already there
    std::string keptIn, kept;
    std::string logged;
  } cases[] = {
      {"one account", ten, "cy\ry", {}, "horavel.usr.removed.1", Bytes(ten[2]),
       "Killed the account of Cy Cole, kept in horavel.usr.removed.1."},
      {"with a mark left over", leftover, "cy\ry", {}, "horavel.usr.removed.1", Bytes(leftover[1]) + Bytes(ten[2]),
       "Killed the account of Cy Cole, kept in horavel.usr.removed.1 with 1 more record marked DELETEME."},
      {"after an earlier kill", ten, "cy\ry", {{"horavel.usr.removed.1", "earlier"}}, "horavel.usr.removed.2",
       Bytes(ten[2]), "Killed the account of Cy Cole, kept in horavel.usr.removed.2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresidentVisit v(c.records);
    for (const auto& [name, bytes] : c.before) v.h.WriteFile(name, bytes);
    EXPECT_EQ(v.Run("pk" + c.search + "q"), kExitNormal);
    EXPECT_EQ(v.h.ReadFile(c.keptIn), c.kept);
    for (const auto& [name, bytes] : c.before) EXPECT_EQ(v.h.ReadFile(name), bytes) << "never overwritten";
    EXPECT_EQ(v.Records().size(), 10u - (c.kept.size() / PatronRecord::kSize));
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), c.logged + "\r\n"), 1) << v.h.LogFile();
  }
}

// A link planted at the first name, to a file or to nowhere, is passed over:
// nothing is written through it, and the record goes to the next name.
TEST(KillAccount, ALinkPlantedAtTheSideFileNameIsNeverWrittenThrough) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nowhere" : "a link to a file");
    PresidentVisit v(TenAccounts());
    const std::filesystem::path target = v.h.dir / (dangling ? "nowhere" : "victim");
    if (!dangling) v.h.WriteFile("victim", "not yours");
    std::filesystem::create_symlink(target, v.h.dir / "horavel.usr.removed.1");
    EXPECT_EQ(v.Run("pkcy\ryq"), kExitNormal);
    EXPECT_EQ(v.h.ReadFile("horavel.usr.removed.2"), Bytes(TenAccounts()[2]));
    EXPECT_TRUE(std::filesystem::is_symlink(v.h.dir / "horavel.usr.removed.1"));
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "the link's target was made";
    } else {
      EXPECT_EQ(v.h.ReadFile("victim"), "not yours");
    }
    EXPECT_EQ(v.Records().size(), 9u);
  }
}

// The copy is a file the kill makes itself: a link planted at horavel.$$$,
// to a file or to nowhere, goes first, is never written through and never
// becomes horavel.usr.
TEST(KillAccount, ALinkPlantedAtTheCopysNameIsNeverWrittenThrough) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nowhere" : "a link to a file");
    PresidentVisit v(TenAccounts());
    std::filesystem::create_directory(v.h.dir / "elsewhere");
    const std::filesystem::path target = v.h.dir / "elsewhere" / (dangling ? "nowhere" : "victim");
    if (!dangling) v.h.WriteFile("elsewhere/victim", "not yours");
    std::filesystem::create_symlink(target, v.h.dir / "horavel.$$$");
    EXPECT_EQ(v.Run("pkcy\ryq"), kExitNormal);
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "the link's target was made";
    } else {
      EXPECT_EQ(v.h.ReadFile("elsewhere/victim"), "not yours");
    }
    EXPECT_FALSE(std::filesystem::is_symlink(v.h.dir / "horavel.usr"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(v.h.dir / "horavel.$$$")));
    auto after = v.Records();
    EXPECT_EQ(after.size(), 9u);
    EXPECT_EQ(after[2].TrimmedName(), "Dee Dunn");
    EXPECT_EQ(v.h.ReadCount(), 9);
  }
}

// A horavel.usr that is the sysop's link to a file elsewhere stays that link:
// the kill replaces the file it leads to, from a copy made beside that file.
TEST(KillAccount, AHoravelUsrThatIsALinkStaysOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds, in the order made
  } cases[] = {
      {"a relative link", {{"horavel.usr", "data/bank.usr"}}},
      {"an absolute link", {{"horavel.usr", ""}}},
      {"a link to a link in the other folder", {{"data/link", "bank.usr"}, {"horavel.usr", "data/link"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresidentVisit v(TenAccounts());
    const std::filesystem::path data = v.h.dir / "data";
    std::filesystem::create_directory(data);
    std::filesystem::rename(v.h.dir / "horavel.usr", data / "bank.usr");
    auto target = [&](const std::string& holds) { return holds.empty() ? data / "bank.usr" : std::filesystem::path(holds); };
    for (const auto& [link, holds] : c.links) std::filesystem::create_symlink(target(holds), v.h.dir / link);
    EXPECT_EQ(v.Run("pkcy\ryrd5\rq"), kExitNormal);
    for (const auto& [link, holds] : c.links) {
      ASSERT_TRUE(std::filesystem::is_symlink(v.h.dir / link)) << link;
      EXPECT_EQ(std::filesystem::read_symlink(v.h.dir / link), target(holds));
    }
    auto after = v.Records();
    ASSERT_EQ(after.size(), 9u);
    EXPECT_EQ(after[2].TrimmedName(), "Dee Dunn");
    EXPECT_EQ(after[5].timeBalance, 75) << "his deposit after R is in his own record";
    EXPECT_EQ(v.h.ReadCount(), 9);
    EXPECT_FALSE(v.h.Exists("horavel.$$$"));
    EXPECT_FALSE(v.h.Exists("data/bank.usr.$$$"));
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Killed the account of Cy Cole"), 1);
  }
}

// More whole records than a record number reaches: the kill takes out the
// one account, and what lies past number 32,767 (records, one of them even
// marked, and a partial record) follows behind the others as it was.
TEST(KillAccount, WhatLiesPastTheLastRecordNumberStaysAsItWas) {
  std::vector<PatronRecord> records = TenAccounts();
  while (records.size() < static_cast<std::size_t>(kMostPatrons))
    records.push_back(Patron("Filler " + std::to_string(records.size()), 1));
  records.push_back(Patron("Past One", 11));
  records.push_back(Patron("DELETEME Past Two", 12));
  PresidentVisit v(records);
  v.h.WritePatrons(records, kMostPatrons);
  const std::string usr = v.h.ReadFile("horavel.usr") + "partial";
  v.h.WriteFile("horavel.usr", usr);
  const std::size_t pastLast = static_cast<std::size_t>(kMostPatrons) * PatronRecord::kSize;
  EXPECT_EQ(v.Run("pkcy\ryq"), kExitNormal);
  const std::string after = v.h.ReadFile("horavel.usr");
  ASSERT_EQ(after.size(), usr.size() - PatronRecord::kSize) << "the one account, and nothing more, is gone";
  EXPECT_EQ(after.substr(pastLast - PatronRecord::kSize), usr.substr(pastLast));
  EXPECT_EQ(after.substr(2 * PatronRecord::kSize, 3 * PatronRecord::kSize),
            usr.substr(3 * PatronRecord::kSize, 3 * PatronRecord::kSize));
  EXPECT_EQ(v.h.ReadCount(), kMostPatrons);
  EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "count repaired"), 0) << v.h.LogFile();
}

// A record that cannot be kept is not removed: the President is told that
// nothing changed, and the log says why.
TEST(KillAccount, AKillWhoseRecordCannotBeKeptChangesNothing) {
  struct Case {
    const char* what;
    FileOp op;  // fails once on horavel.usr.removed.1; kLock for none
    int failure;
    bool everyNameTaken;
    const char* logged;
  } cases[] = {
      {"refused", FileOp::kOpen, 70, false,
       "Kill of Cy Cole not done: horavel.usr.removed.1 could not be written (permission denied), so its record "
       "could not be kept."},
      {"disk full", FileOp::kWrite, 61, false,
       "Kill of Cy Cole not done: horavel.usr.removed.1 could not be written (the disk is full), so its record "
       "could not be kept."},
      {"not flushed", FileOp::kSync, 57, false,
       "Kill of Cy Cole not done: horavel.usr.removed.1 could not be written (input/output error), so its record "
       "could not be kept."},
      {"every name taken", FileOp::kLock, 0, true,
       "Kill of Cy Cole not done: horavel.usr.removed.1 to .999 are all taken, so its record could not be kept."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresidentVisit v(TenAccounts());
    const std::string usr = v.h.ReadFile("horavel.usr"), hdr = v.h.ReadFile("horavel.hdr");
    if (c.everyNameTaken) {
      for (int n = 1; n <= 999; ++n) v.h.WriteFile("horavel.usr.removed." + std::to_string(n), "taken");
    } else {
      v.h.files.Fail(c.op, "horavel.usr.removed.1", c.failure, 1);
    }
    EXPECT_EQ(v.Run("pkcy\ryrd5\rq"), kExitNormal);
    EXPECT_TRUE(v.Shows("Deleting patron's account from list...\r\n \r\n"
                        "The account cannot be kept in a side file before it goes; nothing was changed.\r\n"))
        << v.Sent();
    auto after = v.Records();
    EXPECT_EQ(NamesOf(after), NamesOf(TenAccounts()));
    EXPECT_EQ(after[2].timeBalance, TenAccounts()[2].timeBalance);
    EXPECT_EQ(after[6].timeBalance, 75) << "his deposit after R is in his own record";
    EXPECT_EQ(v.h.ReadFile("horavel.hdr"), hdr);
    EXPECT_FALSE(v.h.Exists("horavel.$$$"));
    if (!c.everyNameTaken) {
      EXPECT_FALSE(v.h.Exists("horavel.usr.removed.1")) << "no half copy stays";
    }
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), std::string(c.logged) + "\r\n"), 1) << v.h.LogFile();
    EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Killed"), 0);
  }
}

}  // namespace
}  // namespace horavel
