// Sixteen nodes on one bank at once, in rounds: deposits, withdrawals and
// transfers between patrons whose moves overlap, two patrons each on two nodes,
// the President freezing, editing and killing. At a file operation picked at
// random a node is killed (SIGKILL), gets SIGTERM or SIGHUP (raised there, or
// sent by the test process and arriving whenever it does), or its caller
// hangs up; now and then the check tool's repair runs, while the nodes do or
// once they are at rest. After each round, at rest: every account once, the
// count right after the next reading, a signal or a hang-up ending the visit
// as a lost carrier, and the minutes of the callers and their accounts never
// fewer than before the round, and exactly as many when no node was killed.
// HORAVEL_STRESS_ROUNDS sets the number of rounds, HORAVEL_STRESS_SEED the
// seed of the random choices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/activity_log.h"
#include "data/bank_files_repair.h"
#include "platform/clock.h"
#include "platform/error_trap.h"
#include "platform/program_end.h"
#include "platform/signal_endings.h"
#include "testkit/node.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"

namespace horavel {
namespace {

const std::string kToday = "03-05-2026";
const std::string kDropped = "User dropped carrier while online.";

struct Caller {
  const char* name;
  const char* task;
  int privilege;
  bool counted;  // his minutes and balance are in the sum that must hold
};

// Ann and Bob are each on two nodes at once; Eve comes as a new patron
// whenever the President has killed her, so neither her minutes nor her
// account count. Node 09 is the check visit's.
const Caller kCallers[] = {
    {"Ann Smith", "01", 5, true}, {"Ann Smith", "02", 5, true}, {"Bob Jones", "03", 5, true},
    {"Cy Young", "04", 5, true},  {"Pat Boss", "05", 10, true}, {"Eve Extra", "06", 5, false},
    {"Bob Jones", "07", 5, true}, {"Gus Gray", "08", 5, true},  {"Hal Hill", "10", 5, true},
    {"Ivy Ink", "11", 5, true},   {"Jon Jay", "12", 5, true},   {"Kim Kerr", "13", 5, true},
    {"Lou Lamb", "14", 5, true},  {"Max Moss", "15", 5, true},  {"Ned Nash", "16", 5, true},
    {"Cy Young", "17", 5, true},
};
// The patrons whose balances are in the sum that must hold, and the
// keyword each is found by in a transfer search.
const char* const kCounted[] = {"Ann Smith", "Bob Jones", "Cy Young", "Pat Boss", "Gus Gray", "Hal Hill",
                                "Ivy Ink",   "Jon Jay",   "Kim Kerr", "Lou Lamb", "Max Moss", "Ned Nash"};
// Where the patrons who only move time send theirs: two rings of three
// and two more into the first patrons, so that every transfer overlaps
// another's.
const std::map<std::string, std::string> kSendsTo = {{"Gus Gray", "hal"}, {"Hal Hill", "ivy"}, {"Ivy Ink", "gus"},
                                                     {"Jon Jay", "kim"},  {"Kim Kerr", "lou"}, {"Lou Lamb", "jay"},
                                                     {"Max Moss", "ann"}, {"Ned Nash", "max"}};

constexpr int kNodes = static_cast<int>(std::size(kCallers));

// The keys of each node in a round; `n` varies the amounts.
std::string Keys(const Caller& c, int n) {
  const std::string name = c.name;
  const std::string a = std::to_string(1 + n % 5), b = std::to_string(1 + n % 3);
  if (name == "Ann Smith") return "d" + a + "\rtbob\ry" + b + "\rw" + b + "\rq";
  if (name == "Bob Jones") return "w" + a + "\rtcy\ry" + b + "\rd" + b + "\rq";
  if (name == "Cy Young") return "d" + b + "\rtann\ry" + a + "\rq";
  if (name == "Pat Boss") {
    const std::string functions[] = {"pffay\ryq", "pedee\rya" + std::to_string(10 * n) + "\rxqxq", "pkeve\ryq"};
    return "d" + b + "\r" + functions[n % 3];
  }
  if (const auto to = kSendsTo.find(name); to != kSendsTo.end())
    return "w" + b + "\rt" + to->second + "\ry" + a + "\rd" + b + "\rq";
  return "xd" + a + "\rq";
}

// What comes to a node from outside, at one of its file operations.
enum class Event { kNone, kKill, kTerm, kHup, kHangUp };
const char* const kEventNames[] = {"none", "SIGKILL", "SIGTERM", "SIGHUP", "hang-up"};

struct Plan {
  Event event = Event::kNone;
  int at = 0;                 // the file operation, from 1
  bool sent = false;          // a signal the test process sends when told, arriving later
  bool remote = false;        // the caller is on COM1 and types on the line
  bool startsRepair = false;  // the operation `at` starts the round's repair
};

// A third of the nodes are killed, a third get a signal or a hang-up, at one
// of their first 120 file operations; half the callers are on the line.
Plan MakePlan(std::mt19937& random) {
  Plan plan;
  const Event kinds[] = {Event::kKill,   Event::kKill, Event::kKill, Event::kTerm, Event::kHup,
                         Event::kHangUp, Event::kNone, Event::kNone, Event::kNone};
  plan.event = kinds[random() % std::size(kinds)];
  plan.at = 1 + static_cast<int>(random() % 120);
  plan.sent = random() % 2 == 0;
  plan.remote = plan.event == Event::kHangUp || random() % 2 == 0;
  return plan;
}

// What a node tells the test process: its number when its event comes, or
// that the repair is to start.
constexpr char kStartRepair = 'R';

struct Sum {
  int minutes = 0;
  std::map<std::string, int> names;
};

Sum Count(const VisitHarness& bank) {
  Sum sum;
  for (const auto& r : bank.ReadPatrons()) {
    ++sum.names[r.TrimmedName()];
    for (const char* name : kCounted)
      if (r.TrimmedName() == name) sum.minutes += r.timeBalance;
  }
  for (const auto& c : kCallers)
    if (c.counted) sum.minutes += bank.ReadCaller(std::string("lastus") + c.task + ".bbs").MinutesLeft();
  return sum;
}

bool OnScreen(const ScreenModel& screen, const std::string& text) {
  for (int row = 1; row <= 24; ++row)
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

// The check tool's repair, as `horavel-check --repair` makes it: under the
// nodes' lock, what a check finds is set right, and a check after it, still
// under the lock, must find the files sound. Gives the faults set right, or
// -1 when the files are not sound afterwards (printed).
int RepairAndCheck(const std::string& dir) {
  PosixFiles files(dir);
  ErrorTrap trap;
  SystemClock clock;
  ActivityLog log(files, clock, trap);
  PatronStore patrons(files, trap, log);
  patrons.SetLockWait(5000);
  PatronLock lock(patrons);
  if (!lock.Held()) return -1;
  int repaired = 0;
  for (const RepairOutcome& o : RepairBankFiles(patrons, lock, files, CheckBankFiles(files))) repaired += o.repaired;
  const BankFilesCheck after = CheckBankFiles(files);
  for (const BankFinding& f : after.findings)
    std::fprintf(stderr, "after the repair: fault %d at record %ld\n", static_cast<int>(f.fault), f.record);
  return after.Sound() ? repaired : -1;
}

// A node's visit in its own process; ends the process with the visit's
// exit status, or 97 when a signal or hang-up that came while the caller
// still had keys to type did not end the visit as a lost carrier.
[[noreturn]] void RunNode(const VisitHarness& bank, int i, const Plan& plan, const std::string& keys, int tell) {
  const Caller& c = kCallers[i];
  InstallEndingSignalHandlers();
  Node node(bank.dir);
  const auto told = [tell](char what) {
    while (write(tell, &what, 1) < 0 && errno == EINTR) {
    }
  };
  bool came = false, late = false;
  const int signal = plan.event == Event::kTerm ? SIGTERM : SIGHUP;
  switch (plan.event) {
    case Event::kNone:
      if (plan.startsRepair) node.faulty.ActAt(plan.at, [&] { told(kStartRepair); });
      break;
    case Event::kKill:
      node.faulty.CrashAt(plan.at);
      node.faulty.CrashBy([&] {
        told(static_cast<char>(i));
        raise(SIGKILL);
      });
      break;
    case Event::kTerm:
    case Event::kHup:
    case Event::kHangUp:
      node.faulty.ActAt(plan.at, [&] {
        came = true;
        // Once the caller has typed his last key the visit goes to its end,
        // which it may reach before it looks again.
        late = plan.remote ? !node.line.NextArrivalMs() : !node.keyboard.NextStepAtMs();
        told(static_cast<char>(i));
        if (plan.event == Event::kHangUp) {
          node.line.HangUp(0);
        } else if (!plan.sent) {
          raise(signal);
        }
      });
      break;
  }
  if (plan.remote) {
    node.line.Send(keys);
  } else {
    node.keyboard.TypeText(keys);
  }
  const std::string tail = std::string(plan.remote ? "/COM1" : "/LOCAL") + " /T" + c.task;
  int status = 95;
  try {
    status = RunProgram(node.platform, tail);
  } catch (const FakeClockStuck&) {
    status = 96;  // still waiting for keys an hour later
  } catch (...) {
  }
  const bool atTheOperation = plan.event == Event::kHangUp || !plan.sent;
  // A visit turned away ends without a step more, writing nothing.
  const bool turnedAway = OnScreen(node.screen, "on another node just now");
  if (came && atTheOperation && !late && !turnedAway && status != kExitCarrierLost) {
    std::fprintf(stderr, "%s on node %s: a %s before the last key ended the visit with %d\n", c.name, c.task,
                 kEventNames[static_cast<int>(plan.event)], status);
    status = 97;
  }
  if (status == kExitUnexpected || status >= 95) {
    std::fprintf(stderr, "%s on node %s ended with %d, its keys %s:\n", c.name, c.task, status, keys.c_str());
    for (int row = 1; row <= 24; ++row) std::fprintf(stderr, "| %s\n", node.screen.RowText(row).c_str());
  }
  _exit(status);
}

TEST(SweepNodes, RoundsOfNodesKilledAtRandomLoseNothing) {
  int rounds = 30;
  if (const char* set = std::getenv("HORAVEL_STRESS_ROUNDS")) rounds = std::max(1, std::atoi(set));
  VisitHarness bank;
  bank.WriteConfig({"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 30000", "maxwithdrawlimit 30000",
                    "translimit 30000"});
  bank.WriteFile("newuser.txt", "Welcome.\r\n");
  std::vector<PatronRecord> patrons = {VisitHarness::Patron("Dee Dunn", 0, kToday),
                                       VisitHarness::Patron("Fay Fox", 0, kToday)};
  for (const char* name : kCounted) patrons.push_back(VisitHarness::Patron(name, 100, kToday));
  bank.WritePatrons(patrons);
  unsigned seed = 20261221;
  if (const char* set = std::getenv("HORAVEL_STRESS_SEED")) seed = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
  std::mt19937 random(seed);
  // Events that came, by kind; signals sent by the test process apart.
  std::map<Event, int> came;
  int sent = 0, repairsWhileRunning = 0, repairsAtRest = 0, setRight = 0, lostCarriers = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round is a new call: the host gives every caller his time again,
    // so that a long run never leaves callers whose time is used up.
    for (const auto& c : kCallers)
      bank.WriteCaller(c.name, 200, false, c.privilege, std::string("lastus") + c.task + ".bbs");
    const Sum before = Count(bank);
    const int droppedBefore = VisitHarness::Occurrences(bank.LogFile(), kDropped);
    // One round in four repairs: half of them while the nodes run, started
    // by a node with nothing else to do, at one of its file operations.
    const bool repair = random() % 4 == 0;
    const bool repairWhileRunning = repair && random() % 2 == 0;
    std::vector<Plan> plans;
    for (int i = 0; i < kNodes; ++i) plans.push_back(MakePlan(random));
    if (repairWhileRunning) {
      auto idle = std::find_if(plans.begin(), plans.end(), [](const Plan& p) { return p.event == Event::kNone; });
      if (idle == plans.end()) idle = plans.begin() + static_cast<int>(random() % kNodes);
      idle->event = Event::kNone;
      idle->startsRepair = true;
    }
    int tells[2], repairGo[2];
    ASSERT_EQ(pipe(tells), 0);
    ASSERT_EQ(pipe(repairGo), 0);
    StartingLine together;
    std::vector<pid_t> nodes;
    for (int i = 0; i < kNodes; ++i) {
      const std::string keys = Keys(kCallers[i], static_cast<int>(random() % 1000));
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(tells[0]);
        close(repairGo[0]);
        close(repairGo[1]);
        if (!together.WaitForGo()) _exit(90);
        RunNode(bank, i, plans[i], keys, tells[1]);
      }
      nodes.push_back(pid);
    }
    pid_t repairer = -1;
    if (repairWhileRunning) {
      repairer = fork();
      ASSERT_GE(repairer, 0);
      if (repairer == 0) {
        together.StartAll();  // its copy of the go, which the nodes wait for
        close(tells[0]);
        close(tells[1]);
        close(repairGo[1]);
        char go;
        if (read(repairGo[0], &go, 1) < 0) _exit(90);
        const int repaired = RepairAndCheck(bank.dir.string());
        _exit(repaired < 0 ? 100 : std::min(repaired, 50));
      }
    }
    close(tells[1]);
    close(repairGo[0]);
    together.StartAll();
    // Until every node has gone: signals to send, and the repair to start.
    std::vector<bool> eventCame(kNodes, false);
    char what;
    ssize_t n;
    while ((n = read(tells[0], &what, 1)) != 0) {
      if (n < 0) {
        ASSERT_EQ(errno, EINTR);
        continue;
      }
      if (what == kStartRepair) {
        close(repairGo[1]);
        repairGo[1] = -1;
        continue;
      }
      ASSERT_TRUE(what >= 0 && what < kNodes) << static_cast<int>(what);
      const Plan& plan = plans[static_cast<std::size_t>(what)];
      eventCame[static_cast<std::size_t>(what)] = true;
      ++came[plan.event];
      if (plan.sent && (plan.event == Event::kTerm || plan.event == Event::kHup)) {
        kill(nodes[static_cast<std::size_t>(what)], plan.event == Event::kTerm ? SIGTERM : SIGHUP);
        ++sent;
      }
    }
    close(tells[0]);
    // A repair whose node never reached its operation starts now, at rest.
    if (repairGo[1] >= 0) close(repairGo[1]);

    bool anyKilled = false;
    int carrierLost = 0;
    for (int i = 0; i < kNodes; ++i) {
      const Caller& c = kCallers[i];
      const Plan& plan = plans[static_cast<std::size_t>(i)];
      SCOPED_TRACE(std::string(c.name) + " on node " + c.task + ", " + kEventNames[static_cast<int>(plan.event)] +
                   " at operation " + std::to_string(plan.at) + (plan.sent ? ", sent" : ""));
      int status = 0;
      ASSERT_EQ(waitpid(nodes[static_cast<std::size_t>(i)], &status, 0), nodes[static_cast<std::size_t>(i)]);
      if (eventCame[static_cast<std::size_t>(i)] && plan.event == Event::kKill) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        anyKilled = true;
        continue;
      }
      // A signal or a hang-up ends the visit as a lost carrier, or comes
      // too late to change it; a visit with nothing from outside never ends
      // so, and Ann's second node is turned away.
      ASSERT_TRUE(WIFEXITED(status)) << status;
      const int code = WEXITSTATUS(status);
      EXPECT_NE(code, kExitUnexpected);
      EXPECT_LT(code, 95);
      if (eventCame[static_cast<std::size_t>(i)]) {
        EXPECT_TRUE(code == kExitCarrierLost || code == kExitNormal) << code;
      } else {
        EXPECT_NE(code, kExitCarrierLost);
      }
      carrierLost += code == kExitCarrierLost;
    }
    lostCarriers += carrierLost;
    if (repairer > 0) {
      int status = 0;
      ASSERT_EQ(waitpid(repairer, &status, 0), repairer);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_LT(WEXITSTATUS(status), 100) << "the files were not sound after the repair under the lock";
      setRight += WEXITSTATUS(status) < 100 ? WEXITSTATUS(status) : 0;
      ++repairsWhileRunning;
    }
    // Every lost carrier is logged as such, once.
    EXPECT_EQ(VisitHarness::Occurrences(bank.LogFile(), kDropped) - droppedBefore, carrierLost);
    EXPECT_EQ(bank.ReadFile("horavel.usr").size() % PatronRecord::kSize, 0u) << "a partial record";
    const Sum after = Count(bank);
    EXPECT_GE(after.minutes, before.minutes) << "minutes lost";
    if (!anyKilled) {
      EXPECT_EQ(after.minutes, before.minutes) << "minutes made or lost with no node killed";
    }
    for (const char* name : kCounted) EXPECT_EQ(after.names.at(name), 1) << name;
    for (const char* name : {"Dee Dunn", "Fay Fox"}) EXPECT_EQ(after.names.at(name), 1) << name;
    EXPECT_LE(after.names.count("Eve Extra") ? after.names.at("Eve Extra") : 0, 1);
    // What a round leaves wrong is all the repair's to set right.
    {
      PosixFiles files(bank.dir.string());
      for (const BankFinding& f : CheckBankFiles(files).findings)
        EXPECT_TRUE(Repairable(f.fault)) << static_cast<int>(f.fault) << " at record " << f.record;
    }
    if (repair && !repairWhileRunning) {
      const int repaired = RepairAndCheck(bank.dir.string());
      EXPECT_GE(repaired, 0) << "the files were not sound after the repair";
      setRight += std::max(repaired, 0);
      ++repairsAtRest;
      // It moves no minutes, and takes out only what a stopped kill marked.
      const Sum repairedSum = Count(bank);
      EXPECT_EQ(repairedSum.minutes, after.minutes);
      std::map<std::string, int> unmarked = after.names;
      std::erase_if(unmarked, [](const auto& entry) { return entry.first.find("DELETEME") != std::string::npos; });
      EXPECT_EQ(repairedSum.names, unmarked);
    }

