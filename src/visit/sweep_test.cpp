// Sweeps over every saving path of a visit: a kill before each file
// operation in turn (with and without the loss of what was not flushed),
// and each kind of file operation failing at each point. After every run,
// at rest: the count file goes with the whole records, no account is lost
// or doubled, the caller is never poorer, a visit that ended normally moved
// no minute out of thin air, and the log claims nothing the files deny.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

const std::string kToday = "03-05-2026";
const std::vector<std::string> kConfig = {"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60",
                                          "maxwithdrawlimit 60",     "translimit 30"};
const int kMinutes = 60;

std::vector<PatronRecord> Bank() {
  return {VisitHarness::Patron("Ann Smith", 100, kToday), VisitHarness::Patron("Bob Jones", 10, kToday),
          VisitHarness::Patron("Cy Young", 20, kToday), VisitHarness::Patron("Pat Boss", 70, kToday)};
}

enum class Ending { kKeys, kF5, kHangUp };

struct Path {
  const char* what;
  const char* caller;
  int privilege;
  std::string keys;
  Ending ending;
  int balance;  // the caller's balance after a visit that ended as it should
  int status = kExitNormal;  // ... and its exit status
  bool transfers = false;    // 20 minutes to Bob Jones
};

const Path kPaths[] = {
    {"a new patron's add and deposit", "Dee New", 5, "xd10\rq", Ending::kKeys, 10},
    {"a deposit", "Ann Smith", 5, "d10\rq", Ending::kKeys, 110},
    {"a withdrawal", "Ann Smith", 5, "w20\rq", Ending::kKeys, 80},
    {"a withdrawal, then a transfer", "Ann Smith", 5, "w30\rtbob\ry20\rq", Ending::kKeys, 50, kExitNormal, true},
    {"a deposit, then the President's menu", "Pat Boss", 10, "d10\rpq", Ending::kKeys, 80},
    {"a freeze", "Pat Boss", 10, "pfcy\ryq", Ending::kKeys, 70},
    {"an edit", "Pat Boss", 10, "pecy\rya500\rxqxq", Ending::kKeys, 70},
    {"a kill", "Pat Boss", 10, "pkcy\ryq", Ending::kKeys, 70},
    // The two endings that write back only what was saved before them.
    {"a deposit, then the hidden return", "Ann Smith", 5, "d10\rr", Ending::kKeys, 100},
    {"a deposit, then F5", "Ann Smith", 5, "d10\r", Ending::kF5, 110},
    {"a deposit, then a hang-up", "Ann Smith", 5, "d10\r", Ending::kHangUp, 100, kExitCarrierLost},
    {"a withdrawal and a transfer, then a hang-up", "Ann Smith", 5, "w30\rtbob\ry20\r", Ending::kHangUp, 50,
     kExitCarrierLost, true},
};

void PrintTo(const Path& p, std::ostream* out) { *out << p.what; }

