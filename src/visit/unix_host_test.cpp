// Visits under the host's UNIX build: its aligned caller record in a folder
// per node, names padded with NUL bytes, a telnet client's keys.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "testkit/visit_harness.h"
#include "visit/last_user_file.h"
#include "visit/login.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;
const std::string kToday = "03-05-2026";

// Reads a stored caller record byte for byte; binary mode keeps its bytes untranslated. A file
// that can't be opened gives an empty string rather than an error, so callers have to check what
// they got.
std::string HostRecord(const std::string& name) {
  std::ifstream in(std::string(HORAVEL_SOURCE_DIR) + "/src/data/testdata/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct UnixHost : ::testing::Test {
  VisitHarness h;
  std::string before = HostRecord("lastus-before-door.bbs");
  // Stops a test whose record is missing or cut short, before its body runs. The President's test
  // writes at fixed offsets into this string and relies on that length.
  void SetUp() override { ASSERT_EQ(before.size(), 468u); }
  // The extra lines go after the three limits, so a test names only the settings it is about.
  void Configure(const std::vector<std::string>& extra) {
    std::vector<std::string> config = {"accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"};
    config.insert(config.end(), extra.begin(), extra.end());
    h.WriteConfig(config);
  }
};

TEST_F(UnixHost, ADepositInTheNodesFolderLeavesTheRecordAsTheHostWouldReadIt) {
  Configure({"callerfile node/%t/lastus.bbs"});
  // The folder is lower case although the command line says /T0A: the task number is lowered for
  // the path, while the log below keeps 0A.
  h.WriteFile("node/0a/lastus.bbs", before);
  h.WritePatrons({VisitHarness::Patron("Sam Caller", 0, kToday)});
  h.line.Send("d10\rq");
  EXPECT_EQ(h.Run("/COM1 /T0A"), kExitNormal);
  // The whole file is compared, so a deposit that disturbed a byte outside the expected changes
  // would fail here.
  EXPECT_EQ(h.ReadFile("node/0a/lastus.bbs"), HostRecord("lastus-after-deposit-10.bbs"));
  // An ordinary caller: colour on, no President's functions.
  EXPECT_NE(h.line.Sent().find("\x1b["), std::string::npos);
  // The first letter is left off so that the search still matches if a colour sequence stands
  // between it and the rest.
  EXPECT_EQ(h.line.Sent().find("resident Functions"), std::string::npos);
  EXPECT_EQ(h.LogTexts(), (Lines{"Logged in Sam Caller", "Logged in with 60 minutes left on task 0A.",
                                 "Deposited 10 minutes.", "User will have 50 minutes left.",
                                 std::string("User exited Horavel") + kExitBanner}));
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 10);
}

TEST_F(UnixHost, DeleteEditsTheAmountAsBackspaceDoes) {
  Configure({});
  h.WriteFile("lastuser.bbs", before);
  h.WritePatrons({VisitHarness::Patron("Sam Caller", 0, kToday)});
  // The literal is split because a hex escape takes every hex digit that follows, and \x7f3 would
  // be one escape. The keys are 7, Delete, 3: the 7 is rubbed out and 3 minutes are deposited.
  h.line.Send("d7\x7f" "3\rq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(h.LogTexts().at(2), "Deposited 3 minutes.");
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 3);
}

TEST_F(UnixHost, TheRecordIsNeverReadAsThePackedOne) {
  struct Case {
    std::string setting;
    int status;
    std::string logged;
  } cases[] = {
      {"", kExitNormal, "Logged in Sam Caller"},
      {"callerrecord unix", kExitNormal, "Logged in Sam Caller"},
      {"callerrecord Packed", kExitNoCallerFile,
       "lastuser.bbs holds the UNIX build's caller record (468 bytes, length byte 23), but horavel.cfg says "
       "callerrecord packed."},
  };
  // Each case gets a harness of its own, so no account, log or caller file carries over from the
  // case before.
  for (const Case& c : cases) {
    VisitHarness v;
    v.WriteConfig({c.setting, "newuserfile newuser.txt"});
    v.WriteFile("newuser.txt", "");
    v.WriteFile("lastuser.bbs", before);
    v.line.Send("xq");
    EXPECT_EQ(v.Run("/COM1"), c.status) << c.setting;
    ASSERT_FALSE(v.LogTexts().empty()) << c.setting;
    // No patrons are written here, so an accepted caller is new and the first log entry is the one
    // that adds him.
    EXPECT_EQ(v.LogTexts().front(), c.status == kExitNormal ? "User not in user file.  Added..." : c.logged)
        << c.setting;
    EXPECT_EQ(v.line.Sent().find("resident Functions"), std::string::npos) << c.setting;
    EXPECT_EQ(v.ReadFile("lastuser.bbs"), before) << c.setting;
  }
}

