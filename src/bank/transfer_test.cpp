#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "testkit/bank_visit.h"
#include "testkit/machine/fakes.h"
#include "visit/startup.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;

const char* kExceed =
    " \r\nSorry, this deposit would exceed the limitations that our President\r\n"
    "has set.  Check the 'S'tatistics for the current restrictions.\r\n \r\n";

PatronRecord Bob() { return VisitHarness::Patron("Bob Jones", 10, kToday); }
// A frozen patron with something in every field.
PatronRecord FrozenCy() {
  PatronRecord cy = VisitHarness::Patron("Cy Young", 9995, kFrozenMark);
  cy.depositedToday = 7;
  cy.withdrawnToday = 3;
  cy.transferredToday = 2;
  cy.reservedDaily1 = 11;
  cy.byteBalance = 5000;
  cy.reservedDaily2 = 12;
  cy.reservedDaily3 = 13;
  return cy;
}

// Ann Smith (record 1) visits with 60 minutes; Bob Jones and the frozen Cy
// Young hold records 2 and 3. The caller types `keys`.
std::unique_ptr<VisitHarness> Visit(const Lines& config, const PatronRecord& ann, const std::string& keys,
                                    bool ansi = false) {
  auto h = std::make_unique<VisitHarness>();
  h->WriteConfig(config);
  h->WriteCaller("Ann Smith", 60, ansi);
  h->WritePatrons({ann, Bob(), FrozenCy()});
  h->line.Send(keys);
  EXPECT_EQ(h->Run("/COM1"), kExitNormal);
  return h;
}

bool Shows(const VisitHarness& h, const std::string& text) { return h.line.Sent().find(text) != std::string::npos; }

