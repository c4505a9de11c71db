/*
 * Exercises the trap by direct calls, through a log write that fails, and within a whole run, and
 * checks the translation of errno values into the numbers it logs. ProgramEnd is caught by hand so
 * that its status can be compared. The failure count lives in the visit, so each test has its own.
 */
#include <gtest/gtest.h>

#include "data/activity_log.h"
#include "terminal/error_trap.h"
#include "terminal/terminal_test_visit.h"

namespace horavel {
namespace {

TEST(ErrorTrap, EachFailureIsLoggedAndTheFifthEndsTheRun) {
  OpenVisit v;
  for (int n : {53, 61, 57, 70}) ErrorTrap(v.visit, n);
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{
                                "Error # 53 - Check docs for details.", "Error # 61 - Check docs for details.",
                                "Error # 57 - Check docs for details.", "Error # 70 - Check docs for details."}));
  try {
    // The count reaches 5 here. The trap logs before it throws, so number 76 is still recorded.
    ErrorTrap(v.visit, 76);
    FAIL() << "the fifth failure must end the run";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitTooManyFailures);
  }
  EXPECT_EQ(v.h.LogTexts().back(), "Error # 76 - Check docs for details.");
}

TEST(ErrorTrap, AFailureThatCannotBeLoggedEndsAtOnce) {
  OpenVisit v;
  v.visit.config.log = "no/such/dir/horavel.log";
  try {
    // The write fails with 76 and enters the trap, whose own log line fails too. The second entry
    // throws before it stores a number or counts.
    WriteLog(v.visit, "hello");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitTrapFailed);
  }
  EXPECT_EQ(v.visit.lastFailure, 76);
}

TEST(ErrorTrap, FilesReportTheirFailureNumbers) {
  struct Case {
    int err;
    const char* path;
    int number;
  } cases[] = {{ENOENT, "x", 53},    {ENOENT, "/no/such/dir/x", 76}, {EACCES, "x", 70}, {ENOSPC, "x", 61},
               {EIO, "x", 57},       {EMFILE, "x", 67},               {ENOTDIR, "x", 76}, {EROFS, "x", 70}};
  // ENOENT depends on the path: a bare name gives 53, a path through a missing directory gives 76,
  // as ENOTDIR does.
  for (const auto& c : cases) EXPECT_EQ(FailureForErrno(c.err, c.path), c.number) << c.err << " " << c.path;
}

TEST(ErrorTrap, TheRunGoesOnWithTheNextOperation) {
  VisitHarness h;
  h.WriteConfig();
  h.WriteCaller("Ann Smith", 30, true);
  // The existence test fails: it is abandoned as though it found nothing.
  h.files.FailOpen("lastuser.bbs", 57, 1);
  // One failure is below the limit of five, so the run still reaches its ordinary ending for a
  // missing caller file.
  EXPECT_EQ(h.Run("/LOCAL"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), (std::vector<std::string>{"Error # 57 - Check docs for details.", "LASTUSER.BBS not found."}));
}

}  // namespace
}  // namespace horavel
