// Whole visits on a machine that fails: full disks, I/O errors, kills at any
// file operation, damaged count files, two nodes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "data/own_account.h"
#include "testkit/node.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;
const std::string kToday = "03-05-2026";
const std::vector<std::string> kConfig = {"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60",
                                          "maxwithdrawlimit 60"};

// Gives each test a fresh harness with a configuration and a new-patron text. Tests that loop over
// cases build their own VisitHarness per case, so one case's files and failures can't leak into
// the next; those must write the configuration themselves, since SetUp fills only h.
struct Bank : ::testing::Test {
  VisitHarness h;
  void SetUp() override {
    h.WriteConfig(kConfig);
    h.WriteFile("newuser.txt", "Welcome.\r\n");
  }
  // Matches a whole log text; part of one does not count.
  bool Logged(const std::string& text) const {
    auto logs = h.LogTexts();
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }
  // Order and balances matter here: other tests read Ann back as record 2 and expect her 30
  // minutes.
  std::vector<PatronRecord> Three() const {
    return {VisitHarness::Patron("Bob Jones", 10, kToday), VisitHarness::Patron("Cy Young", 20, kToday),
            VisitHarness::Patron("Ann Smith", 30, kToday)};
  }
};

TEST_F(Bank, TheWholeRecordsAreTheTruthWhateverTheCountFileSays) {
  // The header is read as a signed 16-bit number, low byte first: 0a 00 gives 10, ff ff gives -1
  // and 00 80 gives -32768. A file of one byte counts as 0. The explicit lengths keep the zero
  // bytes, at which a plain literal would end.
  struct Case {
    std::string hdr;
    const char* read;
  } cases[] = {{std::string("\x01\x00", 2), "1"},   {std::string("\x0a\x00", 2), "10"},
               {std::string("\xff\xff", 2), "-1"},   {std::string("\x00\x80", 2), "-32768"},
               {std::string("\x07", 1), "0"},        {"", "0"}};
  for (const auto& c : cases) {
    VisitHarness v;
    v.WriteConfig(kConfig);
    v.WriteCaller("Ann Smith", 45, false);
    v.WritePatrons(Three());
    v.WriteFile("horavel.hdr", c.hdr);
    v.line.Send("q");
    EXPECT_EQ(v.Run("/COM1"), kExitNormal) << c.read;
    EXPECT_EQ(v.ReadCount(), 3) << c.read;
    EXPECT_EQ(v.ReadPatrons().size(), 3u) << "no phantom and no second Ann: " << c.read;
    // The repair has to be the first thing logged, before any entry about the caller.
    EXPECT_EQ(v.LogTexts().at(0),
              std::string("Count file horavel.hdr read ") + c.read + " while horavel.usr holds 3 records: count repaired.");
  }
}

TEST_F(Bank, APartialRecordAtTheEndIsCutOffByTheNextAdd) {
  h.WriteCaller("Dee New", 45, false);
  auto records = Three();
  h.WritePatrons(records);
  // Three records of 66 bytes make 198, and the ten stray bytes bring the file to 208. The new
  // record must start at 198 and overwrite the tail, giving 264 bytes; appended at 208 it would
  // put the fourth record out of step.
  h.WriteFile("horavel.usr", h.ReadFile("horavel.usr") + std::string(10, 'x'));
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.ReadFile("horavel.usr").size(), 4u * 66);
  EXPECT_EQ(h.ReadPatrons().at(3).TrimmedName(), "Dee New");
  EXPECT_EQ(h.ReadCount(), 4);
}

