/*
 * Plays visits from lookup to leaving against a harness that stands in for the files, the line and
 * the log. A test writes the configuration, the caller record and usually the patron file, queues
 * the keys the caller will type, and only then calls Run, which plays the visit to its end.
 * Afterwards it compares the exit status, the log lines, the bytes sent and the records on disk.
 * The test of slow lines drives the steps itself, because it looks at the visit's state rather
 * than at its traces.
 */
#include <gtest/gtest.h>

#include "visit/login.h"
#include "visit/startup.h"
#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;
// Has to be the date the harness's clock gives: a new record is expected to carry it, and a patron
// file written with it counts as visited today, so the daily counters stay.
const std::string kToday = "03-05-2026";
const std::string kPrompt = " \r\n" + std::string(16, ' ') + "\xB2\xB2 Press ANY key to Continue \xB2\xB2 \r\n";

// The empty newuser.txt reduces a new patron's introduction to its closing pause, so one key gets
// past it. Tests that loop over cases build a fresh VisitHarness for each, so that no log, line or
// file carries over.
struct LoginTest : ::testing::Test {
  VisitHarness h;
  void SetUp() override {
    h.WriteConfig({"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"});
    h.WriteFile("newuser.txt", "");
  }
};

TEST_F(LoginTest, FirstCallerOfANewInstallationBecomesRecordOne) {
  h.WriteCaller("Ann Smith", 45, false);
  h.line.Send("xq");  // x ends the introduction's pause, q quits
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  // The count is two bytes, low byte first. The explicit length is needed because the string would
  // otherwise end at the NUL.
  EXPECT_EQ(h.ReadFile("horavel.hdr"), std::string("\x01\x00", 2));
  std::string usr = h.ReadFile("horavel.usr");
  ASSERT_EQ(usr.size(), 66u);
  // The 66 bytes are 36 of name padded with blanks, 4 of zeros, 10 of date and 16 of zeros, so a
  // shifted field shows up in at least one of these checks.
  EXPECT_EQ(usr.substr(0, 36), "Ann Smith" + std::string(27, ' '));
  EXPECT_EQ(usr.substr(36, 4), std::string(4, '\0'));
  EXPECT_EQ(usr.substr(40, 10), kToday);
  EXPECT_EQ(usr.substr(50, 16), std::string(16, '\0'));
  // The "Added" line precedes "Logged in" because FindOrAddPatron finishes, introduction included,
  // before Login starts.
  EXPECT_EQ(h.LogTexts(), (Lines{"User not in user file.  Added...", "Logged in Ann Smith",
                                 "Logged in with 45 minutes left.", "User will have 45 minutes left.",
                                 std::string("User exited Horavel") + kExitBanner}));
  EXPECT_NE(h.line.Sent().find("It seems you are a new patron!  Welcome to Horavel.\r\n \r\n"), std::string::npos);
}

TEST_F(LoginTest, TaskNumberAppearsInTheLoginLine) {
  // With no callerfile setting, /T07 leads to lastus07.bbs, so the record has to be written under
  // that name for the visit to find it.
  h.WriteCaller("Ann Smith", 25, false, 5, "lastus07.bbs");
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 0, kToday)});
  h.line.Send("q");
  EXPECT_EQ(h.Run("/COM1 /T07"), kExitNormal);
  EXPECT_EQ(h.LogTexts()[1], "Logged in with 25 minutes left on task 07.");
}

// No keys are queued: a frozen patron gets his texts and leaves without being asked for anything.
TEST_F(LoginTest, FrozenPatronIsLoggedInThenTurnedAway) {
  h.WriteCaller("Ann Smith", 30, false);
  PatronRecord frozen = VisitHarness::Patron("Ann Smith", 77, kFrozenMark);
  frozen.depositedToday = 5;
  h.WritePatrons({frozen});
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.LogTexts(), (Lines{"Logged in Ann Smith", "Logged in with 30 minutes left.",
                                 "Booted off user: Account Frozen.", "User will have 30 minutes left.",
                                 std::string("User exited Horavel") + kExitBanner}));
  // 198 is the length of the four lines with their line ends, 74 + 33 + 72 + 19. Starting at 0
  // also proves that nothing was sent before them.
  EXPECT_EQ(h.line.Sent().substr(0, 198),
            "Hey, wait a sec, I know you... Your account was frozen by the President.\r\n"
            "You are officially trespassing.\r\n"
            "Contact the President (SysOp) if you want to know why your Bank access\r\n"
            "has been removed.\r\n");
  auto after = h.ReadPatrons();
  ASSERT_EQ(after.size(), 1u);
  // The leaving save still runs and writes each record once. The mark and the 5 survive it because
  // Login returns before it resets the counters and sets the date.
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 1);
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 1);
  EXPECT_EQ(after[0].lastVisit, kFrozenMark);
  EXPECT_EQ(after[0].depositedToday, 5);
  EXPECT_EQ(after[0].timeBalance, 77);
}