// Each amount to Bob, ending with the hidden "r" so that the files hold what
// the transfer itself wrote.
TEST(Transfer, MovesWithinTheAllowanceAndRefusesTheRest) {
  const Lines limit = {"translimit 30"};
  struct Case {
    Lines config;
    PatronRecord ann;
    std::string typed;
    const char* maximum;
    int annAfter, bobAfter, transferredAfter;
    const char* log;  // nullptr: nothing logged
    std::string shows;
  } cases[] = {
      {limit, Ann(100, 0, 0, 10), "20", "20", 80, 30, 30, "Transferred 20 minutes to Bob Jones.",
       "? 20\r \r\nProceeding with transaction.... \r\n \r\n      Welcome"},
      {limit, Ann(100, 0, 0, 10), "21", "20", 100, 10, 10, nullptr,
       kExceed + std::string("Your balance remains unchanged at 100.\r\n \r\n")},
      {limit, Ann(5, 0, 0, 10), "6", "5", 5, 10, 10, nullptr, kExceed},
      {limit, Ann(5, 0, 0, 10), " 5 min", "5", 0, 15, 15, "Transferred 5 min minutes to Bob Jones.", "Proceeding"},
      {limit, Ann(100), "2.5", "30", 98, 12, 2, "Transferred 2.5 minutes to Bob Jones.", "Proceeding"},
      {{}, Ann(100), "1", "0", 100, 10, 0, nullptr, kExceed},  // no translimit line: nothing may go
      {limit, Ann(100), "-5", "30", 100, 10, 0, nullptr,
       "? -5\r \r\nSorry, you can not transfer less than 0 minutes!\r\n \r\n \r\n      Welcome"},
      {limit, Ann(-3), "", "-3", -3, 10, 0, nullptr,
       "? \r \r\nNo time has been transferred from your account!\r\nYour balance remains unchanged at-3.\r\n \r\n"},
      {limit, Ann(100), "x", "30", 100, 10, 0, nullptr, "No time has been transferred from your account!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    auto h = Visit(c.config, c.ann, "tbob\ry" + c.typed + "\rr");
    EXPECT_TRUE(Shows(*h, std::string("You may transfer a maximum of ") + c.maximum + " minutes.\r\n \r\n"
                          "How much will this transfer be? " + c.typed + "\r"));
    EXPECT_TRUE(Shows(*h, c.shows)) << h->line.Sent();
    auto records = h->ReadPatrons();
    EXPECT_EQ(records.at(0).timeBalance, c.annAfter);
    EXPECT_EQ(records.at(0).transferredToday, c.transferredAfter);
    EXPECT_EQ(records.at(1).timeBalance, c.bobAfter);
    EXPECT_EQ(h->ReadCaller().MinutesLeft(), 60) << "a transfer leaves the online time alone";
    Lines logs = h->LogTexts();
    Lines expected = {"Logged in Ann Smith", "Logged in with 60 minutes left."};
    if (c.log) expected.push_back(c.log);
    EXPECT_EQ(logs, expected);
  }
}

TEST(Transfer, AnAnsiCallerSeesTheDialogueItemByItem) {
  Lines config = ColourLines();
  config.push_back("translimit 30");
  auto h = Visit(config, Ann(100), "tbob\ry20\rtbob\rqr", true);
  const std::string info = "\x1b[0;33m", high = "\x1b[1;37m", prompt = "\x1b[1;36m", echo = "\x1b[1;37m",
                    statement = "\x1b[0;36m", title = "\x1b[1;33m";
  auto typed = [&](const std::string& keys) {
    std::string bytes;
    for (char k : keys) bytes += echo + k;
    return bytes;
  };
  const std::string ask = prompt + "Enter partial or full name of the Patron to transfer to: \r\n" + high + "> " +
                          typed("bob\r") + " \r\n" + info + "FOUND: " + high + "Bob Jones\r\n" + prompt +
                          "Is this the Patron you were looking for? (y/N/q)";
  EXPECT_TRUE(Shows(*h, ask + " \r\n \r\n \r\n \r\n" + info + "You may transfer a maximum of " + high + "30" + info +
                            " minutes.\r\n \r\n" + prompt + "How much will this transfer be? " + typed("20\r") +
                            " \r\n" + info + "Proceeding with transaction" + high + "." + high + "." + high + "." +
                            high + "." + " \r\n \r\n" + title + "      Welcome"));
  // "q" at the confirmation: the no-match block, no allowance, the menu.
  EXPECT_TRUE(Shows(*h, ask + " \r\n\x1b[1;31mNo Match Found/Nothing Changed.\r\n \r\n \r\n" + title + "      Welcome"));
  EXPECT_EQ(VisitHarness::Occurrences(h->line.Sent(), "You may transfer a maximum of "), 1);
  EXPECT_FALSE(Shows(*h, statement + "No time has been transferred"));
}

TEST(Transfer, ToHimselfOnlyCountsTheDaysTransfers) {
  auto h = Visit({"translimit 30"}, Ann(100), "tann\ry10\rr");
  auto ann = h->ReadPatrons().at(0);
  EXPECT_EQ(ann.timeBalance, 100);
  EXPECT_EQ(ann.transferredToday, 10);
  EXPECT_EQ(h->LogTexts().back(), "Transferred 10 minutes to Ann Smith.");
}

TEST(Transfer, AFrozenTargetGetsTheMinutesAboveTheAccountLimitAndNothingElseChanges) {
  auto h = Visit({"translimit 30", "accountlimit 0"}, Ann(100), "tcy\ry10\rq");
  PatronRecord expected = FrozenCy();
  expected.timeBalance = 10005;
  auto cy = h->ReadPatrons().at(2);
  EXPECT_EQ(Fields(cy), Fields(expected));
  EXPECT_EQ(h->ReadPatrons().at(0).timeBalance, 90);
  EXPECT_EQ(Fields(h->ReadPatrons().at(1)), Fields(Bob()));
}

// Deposits and withdrawals reach the patron file with a transfer's first
// save. The endings that write no patron record (here the hidden "r"; a lost
// carrier is the same case) must then give the host the minutes that go
// with them, and the leaving save must not count them twice.
TEST(Transfer, TheVisitsMovesSavedByATransferStayInStepWithTheHost) {
  struct Case {
    std::string keys;
    int hostAfter, annAfter;
  } cases[] = {
      {"d30\rtbob\rqr", 30, 130},
      {"d30\rtbob\rqd10\rr", 30, 130},      // the later deposit never reached the file
      {"d30\rtbob\rqw30\rr", 30, 130},      // nor the withdrawal
      {"d30\rtbob\rqd10\rq", 20, 140},      // leaving saves the rest, once
      {"d30\rtbob\ry10\rd10\rq", 20, 130},
      {"tbob\rqr", 60, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto h = Visit({"translimit 30", "accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"}, Ann(100), c.keys);
    EXPECT_EQ(h->ReadCaller().MinutesLeft(), c.hostAfter);
    EXPECT_EQ(h->ReadPatrons().at(0).timeBalance, c.annAfter);
  }
}

TEST(Transfer, AHangUpAfterATransferSavedTheMovesKeepsHostAndBankInStep) {
  VisitHarness h;
  h.WriteConfig({"translimit 30", "accountlimit 0", "maxdepositlimit 60"});
  h.WriteCaller("Ann Smith", 60, false);
  h.WritePatrons({Ann(100), Bob()});
  h.line.Send("d30\rtbob\rq");
  h.line.HangUp(5000);
  EXPECT_EQ(h.Run("/COM1"), kExitCarrierLost);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 130);
}

// The operator's F5 while the search waits for its key: the visitor's own
// record is what leaving writes, never the other patron's in the working copy.
TEST(Transfer, FFiveInsideTheSearchWritesOnlyTheVisitorsOwnRecord) {
  VisitHarness h;
  h.WriteConfig({"translimit 30", "accountlimit 0", "maxdepositlimit 60"});
  h.WriteCaller("Ann Smith", 60, false);
  h.WritePatrons({Ann(100), Bob()});
  h.line.Send("d20\rtbob\r");
  h.keyboard.Type(ExtendedKey(scan::kF5), 5000);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_TRUE(Shows(h, "Is this the Patron you were looking for? (y/N/q)"));
  auto records = h.ReadPatrons();
  EXPECT_EQ(records.at(0).TrimmedName(), "Ann Smith");
  EXPECT_EQ(records.at(0).timeBalance, 120);
  EXPECT_EQ(Fields(records.at(1)), Fields(Bob()));
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 40);
}