TEST_F(Bank, AnAddThatCannotBeWrittenIsUndoneAndTakesNoMinutes) {
  // Record and count stand or fall together: when only the count file refuses the write,
  // horavel.usr must still end up with its old bytes.
  struct Case {
    FileOp op;
    const char* file;
  } cases[] = {{FileOp::kWrite, "horavel.usr"}, {FileOp::kSync, "horavel.usr"}, {FileOp::kWrite, "horavel.hdr"}};
  for (const auto& c : cases) {
    VisitHarness v;
    v.WriteConfig(kConfig);
    v.WriteCaller("Dee New", 45, false);
    v.WritePatrons(Three());
    const std::string usr = v.ReadFile("horavel.usr"), hdr = v.ReadFile("horavel.hdr");
    v.files.Fail(c.op, c.file, 61);
    // The keys go on to deposit 10 minutes and quit. Had the visit carried on without an account,
    // the caller's 45 minutes would have dropped to 35.
    v.line.Send("xd10\rq");
    EXPECT_EQ(v.Run("/COM1"), kExitFilesFailed) << c.file;
    EXPECT_EQ(v.ReadFile("horavel.usr"), usr) << c.file;
    EXPECT_EQ(v.ReadFile("horavel.hdr"), hdr) << c.file;
    EXPECT_EQ(v.ReadCaller().MinutesLeft(), 45);
    auto logs = v.LogTexts();
    // The success entry may be logged only once the add has really held, so here it must be
    // missing altogether.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "User not in user file.  Added..."), 0);
    EXPECT_EQ(logs.back(), "Account for Dee New could not be written: nothing added.");
    EXPECT_NE(v.line.Sent().find("Sorry, the bank cannot open your account just now."), std::string::npos);
  }
}

TEST_F(Bank, LeavingWritesBothRecordsOrNeither) {
  // The side that gains minutes is saved first. A deposit writes horavel.usr and then
  // lastuser.bbs; a withdrawal goes the other way round. If the first save fails, the other file
  // is still untouched and the moves are simply dropped; if the second fails, the first file has
  // to be put back. That is why the same failing file gives a different log text for d10 and w10.
  struct Case {
    const char* keys;
    const char* failing;
    const char* logged;
  } cases[] = {
      {"d10\rq", "horavel.usr", "Patron record could not be saved: the visit's moves are undone."},
      {"d10\rq", "lastuser.bbs", "Caller record could not be saved: the account is put back as it was."},
      {"w10\rq", "lastuser.bbs", "Caller record could not be saved: the visit's moves are undone."},
      {"w10\rq", "horavel.usr", "patron record could not be saved: the caller record is put back as it was."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " with " + c.failing + " failing");
    VisitHarness v;
    v.WriteConfig(kConfig);
    v.WriteCaller("Ann Smith", 45, false);
    v.WritePatrons(Three());
    // Just one sync fails, which leaves the disk working again for the undo that follows.
    v.files.Fail(FileOp::kSync, c.failing, 57, 1);
    v.line.Send(c.keys);
    EXPECT_EQ(v.Run("/COM1"), kExitFilesFailed);
    EXPECT_EQ(v.ReadCaller().MinutesLeft(), 45);
    // Without the undo, a deposit whose caller record failed would leave 40 in the account beside
    // 45 on the host, ten minutes from nowhere.
    EXPECT_EQ(v.ReadPatrons().at(2).timeBalance, 30);
    auto logs = v.LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), c.logged), logs.end());
    // The entry before the last gives the minutes after the undo, not the 35 or 55 the visit had
    // reached.
    EXPECT_EQ(logs.end()[-2], "User will have 45 minutes left.");
  }
}

// A disk that fails from some point on: the leaving save's first write
// lands, the second and every undo fail to reach the disk (their bytes may
// or may not be there). The log says so, and the minutes it gives are those
// the host's record really holds.
TEST_F(Bank, AnUndoThatFailsTooIsNeverReportedAsDone) {
  struct Case {
    const char* keys;
    const char* landsFirst;  // the file whose first flush works
    const char* logged;
  } cases[] = {
      {"w10\rq", "lastuser.bbs",
       "Patron record could not be saved, and putting the records back failed too: the account may hold this "
       "visit's moves."},
      {"d10\rq", "horavel.usr",
       "Caller record could not be saved, and putting the records back failed too: the account may hold this "
       "visit's moves."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    VisitHarness v;
    v.WriteConfig(kConfig);
    v.WriteCaller("Ann Smith", 45, false);
    v.WritePatrons(Three());
    const std::string other = std::string(c.landsFirst) == "horavel.usr" ? "lastuser.bbs" : "horavel.usr";
    // Lets one sync of this file through and fails every later one, so the first save lands but
    // cannot be put back.
    v.files.Fail(FileOp::kSync, c.landsFirst, 57, -1, 1);
    v.files.Fail(FileOp::kSync, other, 57);
    v.line.Send(c.keys);
    EXPECT_EQ(v.Run("/COM1"), kExitFilesFailed);
    auto logs = v.LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), c.logged), logs.end());
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const std::string& l) { return l.find("put back as it was") != std::string::npos; }),
              0);
    // The expected figure is read from the file, because a write whose sync failed may still have
    // left its bytes: after w10 the record can hold 55 or 45.
    EXPECT_EQ(logs.end()[-2], "User will have " + std::to_string(v.ReadCaller().MinutesLeft()) + " minutes left.");
  }
}

