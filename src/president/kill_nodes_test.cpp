// The kill on a BBS with several nodes: records found on one node before a
// kill on another are found again at their new places, or are known to be
// gone, and no other patron's record changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "testkit/node.h"
#include "testkit/president_visit.h"

namespace horavel {
namespace {

struct KillNodes : ::testing::Test {
  VisitHarness bank;
  std::vector<PatronRecord> before = {Patron("Cy Cole", 30), Patron("Ann Smith", 100), Patron("Bob Jones", 50),
                                      Patron(kPresident, 70), Patron("Dee Dunn", 20)};
  void SetUp() override {
    bank.WriteConfig({"translimit 30", "accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60"});
    bank.WritePatrons(before);
    bank.WriteCaller("Ann Smith", 60, false, 10, "lastus01.bbs");  // a second President
    bank.WriteCaller(kPresident, 60, false, 10, "lastus02.bbs");
  }
  const PatronRecord& Was(const std::string& name) const {
    return *std::find_if(before.begin(), before.end(), [&](const PatronRecord& r) { return r.TrimmedName() == name; });
  }
  // Node 1 (Ann) types `first`, waits while node 2 (the President) types
  // `kill`, then types `then`.
  void Run(const std::string& first, const std::string& kill, const std::string& then) {
    Signal ready, go;
    Gate gate{ready, go};
    pid_t ann = StartNode(bank, "/LOCAL /T01", first, &gate, then);
    ASSERT_TRUE(ready.Wait());
    Finish(StartNode(bank, "/LOCAL /T02", kill));
    go.Give();
    Finish(ann);
  }
  bool Logged(const std::string& text) const {
    auto logs = bank.LogTexts();
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }
};

// Ann deposits; the President deletes Cy Cole, the record before hers; Ann
// leaves. Her save lands on her record at its new place.
TEST_F(KillNodes, APatronOnlineWhileARecordBeforeHersIsDeletedSavesHerOwn) {
  Run("d30\r", "pkcy\ryq", "q");
  auto after = bank.ReadPatrons();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(bank.ReadCount(), 4);
  PatronRecord ann = Was("Ann Smith");
  ann.timeBalance = 130;
  ann.depositedToday = 30;
  EXPECT_EQ(Fields(after[0]), Fields(ann));
  EXPECT_EQ(Fields(after[1]), Fields(Was("Bob Jones")));
  EXPECT_EQ(Fields(after[2]), Fields(Was(kPresident)));
  EXPECT_EQ(Fields(after[3]), Fields(Was("Dee Dunn")));
  EXPECT_EQ(bank.ReadCaller("lastus01.bbs").MinutesLeft(), 30);
}

// Ann has confirmed Dee Dunn as the target and typed the amount when the
// kill moves Dee down; the minutes reach Dee at her new place.
TEST_F(KillNodes, ATransferFindsItsTargetAgainAfterAKill) {
  Run("tdee\ry10", "pkcy\ryq", "\rq");
  auto after = bank.ReadPatrons();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].timeBalance, 90);
  EXPECT_EQ(after[0].transferredToday, 10);
  EXPECT_EQ(after[3].TrimmedName(), "Dee Dunn");
  EXPECT_EQ(after[3].timeBalance, 30);
  EXPECT_EQ(Fields(after[1]), Fields(Was("Bob Jones")));
  EXPECT_EQ(Fields(after[2]), Fields(Was(kPresident)));
}

// Ann's own account is deleted while she is online: her leaving writes no
// record anywhere, the log says so, and the host gets the minutes she came
// with, since the deposit never reached an account.
TEST_F(KillNodes, APatronWhoseAccountWasDeletedMeanwhileWritesNothing) {
  Run("d30\r", "pkann\ryq", "q");
  auto after = bank.ReadPatrons();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(Fields(after[0]), Fields(Was("Cy Cole")));
  EXPECT_EQ(Fields(after[1]), Fields(Was("Bob Jones")));
  EXPECT_EQ(Fields(after[2]), Fields(Was(kPresident)));
  EXPECT_EQ(Fields(after[3]), Fields(Was("Dee Dunn")));
  EXPECT_EQ(bank.ReadCaller("lastus01.bbs").MinutesLeft(), 60);
  EXPECT_TRUE(Logged("Account of Ann Smith is no longer in horavel.usr: nothing written."));
}

// Ann, as President on node 1, has Dee Dunn in hand in a freeze or an edit
// when the President on node 2 deletes Cy Cole, or Dee herself.
TEST_F(KillNodes, AFreezeOrAnEditFindsItsRecordAgainOrKnowsItIsGone) {
  struct Case {
    const char* what;
    std::string first, kill, then;
    const char* deeLastVisit;
    int deeBalance;  // -1: Dee is gone
  } cases[] = {
      {"an edit after a kill before her", "pedee\rya500\r", "pkcy\ryq", "qxq", "03-05-2026", 500},
      {"a freeze after a kill before her", "pfdee\r", "pkcy\ryq", "yq", kFrozenMark, 20},
      {"an edit of a deleted patron", "pedee\rya500\r", "pkdee\ryq", "qxq", nullptr, -1},
      {"a freeze of a deleted patron", "pfdee\r", "pkdee\ryq", "yq", nullptr, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Run(c.first, c.kill, c.then);
    auto after = bank.ReadPatrons();
    ASSERT_EQ(after.size(), 4u);
    for (const auto& r : after) {
      if (r.TrimmedName() == "Dee Dunn") {
        EXPECT_EQ(r.timeBalance, c.deeBalance);
        EXPECT_EQ(r.lastVisit, c.deeLastVisit);
      } else {
        EXPECT_EQ(Fields(r), Fields(Was(r.TrimmedName())));
      }
    }
    EXPECT_EQ(Logged("Account of Dee Dunn is no longer in horavel.usr: nothing written."), c.deeBalance < 0);
  }
}

}  // namespace
}  // namespace horavel