// A failed write anywhere in the move puts both records back as they were.
TEST(Transfer, AMoveThatCannotBeWrittenIsUndone) {
  // The first flush of horavel.usr is the save before the search; the move's
  // own writes are the second to the fourth.
  for (int write = 2; write <= 4; ++write) {
    SCOPED_TRACE("write " + std::to_string(write) + " fails");
    VisitHarness h;
    h.WriteConfig({"translimit 30"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    h.files.Fail(FileOp::kSync, "horavel.usr", 57, 1, write - 1);
    h.line.Send("tbob\ry20\rr");
    EXPECT_EQ(h.Run("/COM1"), kExitNormal);
    EXPECT_TRUE(Shows(h, "Proceeding with transaction.... \r\n \r\nNo time has been transferred from your account!\r\n"
                         "Your balance remains unchanged at 100."));
    auto records = h.ReadPatrons();
    EXPECT_EQ(Fields(records.at(0)), Fields(Ann(100)));
    EXPECT_EQ(Fields(records.at(1)), Fields(Bob()));
    EXPECT_EQ(h.LogTexts().back(), "Error # 57 - Check docs for details.");
  }
}

// Another node's view of horavel.lck: someone holds the nodes' lock.
bool NodesLockHeld(const VisitHarness& h) {
  int fd = open((h.dir / "horavel.lck").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}

// The move holds the nodes' lock, and the caller's line is no part of that:
// what it says reaches him once the lock is let go, byte for byte as before,
// so that a caller who stops reading keeps no other node from the bank.
TEST(Transfer, NothingGoesToTheCallerWhileTheMoveHoldsTheNodesLock) {
  struct Case {
    bool writeFails;
    const char* shows;
  } cases[] = {
      {false, "? 20\r \r\nProceeding with transaction.... \r\n \r\n      Welcome"},
      {true, "? 20\r \r\nProceeding with transaction.... \r\n \r\nNo time has been transferred from your account!\r\n"
             "Your balance remains unchanged at 100.\r\n \r\n \r\n      Welcome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writeFails ? "a write of the move fails" : "the move is written");
    VisitHarness h;
    h.WriteConfig({"translimit 30"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    if (c.writeFails) h.files.Fail(FileOp::kSync, "horavel.usr", 57, 1, 1);
    int writes = 0, underLock = 0;
    h.line.onQueued = [&] {
      ++writes;
      if (NodesLockHeld(h)) ++underLock;
    };
    h.line.Send("tbob\ry20\rr");
    EXPECT_EQ(h.Run("/COM1"), kExitNormal);
    EXPECT_GT(writes, 0);
    EXPECT_EQ(underLock, 0);
    EXPECT_TRUE(Shows(h, c.shows)) << h.line.Sent();
    EXPECT_EQ(h.ReadPatrons().at(1).timeBalance, c.writeFails ? 10 : 30);
  }
}

// One opening of horavel.usr that fails, wherever it falls in a transfer:
// the move is whole or not at all, and the one failure is logged once, since
// the file in hand stays open for the undo and what follows.
TEST(Transfer, AFailedOpeningIsOneFailureAndMovesNothingByHalves) {
  for (int skip = 0; skip < 8; ++skip) {
    SCOPED_TRACE("opening " + std::to_string(skip + 1) + " of horavel.usr fails");
    VisitHarness h;
    h.WriteConfig({"translimit 30"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    h.files.Fail(FileOp::kOpen, "horavel.usr", 70, 1, skip);
    h.line.Send("tbob\ry20\rr");
    const int status = h.Run("/COM1");
    // The first openings are the lookup's: the visit ends there, unchanged.
    EXPECT_TRUE(status == kExitNormal || status == kExitFilesFailed) << status;
    auto records = h.ReadPatrons();
    ASSERT_EQ(records.size(), 3u);
    const bool moved = records.at(1).timeBalance == 30;
    EXPECT_EQ(records.at(0).timeBalance, moved ? 80 : 100);
    EXPECT_EQ(records.at(1).timeBalance, moved ? 30 : 10);
    auto logs = h.LogTexts();
    EXPECT_LE(std::count(logs.begin(), logs.end(), "Error # 70 - Check docs for details."), 1);
  }
}

// Every write to horavel.usr failing from the sender's debit on: the target
// keeps the minutes and nothing can be put back. Nobody is told that
// nothing moved; the log says what may be wrong.
TEST(Transfer, AMoveThatCanNeitherFinishNorBeUndoneSaysSo) {
  VisitHarness h;
  h.WriteConfig({"translimit 30"});
  h.WriteCaller("Ann Smith", 60, false);
  h.WritePatrons({Ann(100), Bob(), FrozenCy()});
  // The first write is the save before the search, the second the target's.
  h.files.Fail(FileOp::kWrite, "horavel.usr", 61, -1, 2);
  h.line.Send("tbob\ry20\rr");
  h.Run("/COM1");
  auto records = h.ReadPatrons();
  ASSERT_EQ(records.at(1).timeBalance, 30) << "the target's minutes stayed";
  EXPECT_FALSE(Shows(h, "No time has been transferred from your account!"));
  EXPECT_TRUE(Shows(h, "The bank could not finish this transfer, nor take it back; the President will look into it."));
  auto logs = h.LogTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "Transfer to Bob Jones failed and could not be undone: the target's record may be wrong (check "
                      "horavel.usr with horavel-check)."),
            logs.end());
}

// After a transfer's save put the first deposit into the account, a leaving
// save that fails undoes only what came after it: the host gets the minutes
// that go with the account on disk.
TEST(Transfer, ALeavingSaveThatFailsAfterATransferKeepsTheHostInStepWithTheAccount) {
  struct Case {
    std::string keys;
    const char* failing;
  } cases[] = {
      {"d10\rtbob\rqd5\rq", "horavel.usr"},
      {"d10\rtbob\rqd5\rq", "lastuser.bbs"},
      {"d10\rtbob\rqw5\rq", "horavel.usr"},
      {"d10\rtbob\rqw5\rq", "lastuser.bbs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + " with " + c.failing + " failing");
    VisitHarness h;
    h.WriteConfig({"translimit 30", "accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    // The transfer's save is the first flush of both files: it moved the
    // caller's minutes, so it wrote the host's record too.
    h.files.Fail(FileOp::kSync, c.failing, 57, 1, 1);
    h.line.Send(c.keys);
    EXPECT_EQ(h.Run("/COM1"), kExitFilesFailed);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 50);
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 110);
    EXPECT_EQ(h.LogTexts().end()[-2], "User will have 50 minutes left.");
  }
}

// A node killed at each file operation of a visit with a deposit and a
// transfer, in turn: the caller's minutes and both balances together are
// never fewer than before; a kill between two writes may only leave minutes
// in two places.
TEST(Transfer, AKillAtAnyFileOperationLosesNoMinutes) {
  const int before = 60 + 100 + 10;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("killed at operation " + std::to_string(at));
    VisitHarness h;
    h.WriteConfig({"translimit 30", "accountlimit 0", "maxdepositlimit 60"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    h.files.CrashAt(at);
    h.line.Send("d10\rtbob\ry20\rq");
    bool crashed = h.Run("/COM1") == VisitHarness::kCrashed;
    auto records = h.ReadPatrons();
    ASSERT_EQ(records.size(), 3u);
    int total = h.ReadCaller().MinutesLeft() + records[0].timeBalance + records[1].timeBalance;
    EXPECT_GE(total, before);
    EXPECT_LE(total, before + 10 + 20);
    if (crashed) continue;
    EXPECT_EQ(total, before);
    EXPECT_EQ(records[0].timeBalance, 90);
    EXPECT_EQ(records[1].timeBalance, 30);
    break;
  }
}

// A withdrawal saved in the middle of the visit (the transfer's first step,
// the President's menu) and then a kill at each file operation in turn: the
// host's record is written with the save, in the order that leaves the
// caller no poorer, so the withdrawn minutes are never gone from both.
TEST(Transfer, AKillAfterAMidVisitSaveOfAWithdrawalLosesNoMinutes) {
  struct Case {
    const char* what;
    std::string keys;
    int privilege;
  } cases[] = {
      {"withdrawal, then a transfer", "w30\rtbob\ry20\rq", 5},
      {"withdrawal, then the President's menu", "w30\rpq", 10},
  };
  const int before = 60 + 100 + 10;
  for (const Case& c : cases) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(c.what) + ", killed at operation " + std::to_string(at));
      VisitHarness h;
      h.WriteConfig({"translimit 30", "accountlimit 0", "maxwithdrawlimit 60"});
      h.WriteCaller("Ann Smith", 60, false, c.privilege);
      h.WritePatrons({Ann(100), Bob(), FrozenCy()});
      h.files.CrashAt(at);
      h.line.Send(c.keys);
      bool crashed = h.Run("/COM1") == VisitHarness::kCrashed;
      auto records = h.ReadPatrons();
      ASSERT_EQ(records.size(), 3u);
      int total = h.ReadCaller().MinutesLeft() + records[0].timeBalance + records[1].timeBalance;
      EXPECT_GE(total, before);
      if (!crashed) {
        EXPECT_EQ(total, before);
        break;
      }
      ASSERT_LT(at, 400) << "the visit never ends";
    }
  }
}

// Between the confirmation and the amount another node removes the target
// or puts another patron at its number: nothing moves, nothing is written
// where the target was.
TEST(Transfer, ATargetGoneBeforeTheMoveGetsNothing) {
  struct Case {
    const char* what;
    std::vector<PatronRecord> meanwhile;
  } cases[] = {
      {"removed", {Ann(100), Bob()}},
      {"replaced", {Ann(100), Bob(), VisitHarness::Patron("Dee New", 0, kToday)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VisitHarness h;
    h.WriteConfig({"translimit 30"});
    h.WriteCaller("Ann Smith", 60, false);
    h.WritePatrons({Ann(100), Bob(), FrozenCy()});
    ScriptedKeyboard keyboard(h.clock);
    keyboard.Do([&] { h.WritePatrons(c.meanwhile); }, 2500);
    h.line.Send("tcy\ry");
    h.line.Send("10\rr", 5000);
    Platform platform{h.screen, nullptr, keyboard, h.clock, h.files, h.shell, h.line, false, h.dir.string()};
    h.clock.SetLimitMs(3600 * 1000);
    EXPECT_EQ(RunProgram(platform, "/COM1"), kExitNormal);
    EXPECT_TRUE(Shows(h, "? 10\r \r\nNo time has been transferred from your account!\r\n"));
    EXPECT_FALSE(Shows(h, "Proceeding"));
    auto records = h.ReadPatrons();
    ASSERT_EQ(records.size(), c.meanwhile.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Fields(records[i]), Fields(c.meanwhile[i])) << i;
  }
}

}  // namespace
}  // namespace horavel