// The same patron on a second node: every check of his moves holds against
// the account as one node has it, so the second node turns him away and
// writes nothing.
TEST_F(Bank, APatronIsInTheBankOnOneNodeAtATime) {
  h.WriteCaller("Ann Smith", 45, false);
  h.WritePatrons(Three());
  const std::string usr = h.ReadFile("horavel.usr");
  PosixFiles other(h.dir.string());
  // This is 32-bit FNV-1a over the name padded to 36 characters, with the top bit cleared to give
  // the byte to lock. It has to agree with the program's own calculation; a different padding or
  // mask would lock another byte, and the visit would go ahead. The unsigned multiplication is
  // meant to wrap.
  std::uint32_t hash = 2166136261u;
  for (char c : PatronRecord::Padded("Ann Smith", 36)) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  FileHandle held = kNoFile;
  ASSERT_EQ(other.TryLockByte(kPresenceFileName, hash & 0x7fffffffu, held), 0);
  ASSERT_NE(held, kNoFile) << "the first node has him";
  h.line.Send("w10\rq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_NE(h.line.Sent().find("Sorry, you are in the bank on another node just now."), std::string::npos);
  // Compares the entire log, so a further entry of any kind fails the test.
  EXPECT_EQ(h.LogTexts(), (Lines{"Ann Smith is in the bank on another node: visit ended, nothing written."}));
  EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 45);

  other.Unlock(held);
}

TEST_F(Bank, ALockHeldTooLongByAnotherNodeSendsTheCallerBackWithNothingWritten) {
  h.WriteCaller("Dee New", 45, false);
  h.WritePatrons(Three());
  const std::string usr = h.ReadFile("horavel.usr");
  int held = open((h.dir / "horavel.lck").c_str(), O_RDWR | O_CREAT, 0666);
  // Zeroed start and length cover the whole file, and l_pid must be 0 for this kind of lock. An
  // F_OFD_SETLK lock belongs to the open file description, so it also conflicts with another
  // descriptor in the same process, which a plain F_SETLK lock would not.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  h.platform.lockWaitMs = 50;
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitFilesFailed);
  // Closing the descriptor releases the lock, so it has to stay open until the visit has ended.
  close(held);
  EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
  EXPECT_EQ(h.LogTexts().back(), "horavel.lck stayed locked by another node: visit ended, nothing written.");
  EXPECT_NE(h.line.Sent().find("Sorry, the bank is busy on another node just now."), std::string::npos);
}

TEST_F(Bank, AFifoInPlaceOfTheNewPatronTextIsRefusedInsteadOfWaitedOn) {
  h.WriteCaller("Dee New", 45, false);
  // SetUp has already written this text, and mkfifo fails on a name that exists. Opening a FIFO
  // for reading normally blocks until a writer comes; none ever does here, so a plain open would
  // hang the test.
  std::filesystem::remove(h.dir / "newuser.txt");
  ASSERT_EQ(mkfifo((h.dir / "newuser.txt").c_str(), 0666), 0);
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_TRUE(Logged("Error # 68 - Check docs for details."));
  EXPECT_EQ(h.ReadPatrons().size(), 1u) << "the account is written all the same";
}

TEST_F(Bank, AFifoInPlaceOfTheConfigurationEndsTheStartWithAMessage) {
  std::filesystem::remove(h.dir / "horavel.cfg");
  ASSERT_EQ(mkfifo((h.dir / "horavel.cfg").c_str(), 0666), 0);
  EXPECT_EQ(h.Run("/LOCAL"), kExitConfigMissing);
  std::string screen;
  // Rows count from 1 and are joined with nothing between them, so a message running over several
  // rows can still be found as one string.
  for (int row = 1; row <= kScrollingRows; ++row) screen += h.screen.RowText(row);
  EXPECT_NE(screen.find("Horavel cannot start: horavel.cfg in " + h.dir.string() +
                        " cannot be read: not a regular file."),
            std::string::npos)
      << screen;
}