std::string Name(const Path& p) {
  std::string name;
  for (const char* c = p.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
  return name;
}

// One visit of a path on a fresh bank, set up to fail by `arrange`.
struct Outcome {
  VisitHarness h;
  int status = -1;

  Outcome(const Path& p, const std::function<void(FaultyFiles&)>& arrange) {
    h.WriteConfig(kConfig);
    h.WriteFile("newuser.txt", "Welcome.\r\n");
    h.WriteCaller(p.caller, kMinutes, false, p.privilege);
    h.WritePatrons(Bank());
    arrange(h.files);
    h.line.Send(p.keys);
    if (p.ending == Ending::kF5) h.keyboard.Type(ExtendedKey(scan::kF5), 5000);
    if (p.ending == Ending::kHangUp) h.line.HangUp(5000);
    status = h.Run("/COM1");
    h.files.CrashAt(0);
    h.files.ClearFailures();
    h.files.DropUnsyncedOnCrash(false);
    h.line.HangUp(-1);
  }
  bool Crashed() const { return status == VisitHarness::kCrashed; }
  bool Logged(const std::string& part) const {
    auto logs = h.LogTexts();
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// The invariants, on what the run left.
void Check(Outcome& r, const Path& p) {
  VisitHarness& h = r.h;
  const std::string usr = h.ReadFile("horavel.usr");
  EXPECT_EQ(usr.size() % PatronRecord::kSize, 0u) << "a partial record";
  auto records = h.ReadPatrons();
  std::map<std::string, int> names;
  std::map<std::string, PatronRecord> byName;
  for (const auto& rec : records) {
    ++names[rec.TrimmedName()];
    byName[rec.TrimmedName()] = rec;
  }
  const bool kill = std::string(p.what) == "a kill";
  for (const char* name : {"Ann Smith", "Bob Jones", "Pat Boss"}) EXPECT_EQ(names[name], 1) << name;
  if (kill) {
    EXPECT_LE(names["Cy Young"] + names["DELETEME"], 1);
  } else {
    EXPECT_EQ(names["Cy Young"], 1);
    EXPECT_EQ(names["DELETEME"], 0);
  }
  EXPECT_LE(names["Dee New"], 1);

  // The minutes: the caller's, his balance, and Bob's, who may get some.
  int before = kMinutes + 10;
  for (const auto& rec : Bank())
    if (rec.TrimmedName() == p.caller) before += rec.timeBalance;
  const int own = byName.count(p.caller) ? byName[p.caller].timeBalance : 0;
  const int total = h.ReadCaller().MinutesLeft() + own + byName["Bob Jones"].timeBalance;
  EXPECT_GE(total, before) << "the caller is poorer";
  const bool undoFailed = r.Logged("failed too") || r.Logged("could not be undone");
  if (!r.Crashed() && !undoFailed) {
    EXPECT_EQ(total, before) << "minutes made or lost with no word in the log:\n" << h.LogFile() << "host "
                             << h.ReadCaller().MinutesLeft() << ", account " << own;
  }
  if (!r.Crashed() && h.files.Injections() == 0) {
    EXPECT_EQ(r.status, p.status);
    EXPECT_EQ(own, p.balance);
    EXPECT_EQ(byName["Bob Jones"].timeBalance, p.transfers ? 30 : 10);
  }

  // What the log claims.
  if (r.Logged("Transferred 20 minutes to Bob Jones.")) {
    EXPECT_EQ(byName["Bob Jones"].timeBalance, 30);
  }
  if (r.Logged("Froze the account of Cy Young.")) {
    EXPECT_EQ(byName["Cy Young"].lastVisit, kFrozenMark);
  }
  if (r.Logged("Edited the account of Cy Young")) {
    EXPECT_EQ(byName["Cy Young"].timeBalance, 500);
  }
  if (r.Logged("Killed the account of Cy Young")) {
    EXPECT_EQ(names["Cy Young"], 0);
  }
  // The leaving line gives what the host's record holds.
  const std::string willHave = "User will have ";
  for (const auto& text : h.LogTexts()) {
    if (!r.Crashed() && text.rfind(willHave, 0) == 0) {
      EXPECT_EQ(text, willHave + std::to_string(h.ReadCaller().MinutesLeft()) + " minutes left.");
    }
  }
  if (!undoFailed && (r.Logged("put back as it was") || r.Logged("moves are undone"))) {
    EXPECT_EQ(total, before);
  }

  // The next visit of the same caller reads what is there, repairs the
  // count, and finds every account once.
  h.line.Send("xq");
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);
  auto after = h.ReadPatrons();
  EXPECT_EQ(h.ReadCount(), static_cast<int>(after.size()));
  std::map<std::string, int> again;
  for (const auto& rec : after) ++again[rec.TrimmedName()];
  for (const auto& [name, n] : again) EXPECT_EQ(n, name == "DELETEME" ? again[name] : 1) << name;
  EXPECT_EQ(again[p.caller], 1) << "the next visit finds or opens his account";
}

const char* const kOpNames[] = {"open", "read", "write", "append", "length", "truncate",
                                "sync", "close", "lock", "remove", "rename"};

class Sweep : public ::testing::TestWithParam<Path> {};

// Kills before each file operation in turn, until the visit gets through;
// `dropUnsynced` also loses what was written and not flushed.
void KillAtEachOperation(const Path& p, bool dropUnsynced) {
  for (int at = 1;; ++at) {
    SCOPED_TRACE(std::string(p.what) + ", killed at file operation " + std::to_string(at));
    Outcome r(p, [&](FaultyFiles& f) {
      f.CrashAt(at);
      f.DropUnsyncedOnCrash(dropUnsynced);
    });
    Check(r, p);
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
            Outcome r(p, [&](FaultyFiles& f) { f.Fail(op, file, number, times, skip); });
            const int injected = r.h.files.Injections();
            Check(r, p);
            if (injected == 0) break;
            ASSERT_LT(skip, 1000);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sweep, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& path) { return Name(path.param); });

}  // namespace
}  // namespace horavel