    // The next reading puts the count right.
    Node check(bank.dir);
    bank.WriteCaller("Fay Fox", 10, false, 5, "lastus09.bbs");
    check.keyboard.TypeText("q");
    RunProgram(check.platform, "/LOCAL /T09");
    EXPECT_EQ(bank.ReadCount(), static_cast<int>(bank.ReadPatrons().size()));
  }
  // What the rounds did, for the figures of a long run.
  const std::string log = bank.LogFile();
  std::fprintf(stderr, "%d rounds (seed %u): %d SIGKILL, %d SIGTERM, %d SIGHUP (%d of the signals sent), %d hang-ups; "
               "%d lost carriers; %d repairs while nodes ran and %d at rest, %d faults set right; the log has",
               rounds, seed, came[Event::kKill], came[Event::kTerm], came[Event::kHup], sent, came[Event::kHangUp],
               lostCarriers, repairsWhileRunning, repairsAtRest, setRight);
  for (const char* what : {"Deposited", "Withdrawl of", "Transferred", "Froze the account", "Unfroze the account",
                           "Edited the account", "Killed the account", "Added...", "in the bank on another node"})
    std::fprintf(stderr, " %d \"%s\",", VisitHarness::Occurrences(log, what), what);
  std::fprintf(stderr, "\n");
}

}  // namespace
}  // namespace horavel
