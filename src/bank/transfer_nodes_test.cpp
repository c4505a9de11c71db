// Transfers between nodes: each node is a process of its own on the same
// bank directory, stopped at a known point by a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/acting_keyboard.h"
#include "testkit/node.h"
#include "terminal/program_end.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"

namespace horavel {
namespace {

const std::string kToday = "03-05-2026";
const std::vector<std::string> kConfig = {"translimit 30", "accountlimit 0", "maxdepositlimit 60",
                                          "maxwithdrawlimit 60"};

// A pipe that one side waits on until the other writes a byte.
struct Signal {
  int fds[2] = {-1, -1};
  Signal() { EXPECT_EQ(pipe(fds), 0); }
  ~Signal() {
    close(fds[0]);
    close(fds[1]);
  }
  void Give() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  bool Wait() const {
    char byte;
    return read(fds[0], &byte, 1) == 1;
  }
};

// Where a node stops: it tells `ready` and waits for `go`.
struct Gate {
  const Signal& ready;
  const Signal& go;
};

// Starts a node in a child process; its local caller types `before`, and
// with a gate, stops there and then types `after`.
pid_t StartNode(const VisitHarness& bank, const std::string& tail, const std::string& before,
                const Gate* gate = nullptr, const std::string& after = "") {
  pid_t pid = fork();
  if (pid != 0) return pid;
  Node<ActingKeyboard> node(bank.dir);
  ActingKeyboard& keyboard = node.keyboard;
  keyboard.Type(before);
  if (gate) {
    // Without the test process, the gate gives way and the node ends.
    close(gate->ready.fds[0]);
    close(gate->go.fds[1]);
    keyboard.Do(
        [gate] {
          gate->ready.Give();
          if (!gate->go.Wait()) _exit(90);
        },
        1000);
    keyboard.Type(after, 1000);
  }
  _exit(RunProgram(node.platform, tail));
}

void Finish(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitNormal) << status;
}

struct Nodes : ::testing::Test {
  VisitHarness bank;
  void SetUp() override {
    bank.WriteConfig(kConfig);
    bank.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday), VisitHarness::Patron("Bob Jones", 50, kToday),
                       VisitHarness::Patron("Cy Young", 50, kToday)});
    bank.WriteCaller("Ann Smith", 60, false, 5, "lastus01.bbs");
    bank.WriteCaller("Bob Jones", 60, false, 5, "lastus02.bbs");
    bank.WriteCaller("Cy Young", 60, false, 5, "lastus03.bbs");
  }
};

// Ann deposits on node 1 and is still at the menu when Bob, on node 2, sends
// her 20 minutes. Her leaving save keeps both.
TEST_F(Nodes, APatronOnlineKeepsATransferHeReceivedMeanwhile) {
  Signal ready, go;
  Gate gate{ready, go};
  pid_t ann = StartNode(bank, "/LOCAL /T01", "d30\r", &gate, "q");
  ASSERT_TRUE(ready.Wait());
  pid_t bob = StartNode(bank, "/LOCAL /T02", "tann\ry20\rq");
  Finish(bob);
  go.Give();
  Finish(ann);
  auto records = bank.ReadPatrons();
  EXPECT_EQ(records.at(0).timeBalance, 150);
  EXPECT_EQ(records.at(0).depositedToday, 30);
  EXPECT_EQ(records.at(1).timeBalance, 30);
  EXPECT_EQ(records.at(1).transferredToday, 20);
  EXPECT_EQ(bank.ReadCaller("lastus01.bbs").MinutesLeft(), 30);
}

// Bob and Cy both confirm Ann and type their amounts; then both press Enter
// at once.
TEST_F(Nodes, TwoTransfersToOnePatronAtOnceBothArrive) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SetUp();
    Signal ready, go;
    Gate gate{ready, go};
    pid_t bob = StartNode(bank, "/LOCAL /T02", "tann\ry10", &gate, "\rq");
    pid_t cy = StartNode(bank, "/LOCAL /T03", "tann\ry15", &gate, "\rq");
    ASSERT_TRUE(ready.Wait());
    ASSERT_TRUE(ready.Wait());
    go.Give();
    go.Give();
    Finish(bob);
    Finish(cy);
    auto records = bank.ReadPatrons();
    EXPECT_EQ(records.at(0).timeBalance, 125);
    EXPECT_EQ(records.at(1).timeBalance, 40);
    EXPECT_EQ(records.at(2).timeBalance, 35);
  }
}

}  // namespace
}  // namespace horavel
