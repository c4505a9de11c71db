// Transfers between nodes: each node is a process of its own on the same
// bank directory (testkit/node.h).
#include <gtest/gtest.h>

#include "testkit/node.h"

namespace horavel {
namespace {

const std::string kToday = "03-05-2026";
const std::vector<std::string> kConfig = {"translimit 30", "accountlimit 0", "maxdepositlimit 60",
                                          "maxwithdrawlimit 60"};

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
