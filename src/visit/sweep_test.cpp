// Sweeps over every saving path of a visit: a kill before each file
// operation in turn (with and without the loss of what was not flushed),
// and each kind of file operation failing at each point. After every run
// the invariants of sweep_checks.h must hold.
#include <gtest/gtest.h>

#include <string>

#include "testkit/visit_harness.h"
#include "testkit/sweep_checks.h"

namespace horavel {
namespace {

using sweep::Check;
using sweep::Outcome;
using sweep::Path;

const char* const kOpNames[] = {"open", "read", "write", "append", "length", "truncate",
                                "sync", "close", "lock", "remove", "rename"};

class Sweep : public ::testing::TestWithParam<Path> {};

// Kills before each file operation in turn, until the visit gets through;
// `dropUnsynced` also loses what was written and not flushed.
void KillAtEachOperation(const Path& p, bool dropUnsynced) {
  for (int at = 1;; ++at) {
    SCOPED_TRACE(std::string(p.what) + ", killed at file operation " + std::to_string(at));
    Outcome r(p, [&](VisitHarness& h) {
      h.files.CrashAt(at);
      h.files.DropUnsyncedOnCrash(dropUnsynced);
    });
    Check(r, p, r.h.files.Injections() == 0);
    if (!r.Crashed()) {
      EXPECT_EQ(r.status, p.status);
      break;
    }
    ASSERT_LT(at, 1000) << "the visit never ends";
  }
}

TEST_P(Sweep, AKillAtEachFileOperationLosesNothing) { KillAtEachOperation(GetParam(), false); }

TEST_P(Sweep, AKillAtEachFileOperationLosingWhatWasNotFlushedLosesNothing) { KillAtEachOperation(GetParam(), true); }

// Each kind of operation fails with each number, once or from then on,
// after 0, 1, 2, ... calls of it have worked, until the visit makes fewer.
TEST_P(Sweep, EachFileOperationFailingAtEachPointLosesNothing) {
  const Path& p = GetParam();
  // Every file at once (the log too), or one file while the others work.
  for (const char* file : {"", "horavel.usr", "horavel.hdr", "lastuser.bbs"}) {
    for (FileOp op : {FileOp::kWrite, FileOp::kSync, FileOp::kOpen, FileOp::kRename, FileOp::kTruncate}) {
      for (int number : {61, 57, 70}) {
        for (int times : {1, -1}) {
          for (int skip = 0;; ++skip) {
            SCOPED_TRACE(std::string(p.what) + ", " + kOpNames[static_cast<int>(op)] + " of " +
                         (*file ? file : "every file") + " failing with " + std::to_string(number) + " " +
                         (times == 1 ? "once" : "from then on") + " after " + std::to_string(skip));
            Outcome r(p, [&](VisitHarness& h) { h.files.Fail(op, file, number, times, skip); });
            const int injected = r.h.files.Injections();
            Check(r, p, injected == 0);
            if (injected == 0) break;
            ASSERT_LT(skip, 1000);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sweep, ::testing::ValuesIn(sweep::Paths()),
                         [](const ::testing::TestParamInfo<Path>& path) { return sweep::Name(path.param); });

}  // namespace
}  // namespace horavel