// Login compares the last visit with today for inequality only, so the unfrozen mark starts a new
// day just as yesterday's date does.
TEST_F(LoginTest, DailyCountersStartAfreshOnAnotherDay) {
  struct Case {
    std::string lastVisit;
    bool reset;
  } cases[] = {{"03-04-2026", true}, {kUnfrozenMark, true}, {kToday, false}};
  for (const auto& c : cases) {
    VisitHarness v;
    v.WriteConfig();
    v.WriteCaller("Ann Smith", 30, false);
    PatronRecord r = VisitHarness::Patron("Ann Smith", 40, c.lastVisit);
    // The three counters hold different numbers, so in the case without a reset a swapped field
    // would be noticed. The two balances are no daily figures and must stay in all cases.
    r.depositedToday = 10;
    r.withdrawnToday = 11;
    r.transferredToday = 12;
    r.reservedDaily1 = r.reservedDaily2 = r.reservedDaily3 = 13;
    r.byteBalance = 99;
    v.WritePatrons({r});
    v.line.Send("q");
    EXPECT_EQ(v.Run("/COM1"), kExitNormal);
    PatronRecord after = v.ReadPatrons().at(0);
    EXPECT_EQ(after.lastVisit, kToday) << c.lastVisit;
    EXPECT_EQ(after.depositedToday, c.reset ? 0 : 10) << c.lastVisit;
    EXPECT_EQ(after.withdrawnToday, c.reset ? 0 : 11) << c.lastVisit;
    EXPECT_EQ(after.transferredToday, c.reset ? 0 : 12) << c.lastVisit;
    EXPECT_EQ(after.reservedDaily3, c.reset ? 0 : 13) << c.lastVisit;
    EXPECT_EQ(after.byteBalance, 99);
    EXPECT_EQ(after.timeBalance, 40);
  }
}

TEST_F(LoginTest, NamesMatchOverAll36BytesExactlyAndTheFirstMatchWins) {
  h.WriteCaller("Ann Smith", 30, false);
  // The first record differs only in case and must be passed over; the next two are exact
  // namesakes, of which the lookup stops at the earlier.
  h.WritePatrons({VisitHarness::Patron("ANN SMITH", 1, kToday), VisitHarness::Patron("Ann Smith", 2, kToday),
                  VisitHarness::Patron("Ann Smith", 3, kToday)});
  h.line.Send("q");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 1) << "only record 2 is written back";
  auto after = h.ReadPatrons();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(h.ReadCount(), 3);

  // Here the file holds nothing but a differently spelled name, so the caller counts as new and
  // needs the x for the introduction's pause before his q.
  VisitHarness other;
  other.WriteConfig({"newuserfile newuser.txt"});
  other.WriteFile("newuser.txt", "");
  other.WriteCaller("ann smith", 30, false);
  other.WritePatrons({VisitHarness::Patron("Ann Smith", 1, kToday)});
  other.line.Send("xq");
  EXPECT_EQ(other.Run("/COM1"), kExitNormal);
  EXPECT_EQ(other.ReadCount(), 2) << "a name that differs in case gets its own account";
  EXPECT_EQ(other.ReadPatrons().at(1).TrimmedName(), "ann smith");
}

// Accented letters are code page 437 bytes of 128 and up; the caller who
// has them comes back to his own account instead of a new one each visit.
TEST_F(LoginTest, ANameWithAccentedLettersFindsItsAccountAgain) {
  // A hex escape swallows every hex digit that follows it. The blank and the "l" end these two; a
  // name with a letter from a to f there would need the literal split.
  const std::string rene = "Ren\x82 M\x81ller";
  h.WriteCaller(rene, 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 1, kToday), VisitHarness::Patron(rene, 12, kToday)});
  h.line.Send("q");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.ReadCount(), 2) << "no second account";
  EXPECT_EQ(h.LogTexts().at(0), "Logged in " + rene);
  EXPECT_EQ(h.ReadPatrons().at(1).timeBalance, 12);
}