TEST_F(UnixHost, APackedRecordIsRefusedWhereTheUnixLayoutIsNamed) {
  Configure({"callerrecord unix"});
  h.WriteCaller("Ann Smith", 45, true, 10);
  EXPECT_EQ(h.Run("/COM1"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), (Lines{"lastuser.bbs is not the UNIX build's caller record (236 bytes, length byte 0), "
                                 "but horavel.cfg says callerrecord unix."}));
  // The refusal comes before the patrons file is created.
  EXPECT_FALSE(h.Exists("horavel.usr"));
}

TEST_F(UnixHost, TheCallerFileNamesTheNodesFolder) {
  struct Case {
    std::string callerfile, lastuser, tail, path, problem;
  } cases[] = {
      {"", "", "/T07", "lastus07.bbs", ""},
      {"", "nodes/", "", "nodes/lastuser.bbs", ""},
      {"node/%t/lastus.bbs", "ignored/", "/T0A", "node/0a/lastus.bbs", ""},
      {"/srv/max/node/%t/lastus.bbs", "", "/t1f", "/srv/max/node/1f/lastus.bbs", ""},
      {"%t/%t.bbs", "", "/T0b", "0b/0b.bbs", ""},
      {"lastuser.bbs", "", "/T05", "lastuser.bbs", ""},
      {"node/%t/lastus.bbs", "", "/COM1", "",
       "The callerfile line of horavel.cfg (node/%t/lastus.bbs) holds %t, but the command line gives no /T task "
       "number."},
      {"node/%t/lastus.bbs", "", "/T", "",
       "The callerfile line of horavel.cfg (node/%t/lastus.bbs) holds %t, but the command line gives no /T task "
       "number."},
      {"node/%t/lastus.bbs", "", "/T..", "", "The task number /T.. cannot stand in a path: only letters and digits can."},
  };
  // A callerfile setting wins over lastuser, and each %t in it becomes the task number in lower
  // case: %t/%t.bbs with /T0b gives 0b/0b.bbs. Without %t the task number is ignored. With both
  // settings empty it goes into the default name, as in lastus07.bbs. A problem always comes with
  // an empty path.
  for (const Case& c : cases) {
    BankConfig config;
    config.callerfile = c.callerfile;
    config.lastuser = c.lastuser;
    LastUserPath got = LastUserPathFor(config, ParseCommandTail(c.tail));
    EXPECT_EQ(got.path, c.path) << c.callerfile << " " << c.tail;
    EXPECT_EQ(got.problem, c.problem) << c.callerfile << " " << c.tail;
  }
}

TEST_F(UnixHost, ANodeWithoutItsFolderEndsWithThePathInTheLog) {
  Configure({"callerfile node/%t/lastus.bbs"});
  EXPECT_EQ(h.Run("/LOCAL /T0c"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), (Lines{"NODE/0C/LASTUS.BBS not found."}));
}

TEST_F(UnixHost, ANamePaddedWithNulBytesIsOneAccountInTheLogAndTheList) {
  // The account a NUL-padded name got before its padding was read as such.
  PatronRecord old = VisitHarness::Patron("Sam Caller", 12, kToday);
  // 10 letters and 26 NUL bytes fill the 36 characters of the name.
  old.name = std::string("Sam Caller") + std::string(26, '\0');
  PatronRecord president = VisitHarness::Patron("The President", 0, kToday);
  Configure({});
  h.WritePatrons({old, president});
  std::string record = before;
  record[142] = 10;  // the President's own access level
  // Copies the 13 letters without a terminator; they cover the shorter name already there, and the
  // padding after them stays.
  std::memcpy(record.data(), "The President", 13);
  h.WriteFile("lastuser.bbs", record);
  // p opens the President's menu, l asks for the list and n declines the keyword search.
  h.line.Send("pln");
  h.line.Send("xq", 60000);  // after the list: its pause, then Quit
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  const std::string& sent = h.line.Sent();
  EXPECT_EQ(sent.find('\0'), std::string::npos);
  EXPECT_NE(sent.find("Sam Caller" + std::string(26, ' ')), std::string::npos);
  // Still two accounts: the caller's padded name matched the President's record on file, so none
  // was added.
  EXPECT_EQ(h.ReadPatrons().size(), 2u);
  EXPECT_EQ(h.LogTexts().front(), "Logged in The President");
}

}  // namespace
}  // namespace horavel