TEST_F(Bank, ACallerRecordThatCannotBeWrittenBackEndsTheRunLikeAMissingOne) {
  h.WriteCaller("Ann Smith", 45, false);
  h.files.FailOpen("lastuser.bbs", 70, 1);
  h.files.Fail(FileOp::kOpen, "lastuser.bbs", 70, 1, 1);  // the existence test works, the read does not
  h.line.Send("q");
  EXPECT_EQ(h.Run("/COM1"), kExitNoCallerFile);
  // The test writes no patron file, so finding one would mean the run had created it without
  // having a caller.
  EXPECT_FALSE(h.Exists("horavel.usr"));
}

// A kill at each file operation of a visit, in turn: the next visit finds
// every account once, the count right, and the caller never poorer.
TEST_F(Bank, AKillAtAnyFileOperationLosesNothing) {
  struct Case {
    const char* caller;
    const char* keys;
  } cases[] = {{"Dee New", "xd10\rq"}, {"Ann Smith", "d10\rq"}, {"Ann Smith", "w20\rq"}};
  for (const auto& c : cases) {
    // The kill point moves on by one operation each round, with fresh files, until a visit
    // finishes before reaching it. That last, unharmed visit goes through the same checks.
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(c.keys) + " killed at operation " + std::to_string(at));
      VisitHarness v;
      v.WriteConfig(kConfig);
      v.WriteFile("newuser.txt", "Welcome.\r\n");
      v.WriteCaller(c.caller, 45, false);
      v.WritePatrons(Three());
      v.files.CrashAt(at);
      v.line.Send(c.keys);
      int status = v.Run("/COM1");
      bool crashed = status == VisitHarness::kCrashed;
      // Disarms the kill, or the follow-up visit could be struck too.
      v.files.CrashAt(0);

      // The next visit of the same caller.
      v.line.Send("xq");
      EXPECT_EQ(v.Run("/COM1"), kExitNormal);
      auto records = v.ReadPatrons();
      EXPECT_EQ(v.ReadCount(), static_cast<int>(records.size()));
      // A multiset keeps duplicates, so a second account under one name shows up as a count of 2.
      std::multiset<std::string> names;
      int balance = 0;
      for (const auto& r : records) {
        names.insert(r.TrimmedName());
        if (r.TrimmedName() == c.caller) balance = r.timeBalance;
      }
      for (const char* name : {"Bob Jones", "Cy Young", c.caller}) EXPECT_EQ(names.count(name), 1u) << name;
      EXPECT_EQ(records.size(), std::string(c.caller) == "Dee New" ? 4u : 3u);
      int before = 45 + (std::string(c.caller) == "Ann Smith" ? 30 : 0);
      // More is allowed, less is not. Ann starts with 45 + 30 = 75. Killed between the two saves
      // of w20, she has 65 on the host and still 30 in the bank, 95 in all; the opposite order
      // would leave 45 + 10 = 55.
      EXPECT_GE(v.ReadCaller().MinutesLeft() + balance, before);
      if (!crashed) break;
    }
  }
}

// The same new caller logs in on two nodes at the same moment.
TEST_F(Bank, TheSameNewCallerOnTwoNodesGetsOneAccount) {
  // The outcome depends on timing, so the race is run ten times on fresh directories.
  for (int round = 0; round < 10; ++round) {
    VisitHarness v;
    v.WriteConfig(kConfig);
    v.WriteFile("newuser.txt", "Welcome.\r\n");
    v.WriteCaller("Dee New", 45, false, 5, "lastus01.bbs");
    v.WriteCaller("Dee New", 45, false, 5, "lastus02.bbs");
    StartingLine together;
    std::vector<pid_t> nodes;
    for (const char* tail : {"/LOCAL /T01", "/LOCAL /T02"}) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child waits until both nodes exist, so that neither finishes before the other
        // starts. It leaves through _exit on either path, which keeps it out of the parent's loop
        // and skips the destructors of the harness it inherited.
        if (!together.WaitForGo()) _exit(3);
        Node node(v.dir);
        node.keyboard.TypeText("xq");
        _exit(RunProgram(node.platform, tail));
      }
      nodes.push_back(pid);
    }
    together.StartAll();
    EXPECT_TRUE(AllExitedWith(nodes, 0));
    EXPECT_EQ(v.ReadPatrons().size(), 1u) << "round " << round;
    EXPECT_EQ(v.ReadCount(), 1);
  }
}

}  // namespace
}  // namespace horavel