// ShowNewPatronText starts its counter at 5, so it reaches 23 after 18 lines, but the pause comes
// only when a 19th line is about to be shown.
TEST_F(LoginTest, NewPatronTextPausesAfter18LinesAndEvery23More) {
  auto text = [](int n) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += "line " + std::to_string(i) + "\r\n";
    return t;
  };
  struct Case {
    int lines;
    std::string tail;  // what the caller receives from line 18 on, before the menu
  } cases[] = {
      {18, "line 18\r\n" + kPrompt + " \r\n"},
      {19, "line 18\r\n" + kPrompt + "line 19\r\n"},
      {20, "line 18\r\n" + kPrompt + "line 19\r\nline 20\r\n" + kPrompt + " \r\n"},
  };
  for (const auto& c : cases) {
    VisitHarness v;
    v.WriteConfig({"newuserfile newuser.txt"});
    v.WriteFile("newuser.txt", text(c.lines));
    v.WriteCaller("Ann Smith", 30, false);
    // Two x are enough for the longest case. Where only one pause comes, the second x lands at the
    // menu, and the q behind it must still end the visit.
    v.line.Send("xxq");
    EXPECT_EQ(v.Run("/COM1"), kExitNormal);
    const std::string& sent = v.line.Sent();
    auto from = sent.find("line 18\r\n");
    // The match begins at the menu's own blank line, so a blank line left in the tail is the one
    // that follows the closing pause.
    auto menu = sent.find(" \r\n      Welcome to the DeveVove");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(menu, std::string::npos);
    EXPECT_EQ(sent.substr(from, menu - from), c.tail) << c.lines << " lines";
    EXPECT_EQ(VisitHarness::Occurrences(sent, "Press ANY key"), c.lines == 20 ? 2 : 1);
  }
  // An empty text: just the closing pause and a blank line.
  h.WriteCaller("Ann Smith", 30, false);
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_NE(h.line.Sent().find("Welcome to Horavel.\r\n \r\n" + kPrompt + " \r\n \r\n      Welcome"),
            std::string::npos);
}

// AddNewPatron writes the account before it reads the text, so the failed read costs the caller
// only the introduction. The error is logged first because the "Added" line waits until the text
// has been shown.
TEST_F(LoginTest, MissingNewPatronTextIsTrappedAndTheAccountStillWritten) {
  h.WriteConfig({"newuserfile nowhere.txt"});
  h.WriteCaller("Ann Smith", 30, false);
  h.WritePatrons({VisitHarness::Patron("Bob Jones", 5, kToday)});
  h.line.Send("xq");  // the closing pause still comes
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.LogTexts().at(0), "Error # 53 - Check docs for details.");
  EXPECT_EQ(h.ReadCount(), 2);
  auto after = h.ReadPatrons();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].TrimmedName(), "Ann Smith");
}

TEST_F(LoginTest, LostCountFileIsRepairedInsteadOfOverwritingRecordOne) {
  // The broken counts are an empty file, zero, and two 0xff bytes, which are -1 as a signed 16-bit
  // number. Taken at its word, a count of zero or less would make FindOrAddPatron skip the lookup
  // and add at once.
  for (const std::string& count : {std::string(), std::string("\x00\x00", 2), std::string("\xff\xff", 2)}) {
    VisitHarness v;
    v.WriteConfig({"newuserfile newuser.txt"});
    v.WriteFile("newuser.txt", "");
    v.WriteCaller("Cid Newman", 30, false);
    v.WritePatrons({VisitHarness::Patron("Ann Smith", 11, kToday), VisitHarness::Patron("Bob Jones", 22, kToday)});
    // Has to come after WritePatrons, which leaves a count of its own that would replace the
    // broken one.
    v.WriteFile("horavel.hdr", count);
    v.line.Send("xq");
    EXPECT_EQ(v.Run("/COM1"), kExitNormal);
    auto after = v.ReadPatrons();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].TrimmedName(), "Ann Smith");
    EXPECT_EQ(after[0].timeBalance, 11);
    EXPECT_EQ(after[2].TrimmedName(), "Cid Newman");
    EXPECT_EQ(v.ReadCount(), 3);
    EXPECT_NE(v.LogTexts().at(0).find("count repaired"), std::string::npos);
  }
  // A known patron is found again once the count is repaired.
  h.WriteCaller("Bob Jones", 30, false);
  // The second argument is the count written to the header, here 0 beside two records. Bob must be
  // found as record two, not added as a third.
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 11, kToday), VisitHarness::Patron("Bob Jones", 22, kToday)}, 0);
  h.line.Send("q");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.ReadPatrons().size(), 2u);
  EXPECT_EQ(h.ReadCount(), 2);
}

TEST_F(LoginTest, HiddenREndsWithoutWritingAnythingBack) {
  h.WriteCaller("Ann Smith", 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
  // Deposits 10 minutes, then leaves by r. The deposit lives only in the working copy at that
  // point, so no save has to be matched in the caller's record and both files keep their 30 and
  // 100.
  h.line.Send("d10\rr");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 100);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 0);
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 0);
  EXPECT_EQ(h.LogTexts().back(), "Deposited 10 minutes.");
  EXPECT_FALSE(h.line.Attached());
}

