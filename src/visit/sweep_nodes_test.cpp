// Several nodes on one bank at once, in rounds: deposits, withdrawals and
// transfers between patrons whose moves overlap, one patron on two nodes,
// the President freezing, editing and killing, and nodes killed (SIGKILL)
// at a file operation picked at random. After each round, at rest: every
// account once, the count right after the next reading, and the minutes of
// the callers and their accounts never fewer than before the round, and
// exactly as many when no node was killed. HORAVEL_STRESS_ROUNDS sets the
// number of rounds (a few by default), HORAVEL_STRESS_SEED the seed of the
// random choices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testkit/node.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"

namespace horavel {
namespace {

const std::string kToday = "03-05-2026";

struct Caller {
  const char* name;
  const char* task;
  int privilege;
  bool counted;  // his minutes and balance are in the sum that must hold
};

// Ann is on two nodes at once; Eve comes as a new patron whenever the
// President has killed her, so neither her minutes nor her account count.
const Caller kCallers[] = {
    {"Ann Smith", "01", 5, true}, {"Ann Smith", "02", 5, true}, {"Bob Jones", "03", 5, true},
    {"Cy Young", "04", 5, true},  {"Pat Boss", "05", 10, true}, {"Eve Extra", "06", 5, false},
};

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
  return "xd" + a + "\rq";
}

struct Sum {
  int minutes = 0;
  std::map<std::string, int> names;
};

Sum Count(const VisitHarness& bank) {
  Sum sum;
  for (const auto& r : bank.ReadPatrons()) {
    ++sum.names[r.TrimmedName()];
    for (const char* name : {"Ann Smith", "Bob Jones", "Cy Young", "Pat Boss"})
      if (r.TrimmedName() == name) sum.minutes += r.timeBalance;
  }
  for (const auto& c : kCallers)
    if (c.counted) sum.minutes += bank.ReadCaller(std::string("lastus") + c.task + ".bbs").MinutesLeft();
  return sum;
}

TEST(SweepNodes, RoundsOfNodesKilledAtRandomLoseNothing) {
  int rounds = 4;
  if (const char* set = std::getenv("HORAVEL_STRESS_ROUNDS")) rounds = std::max(1, std::atoi(set));
  VisitHarness bank;
  bank.WriteConfig({"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 30000", "maxwithdrawlimit 30000",
                    "translimit 30000"});
  bank.WriteFile("newuser.txt", "Welcome.\r\n");
  bank.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday), VisitHarness::Patron("Bob Jones", 100, kToday),
                     VisitHarness::Patron("Cy Young", 100, kToday), VisitHarness::Patron("Pat Boss", 100, kToday),
                     VisitHarness::Patron("Dee Dunn", 0, kToday), VisitHarness::Patron("Fay Fox", 0, kToday)});
  for (const auto& c : kCallers)
    bank.WriteCaller(c.name, 200, false, c.privilege, std::string("lastus") + c.task + ".bbs");
  unsigned seed = 20261221;
  if (const char* set = std::getenv("HORAVEL_STRESS_SEED")) seed = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
  std::mt19937 random(seed);
  int killedInAll = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Sum before = Count(bank);
    StartingLine together;
    std::vector<pid_t> nodes;
    std::vector<int> killAt;
    for (const auto& c : kCallers) {
      // A third of the nodes die at one of their first 120 file operations.
      const int at = random() % 3 == 0 ? 1 + static_cast<int>(random() % 120) : 0;
      const std::string keys = Keys(c, static_cast<int>(random() % 1000));
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (!together.WaitForGo()) _exit(90);
        Node node(bank.dir);
        node.faulty.CrashAt(at);
        node.faulty.CrashBy([] { raise(SIGKILL); });
        node.keyboard.TypeText(keys);
        int status = 95;
        try {
          status = RunProgram(node.platform, std::string("/LOCAL /T") + c.task);
        } catch (const FakeClockStuck&) {
          status = 96;  // still waiting for keys an hour later
        } catch (...) {
        }
        if (status == kExitUnexpected || status >= 95) {
          std::fprintf(stderr, "%s on node %s ended with %d, its keys %s:\n", c.name, c.task, status, keys.c_str());
          for (int row = 1; row <= 24; ++row) std::fprintf(stderr, "| %s\n", node.screen.RowText(row).c_str());
        }
        _exit(status);
      }
      nodes.push_back(pid);
      killAt.push_back(at);
    }
    together.StartAll();
    bool anyKilled = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(nodes[i], &status, 0), nodes[i]);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      anyKilled = anyKilled || killed;
      killedInAll += killed;
      if (!killed) {
        // Ann's second node is turned away; every other visit ends normally.
        EXPECT_TRUE(WIFEXITED(status)) << kCallers[i].name << " " << kCallers[i].task << ": " << status;
        if (killAt[i] == 0) {
          EXPECT_NE(WEXITSTATUS(status), kExitUnexpected) << kCallers[i].name;
        }
      }
    }
    EXPECT_EQ(bank.ReadFile("horavel.usr").size() % PatronRecord::kSize, 0u) << "a partial record";
    const Sum after = Count(bank);
    EXPECT_GE(after.minutes, before.minutes) << "minutes lost";
    if (!anyKilled) {
      EXPECT_EQ(after.minutes, before.minutes) << "minutes made or lost with no node killed";
    }
    for (const char* name : {"Ann Smith", "Bob Jones", "Cy Young", "Pat Boss", "Dee Dunn", "Fay Fox"})
      EXPECT_EQ(after.names.at(name), 1) << name;
    EXPECT_LE(after.names.count("Eve Extra") ? after.names.at("Eve Extra") : 0, 1);

    // The next reading puts the count right.
    Node check(bank.dir);
    bank.WriteCaller("Fay Fox", 10, false, 5, "lastus09.bbs");
    check.keyboard.TypeText("q");
    RunProgram(check.platform, "/LOCAL /T09");
    EXPECT_EQ(bank.ReadCount(), static_cast<int>(bank.ReadPatrons().size()));
  }
  // What the rounds did, for the figures of a long run.
  const std::string log = bank.LogFile();
  std::fprintf(stderr, "%d rounds, %d nodes killed; the log has", rounds, killedInAll);
  for (const char* what : {"Deposited", "Withdrawl of", "Transferred", "Froze the account", "Unfroze the account",
                           "Edited the account", "Killed the account", "Added...", "in the bank on another node"})
    std::fprintf(stderr, " %d \"%s\",", VisitHarness::Occurrences(log, what), what);
  std::fprintf(stderr, "\n");
}

}  // namespace
}  // namespace horavel
