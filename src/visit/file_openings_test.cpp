// A visit opens horavel.usr, the log and the host's caller file once, and
// keeps them: every count, lookup, add, save, log line and write-back after
// that uses the file in hand while its name still stands for it. A kill
// replaces horavel.usr, and the new file is opened once more.
#include <gtest/gtest.h>

#include <string>

#include "platform/program_end.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

TEST(FileOpenings, AVisitOpensThePatronFileTheLogAndTheCallerFileOnce) {
  struct Case {
    const char* what;
    const char* caller;
    int privilege;
    const char* keys;
    const char* shows;  // on the caller's screen or in the log: the visit did it
    int patronFileOpenings;
  } cases[] = {
      {"a new patron's add and deposit", "Dee New", 5, "xd10\rq", "Deposited 10 minutes.", 1},
      {"a deposit", "Ann Smith", 5, "d10\rq", "Deposited 10 minutes.", 1},
      {"a withdrawal and a transfer", "Ann Smith", 5, "w30\rtbob\ry20\rq", "Transferred 20 minutes to Bob Jones.", 1},
      {"the President's totals of today", "Pat Boss", 10, "ptxq", "BANK STATISTICS FOR", 1},
      {"the President's kill, which makes horavel.usr anew", "Pat Boss", 10, "pkbob\ryq",
       "Killed the account of Bob Jones", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitHarness h;
    h.WriteConfig({"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60",
                   "translimit 30"});
    h.WriteFile("newuser.txt", "Welcome.\r\n");
    h.WriteCaller(c.caller, 60, false, c.privilege);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, "03-05-2026"),
                    VisitHarness::Patron("Bob Jones", 10, "03-05-2026"),
                    VisitHarness::Patron("Pat Boss", 70, "03-05-2026")});
    h.line.Send(c.keys);
    EXPECT_EQ(h.Run("/COM1"), kExitNormal);
    EXPECT_NE((h.LogFile() + h.line.Sent()).find(c.shows), std::string::npos);
    EXPECT_EQ(h.files.OpensOf("horavel.usr"), c.patronFileOpenings);
    EXPECT_EQ(h.files.OpensOf("horavel.log"), 1);
    EXPECT_EQ(h.files.OpensOf("lastuser.bbs"), 1) << "read at start-up, written back through the same opening";
    const auto logs = h.LogTexts();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), "User exited Horavel - Horavel v2.8 time bank") << h.LogFile();
    for (const std::string& line : logs) EXPECT_EQ(line.find("Error #"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace horavel
