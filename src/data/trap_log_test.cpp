/*
 * Checks when the error trap ends the run and what it logs on the way. Endings arrive as a
 * ProgramEnd exception, so the tests catch it and compare its status, and a FAIL after the call
 * covers the case where nothing is thrown. The last tests check the failure numbers that files
 * give and a whole run that carries on after a trapped failure.
 */
#include <gtest/gtest.h>

#include "data/activity_log.h"
#include "platform/error_trap.h"
#include "testkit/open_visit.h"

namespace horavel {
namespace {

TEST(ErrorTrap, EachFailureIsLoggedAndTheFifthEndsTheRun) {
  OpenVisit v;
  // Four failures are logged and return; the fifth throws, and its own line must be in the log
  // before that.
  for (int n : {53, 61, 57, 70}) v.visit.trap.Report(n);
  EXPECT_EQ(v.h.LogTexts(), (std::vector<std::string>{
                                "Error # 53 - Check docs for details.", "Error # 61 - Check docs for details.",
                                "Error # 57 - Check docs for details.", "Error # 70 - Check docs for details."}));
  try {
    v.visit.trap.Report(76);
    FAIL() << "the fifth failure must end the run";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitTooManyFailures);
  }
  EXPECT_EQ(v.h.LogTexts().back(), "Error # 76 - Check docs for details.");
}

TEST(ErrorTrap, AFailureThatCannotBeLoggedEndsAtOnce) {
  OpenVisit v;
  v.visit.log.SetPath("no/such/dir/horavel.log");
  try {
    v.visit.log.WriteLog("hello");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitTrapFailed);
  }
  // The missing directory makes the log's own opening fail with 76, and that is the number kept.
  EXPECT_EQ(v.visit.trap.LastFailure(), 76);
}

// The endings the trap decides while a hold is on come when the last hold
// goes: the fifth failure, and a failure whose log line failed.
TEST(ErrorTrap, AnEndingDecidedDuringAHoldComesWhenItGoes) {
  struct Case {
    const char* what;
    int failures;
    const char* logPath;
    int status;
  } cases[] = {{"the fifth failure", 5, "horavel.log", kExitTooManyFailures},
               {"a failure that cannot be logged", 1, "no/such/dir/horavel.log", kExitTrapFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenVisit v;
    v.visit.log.SetPath(c.logPath);
    bool afterTheFailures = false, ended = false;
    try {
      // The ending is thrown when this outer hold goes, so it must lie inside the try block.
      ErrorTrap::EndingHold outer(v.visit.trap);
      {
        ErrorTrap::EndingHold inner(v.visit.trap);
        for (int i = 0; i < c.failures; ++i) v.visit.trap.Report(61);
      }
      // Reached with the inner hold gone and the outer one still on: a trap that ended the run at
      // the first release would skip this line.
      afterTheFailures = true;
    } catch (const ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.status, c.status);
    }
    EXPECT_TRUE(afterTheFailures) << "the ending came inside the hold";
    EXPECT_TRUE(ended) << "the ending never came";
  }
}

TEST(ErrorTrap, FilesReportTheirFailureNumbers) {
  struct Case {
    int err;
    int number;
  } cases[] = {{ENOENT, 53}, {EACCES, 70}, {ENOSPC, 61}, {EIO, 57}, {EMFILE, 67}, {ENOTDIR, 76}, {EROFS, 70}};
  for (const auto& c : cases) EXPECT_EQ(FailureForErrno(c.err), c.number) << c.err;
  // A missing file and a missing directory differ.
  PosixFiles files(std::filesystem::temp_directory_path().string());
  FileHandle handle = kNoFile;
  // The directory exists here and only the name is missing: 53, against 76 below.
  EXPECT_EQ(files.Open("no-such-file-of-horavel", OpenMode::kRead, handle), 53);
  EXPECT_EQ(files.Open("no/such/dir/x", OpenMode::kRead, handle), 76);
}

TEST(ErrorTrap, TheRunGoesOnWithTheNextOperation) {
  VisitHarness h;
  h.WriteConfig();
  h.WriteCaller("Ann Smith", 30, true);
  // The existence test fails: it is abandoned as though it found nothing.
  h.files.FailOpen("lastuser.bbs", 57, 1);
  EXPECT_EQ(h.Run("/LOCAL"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), (std::vector<std::string>{"Error # 57 - Check docs for details.", "LASTUSER.BBS not found."}));
}

}  // namespace
}  // namespace horavel