TEST_F(LoginTest, LeavingWritesBothRecordsOnceWithTheVisitsFigures) {
  h.WriteCaller("Ann Smith", 45, false);
  h.WritePatrons({VisitHarness::Patron("Bob Jones", 5, kToday), VisitHarness::Patron("Ann Smith", 100, kToday)});
  // The caller's minutes go 45 - 10 + 3 = 38 and the balance 100 + 10 - 3 = 107, so the sum stays
  // 145. The daily counters keep 10 and 3 apart instead of the net 7.
  h.line.Send("d10\rw3\rq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 38);
  PatronRecord after = h.ReadPatrons().at(1);
  EXPECT_EQ(after.timeBalance, 107);
  EXPECT_EQ(after.depositedToday, 10);
  EXPECT_EQ(after.withdrawnToday, 3);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 1);
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 1);
  EXPECT_EQ(h.LogTexts().back(), std::string("User exited Horavel") + kExitBanner);
  EXPECT_EQ(h.LogTexts().end()[-2], "User will have 38 minutes left.");
}

TEST_F(LoginTest, AFullBankTurnsANewCallerAwayWithNothingWritten) {
  h.WriteCaller("Ann Smith", 30, false);
  // 32767 is the largest signed 16-bit number and so the last record number there can be. Ann is
  // not among the records, so the lookup misses and the adding is what gets refused.
  std::vector<PatronRecord> full(32767, VisitHarness::Patron("Somebody", 1, kToday));
  h.WritePatrons(full);
  const std::string usr = h.ReadFile("horavel.usr"), hdr = h.ReadFile("horavel.hdr");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  // This is the whole log: the caller is turned away before Login, and without the goodbye and its
  // lines. That still counts as a normal exit, unlike a file failure.
  EXPECT_EQ(h.LogTexts(), (Lines{"Bank is full (32767 accounts): Ann Smith was not added."}));
  EXPECT_NE(h.line.Sent().find("Sorry, the bank has no room for new accounts.\r\n"), std::string::npos);
  EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
  EXPECT_EQ(h.ReadFile("horavel.hdr"), hdr);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 0);
}

TEST_F(LoginTest, ALookupThatCannotReadEndsTheVisitInsteadOfAddingTheCallerAgain) {
  h.WriteCaller("Ann Smith", 30, false);
  std::vector<PatronRecord> many;
  for (int i = 0; i < 6; ++i) many.push_back(VisitHarness::Patron("Patron " + std::to_string(i), 1, kToday));
  // Ann does have an account, at the end of the file. If the failed read passed for a miss, she
  // would be added again as an eighth record.
  many.push_back(VisitHarness::Patron("Ann Smith", 5, kToday));
  h.WritePatrons(many);
  h.files.Fail(FileOp::kRead, "horavel.usr", 57);
  EXPECT_EQ(h.Run("/COM1"), kExitFilesFailed);
  // The trap logs the error itself, and EndUnreadable then adds what it meant for the visit.
  EXPECT_EQ(h.LogTexts(), (Lines{"Error # 57 - Check docs for details.",
                                 "horavel.usr could not be read: visit ended, nothing written."}));
  EXPECT_EQ(h.files.WritesTo("lastuser.bbs"), 0);
  EXPECT_EQ(h.files.WritesTo("horavel.usr"), 0);
  EXPECT_EQ(h.ReadPatrons().size(), 7u);
  EXPECT_NE(h.line.Sent().find("Sorry, the bank cannot read its accounts just now."), std::string::npos);
  EXPECT_FALSE(h.line.Attached());
}

TEST_F(LoginTest, SlowLinesAreToldByTheBaudRateOption) {
  struct Case {
    const char* tail;
    // The lower-case option must work too, and 9600 contains neither of the two rates Login
    // searches for.
    bool slow;
  } cases[] = {{"/LOCAL /B2400", true}, {"/LOCAL /b1200", true}, {"/LOCAL /B9600", false}, {"/LOCAL", false}};
  for (const auto& c : cases) {
    VisitHarness v;
    v.WriteConfig();
    v.WriteCaller("Ann Smith", 30, false);
    v.WritePatrons({VisitHarness::Patron("Ann Smith", 1, kToday)});
    Visit visit(v.platform);
    ASSERT_EQ(SetUpVisit(visit, c.tail), std::nullopt);
    ASSERT_EQ(FindOrAddPatron(visit), LookupOutcome::kReady);
    ASSERT_EQ(Login(visit), LoginOutcome::kOpen);
    EXPECT_EQ(visit.slowLine, c.slow) << c.tail;
    // This visit never goes through LeaveBank, which otherwise closes the files and the serial
    // line, so the test does both.
    v.files.CloseAll();
    visit.serial.Close();
  }
}

}  // namespace
}  // namespace horavel
