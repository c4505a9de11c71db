// Whole visits on real terminals: the host stand-in runs the built program
// on an 80x25 tmux pane, the operator's console, and the caller sits at the
// far end of the COM1 line on a pane of his own. Keys reach the program the way a terminal sends them, and what
// both people see is read back from the panes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testkit/tmux_visit.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

const BuiltPrograms kPrograms{HORAVEL_BINARY, HORAVEL_TOOLS_DIR};
const std::string kMenuEnd = "minutes in your account.";
const std::string kGoodbye = "Thank-you for dropping in Horavel today";

// The status line of row 25: the caller's name in 36 columns, his minutes
// with a leading blank, black on red across the row. The first tick draws it
// a second after start-up, so it is waited for.
::testing::AssertionResult StatusLineShows(const TmuxPane& console, const std::string& name, int minutes) {
  std::string expected = name + std::string(36 - name.size(), ' ') + " " + std::to_string(minutes) + " ";
  if (auto shown = console.WaitForOnRow(TmuxPane::kRows, expected); !shown) return shown;
  std::vector<PaneCell> cells = console.ColouredRow(TmuxPane::kRows);
  std::string text;
  for (const auto& cell : cells) text += cell.glyph;
  if (text.rfind(expected, 0) != 0 || text.find("Horavel v2.8") == std::string::npos)
    return ::testing::AssertionFailure() << "row 25 is \"" << text << "\"\n" << console.ScreenText();
  for (int column = 1; column <= 78; ++column) {
    const PaneCell& cell = cells[static_cast<std::size_t>(column - 1)];
    if (cell.foreground != 30 || cell.background != 41)
      return ::testing::AssertionFailure() << "column " << column << " of row 25 is colour " << cell.foreground << " on "
                                           << cell.background << ", not black on red";
  }
  return ::testing::AssertionSuccess();
}

// A BBS directory with the bank's limits, the patrons on file and the caller
// online; each test starts one visit in it and looks at both terminals.
class TmuxVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    bbs.WriteConfig({"accountlimit 500", "maxdepositlimit 60", "maxwithdrawlimit 60", "translimit 30",
                     "creditforchat yes", "newuserfile newuser.txt"});
    // Ann Smith, the usual caller, has 20 minutes in the bank.
    bbs.WritePatrons({VisitHarness::Patron("Ann Smith", 20, "01-02-2026")});
  }

  // Starts the visit and waits until the caller sees the main menu.
  void Visit(const std::string& caller, int minutes, int privilege = 5) {
    visit.emplace(server, kPrograms, bbs.dir, OnlineCaller{caller, minutes, privilege});
    ASSERT_TRUE(Caller().WaitFor(kMenuEnd));
    ASSERT_TRUE(Console().WaitFor(kMenuEnd));
  }
  const TmuxPane& Caller() const { return visit->Caller(); }
  const TmuxPane& Console() const { return visit->Operator(); }

  // Both people see it.
  void BothSee(const std::string& text) {
    EXPECT_TRUE(Caller().WaitFor(text));
    EXPECT_TRUE(Console().WaitFor(text));
  }
  // The caller quits at the menu and the program hands back to the BBS.
  void QuitToTheBbs() {
    Caller().Type("q");
    BothSee(kGoodbye);
    EXPECT_EQ(visit->WaitForEnd(), 0) << Console().ScreenText();
  }
  PatronRecord OnFile(const std::string& name) const {
    for (const auto& r : bbs.ReadPatrons())
      if (r.TrimmedName() == name) return r;
    ADD_FAILURE() << name << " is not in horavel.usr";
    return {};
  }

  VisitHarness bbs;  // the BBS directory and its files
  TmuxServer server;
  std::optional<TmuxVisit> visit;
};

TEST_F(TmuxVisitTest, DepositWhileTheStatusLineRuns) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  Caller().Type("d");
  BothSee("How much will this deposit be?");
  // The clock on the status line goes on while the caller thinks, and the
  // minutes drop at the 60th second of the visit: the one slow wait of
  // these tests, since only a real minute shows the real countdown. The
  // status line changes once a second, and so often is it looked at.
  EXPECT_TRUE(Console().WaitForRowChange(TmuxPane::kRows));
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  EXPECT_TRUE(Console().WaitForOnRow(TmuxPane::kRows, "Ann Smith" + std::string(27, ' ') + " 59 ",
                                     std::chrono::seconds(90), std::chrono::seconds(1)));
  Caller().Type("10");
  Caller().Keys({"Enter"});
  BothSee("You have 30 minutes in your account.");
  // The countdown is the visit's time from start-up; a deposit leaves it.
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 59));
  EXPECT_EQ(CountOnScreen(Caller().Rows(), "Horavel v2.8"), 0) << "the caller never sees the status line";
  QuitToTheBbs();
  EXPECT_TRUE(Console().WaitFor("minutes left: 60 before, 50 after"));
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 30);
}

TEST_F(TmuxVisitTest, WithdrawAddsTheMinutesToTheCallersTime) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Caller().Type("w");
  BothSee("You may withdraw a maximum of 20 minutes.");
  Caller().Type("15");
  Caller().Keys({"Enter"});
  BothSee("You have 5 minutes in your account.");
  QuitToTheBbs();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 75);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 5);
}

TEST_F(TmuxVisitTest, TransferToASecondPatron) {
  bbs.WritePatrons({VisitHarness::Patron("Ann Smith", 20, "01-02-2026"),
                    VisitHarness::Patron("Bob Jones", 10, "01-02-2026")});
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Caller().Type("t");
  BothSee("Enter partial or full name of the Patron to transfer to:");
  Caller().Type("jon");
  Caller().Keys({"Enter"});
  BothSee("FOUND: Bob Jones");
  Caller().Type("y");
  BothSee("How much will this transfer be?");
  Caller().Type("5");
  Caller().Keys({"Enter"});
  BothSee("You have 15 minutes in your account.");
  // The move is on disk at once, before the caller leaves.
  EXPECT_EQ(OnFile("Bob Jones").timeBalance, 15);
  QuitToTheBbs();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 60);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 15);
  EXPECT_EQ(OnFile("Bob Jones").timeBalance, 15);
}

TEST_F(TmuxVisitTest, StatisticsShowTheBalanceAndTheLimits) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Caller().Type("s");
  for (const char* text : {"TIME BANK STATISTICS", "A patron may deposit a maximum of 60 minutes a day.",
                           "You Total Balance: 20 minute(s).", "You have (will) have 60 minute(s) left back on the BBS.",
                           "Press ANY key to Continue"}) {
    BothSee(text);
  }
  Caller().Type("x");
  EXPECT_TRUE(Caller().WaitForBelow("Press ANY key", kMenuEnd));
  QuitToTheBbs();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 60);
}

// The caller is back at the BBS: the host, not the program, ends his call,
// once it has read back the record the program wrote.
TEST_F(TmuxVisitTest, QuitHandsTheCallerBackToTheBbs) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 45));
  QuitToTheBbs();
  EXPECT_TRUE(Console().WaitFor("minutes left: 45 before, 45 after"));
  EXPECT_TRUE(Console().WaitFor("exit status: 0"));
  EXPECT_TRUE(Caller().WaitForBelow(kGoodbye, "horavel-ptyline: the line was hung up"));
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 45);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 20);
  auto logs = bbs.LogTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "User will have 45 minutes left."), logs.end()) << bbs.LogFile();
  EXPECT_EQ(logs.back().rfind("User exited Horavel", 0), 0u) << bbs.LogFile();
}

TEST_F(TmuxVisitTest, F1ShowsTheHelpLineAndF1AgainTheStatusLine) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  ASSERT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  Console().Keys({"F1"});
  EXPECT_TRUE(Console().WaitForOnRow(TmuxPane::kRows, "F5=Force caller back"));
  EXPECT_TRUE(Console().WaitForOnRow(TmuxPane::kRows, "F1=Exit Help"));
  EXPECT_EQ(CountOnScreen(Console().Rows(), "F5=Force caller back"), 1) << "the help line is on row 25 only";
  Console().Keys({"F1"});
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  EXPECT_EQ(CountOnScreen(Caller().Rows(), "F1="), 0) << Caller().ScreenText();
  QuitToTheBbs();
}

TEST_F(TmuxVisitTest, F10ChatShowsWhatBothTypeOnBothScreens) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Console().Keys({"F10"});
  BothSee("The Bank President wishes to have a word with you...");
  EXPECT_TRUE(Console().WaitFor("(Press 'ESC' to exit chat)"));
  Console().Type("Hello from the bank");
  BothSee("Hello from the bank");
  Console().Keys({"Enter"});
  Caller().Type("Hi there");
  BothSee("Hi there");
  EXPECT_EQ(CountOnScreen(Caller().Rows(), "(Press 'ESC' to exit chat)"), 0) << "only the operator is told";
  Console().Keys({"Escape"});
  BothSee("Urgent business calls the President away.");
  BothSee("You have been credited with 0 minute(s) for the chat.");
  // Back at the menu: the caller's keys are menu keys again.
  QuitToTheBbs();
  auto logs = bbs.LogTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "SysOp broke into chat mode."), logs.end()) << bbs.LogFile();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "0 minutes added for chat time."), logs.end()) << bbs.LogFile();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 60);
}

TEST_F(TmuxVisitTest, F5SendsTheCallerBackWithHisRecordsSaved) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Caller().Type("d");
  BothSee("How much will this deposit be?");
  Caller().Type("10");
  Caller().Keys({"Enter"});
  BothSee("You have 30 minutes in your account.");
  Console().Keys({"F5"});
  BothSee(kGoodbye);
  EXPECT_EQ(visit->WaitForEnd(), 0) << Console().ScreenText();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 30);
}

// The caller's terminal sends the same bytes for its function keys, but
// down the line they are only typing: neither ends the visit nor starts a
// chat.
TEST_F(TmuxVisitTest, FunctionKeysOfTheCallerAreNoOperatorKeys) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Caller().Keys({"F5", "F10", "F6"});
  // Keys are served in order: once the statistics show, the function keys
  // have been read.
  Caller().Type("s");
  BothSee("TIME BANK STATISTICS");
  for (const TmuxPane* pane : {&Caller(), &Console()}) {
    std::vector<std::string> rows = pane->Rows();
    EXPECT_EQ(CountOnScreen(rows, kGoodbye), 0) << NumberedRows(rows);
    EXPECT_EQ(CountOnScreen(rows, "The Bank President wishes"), 0) << NumberedRows(rows);
    EXPECT_EQ(CountOnScreen(rows, "Please Hold"), 0) << NumberedRows(rows);
  }
  Caller().Type("x");
  EXPECT_TRUE(Caller().WaitForBelow("Press ANY key", kMenuEnd));
  QuitToTheBbs();
}

// The shell has the terminal to itself; a key the caller types meanwhile
// waits for the program, which draws its screen anew afterwards.
TEST_F(TmuxVisitTest, F6OpensAShellOnTheOperatorsTerminal) {
  ASSERT_NO_FATAL_FAILURE(Visit("Ann Smith", 60));
  Console().Keys({"F6"});
  EXPECT_TRUE(Caller().WaitFor("Please Hold... President has shelled to DOS..."));
  ASSERT_TRUE(Console().WaitFor(TmuxVisit::kShellPrompt));
  EXPECT_EQ(CountOnScreen(Console().Rows(), kMenuEnd), 0) << "the shell starts on a clear screen";
  Console().Type("echo shell-$((6 * 7))");
  Console().Keys({"Enter"});
  EXPECT_TRUE(Console().WaitFor("shell-42"));
  Caller().Type("d");
  Console().Type("exit");
  Console().Keys({"Enter"});
  EXPECT_TRUE(Console().WaitUntilGone("shell-42"));
  // The console is drawn again as it was before the shell.
  EXPECT_TRUE(Console().WaitForBelow(kMenuEnd, "Please Hold... President has shelled to DOS..."));
  // The key typed during the shell is served now, below the notice.
  for (const TmuxPane* pane : {&Caller(), &Console()}) {
    EXPECT_TRUE(pane->WaitForBelow("The President is back, you may continue your transaction...",
                                   "How much will this deposit be?"));
  }
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  Caller().Type("10");
  Caller().Keys({"Enter"});
  BothSee("You have 30 minutes in your account.");
  QuitToTheBbs();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
}

// The President (privilege 10) and enough patrons that the list fills more
// than one screen: the first screen holds 17 rows under the heading.
class TmuxPresidentTest : public TmuxVisitTest {
 protected:
  static constexpr int kExtraPatrons = 20;

  void SetUp() override {
    TmuxVisitTest::SetUp();
    if (IsSkipped()) return;
    std::vector<PatronRecord> patrons{VisitHarness::Patron("Pat President", 100, "01-02-2026"),
                                      VisitHarness::Patron("Ann Smith", 20, "01-02-2026"),
                                      VisitHarness::Patron("Bob Jones", 10, "01-02-2026"),
                                      VisitHarness::Patron("Cy Young", 30, "01-02-2026"),
                                      VisitHarness::Patron("Dee Dunn", 40, "01-02-2026")};
    for (int i = 1; i <= kExtraPatrons; ++i)
      patrons.push_back(VisitHarness::Patron(ExtraName(i), i, "01-02-2026"));
    bbs.WritePatrons(patrons);
    ASSERT_NO_FATAL_FAILURE(Visit("Pat President", 60, 10));
    EXPECT_TRUE(Caller().WaitFor("President Functions"));
    Caller().Type("p");
    BothSee("The President's Choice");
    ASSERT_TRUE(Caller().WaitForBelow("The President's Choice", "uit to BBS"));
  }
  static std::string ExtraName(int i) { return std::string("Extra Patron ") + (i < 10 ? "0" : "") + std::to_string(i); }

  // Answers a patron search: part of the name, then y at the one found.
  void Choose(const std::string& part, const std::string& found) {
    Caller().Type(part);
    Caller().Keys({"Enter"});
    BothSee("FOUND: " + found);
    Caller().Type("y");
  }
  // The President's menu is written again below what a function showed.
  void BackAtTheMenu(const std::string& after) {
    EXPECT_TRUE(Caller().WaitForBelow(after, "The President's Choice"));
    EXPECT_TRUE(Console().WaitForBelow(after, "The President's Choice"));
  }
  void ReturnAndQuit() {
    Caller().Type("r");
    EXPECT_TRUE(Caller().WaitForBelow("uit to BBS", kMenuEnd));
    QuitToTheBbs();
  }
};

TEST_F(TmuxPresidentTest, FreezeAnAccount) {
  Caller().Type("f");
  BothSee("Enter partial or full name of the Patron to freeze/unfreeze:");
  Choose("jones", "Bob Jones");
  BothSee("Account has been frozen.");
  BackAtTheMenu("Account has been frozen.");
  EXPECT_EQ(OnFile("Bob Jones").lastVisit, kFrozenMark);
  ReturnAndQuit();
  EXPECT_EQ(OnFile("Bob Jones").lastVisit, kFrozenMark);
  EXPECT_EQ(OnFile("Bob Jones").timeBalance, 10);
}

TEST_F(TmuxPresidentTest, EditABalance) {
  Caller().Type("e");
  BothSee("Enter partial or full name of the Patron to change:");
  Choose("young", "Cy Young");
  BothSee("A. DeveVove Balance: 30");
  Caller().Type("a");
  BothSee("Enter new Bank Balance:");
  Caller().Type("125");
  Caller().Keys({"Enter"});
  BothSee("New Value Inserted.");
  EXPECT_TRUE(Caller().WaitForBelow("New Value Inserted.", "A. DeveVove Balance: 125"));
  Caller().Type("q");
  BothSee("Press ANY key to Continue");
  Caller().Type("x");
  BackAtTheMenu("Press ANY key to Continue");
  EXPECT_EQ(OnFile("Cy Young").timeBalance, 125);
  ReturnAndQuit();
  EXPECT_EQ(OnFile("Cy Young").timeBalance, 125);
  EXPECT_EQ(OnFile("Pat President").timeBalance, 100);
}

TEST_F(TmuxPresidentTest, TotalTodaysStatistics) {
  Caller().Type("t");
  BothSee("BANK STATISTICS FOR");
  int stored = 100 + 20 + 10 + 30 + 40 + kExtraPatrons * (kExtraPatrons + 1) / 2;
  BothSee("Total Minutes Stored in Bank: " + std::to_string(stored));
  BothSee("Patrons using the bank: " + std::to_string(5 + kExtraPatrons));
  BothSee("Press ANY key to Continue");
  Caller().Type("x");
  BackAtTheMenu("Press ANY key to Continue");
  ReturnAndQuit();
}

// The list stops after a full screen on both terminals and goes on at a key.
TEST_F(TmuxPresidentTest, ListPausesOnAFullScreen) {
  Caller().Type("l");
  BothSee("Do you wish to search for a keyword in the names? (y/N)");
  Caller().Type("n");
  BothSee("Press ANY key to Continue");
  // 17 rows: the five named patrons and the first twelve extra ones.
  for (const TmuxPane* pane : {&Caller(), &Console()}) {
    std::vector<std::string> rows = pane->Rows();
    EXPECT_EQ(CountOnScreen(rows, "Patron's Name                       Last Call     DeveVove Balance"), 1)
        << NumberedRows(rows);
    EXPECT_EQ(CountOnScreen(rows, "Pat President"), 1) << NumberedRows(rows);
    EXPECT_EQ(CountOnScreen(rows, ExtraName(12)), 1) << NumberedRows(rows);
    EXPECT_EQ(CountOnScreen(rows, ExtraName(13)), 0) << NumberedRows(rows);
  }
  EXPECT_TRUE(StatusLineShows(Console(), "Pat President", 60)) << "the list scrolls rows 1 to 24 only";
  Caller().Type("x");
  BothSee(ExtraName(kExtraPatrons) + "                     01-02-2026      " + std::to_string(kExtraPatrons));
  for (const TmuxPane* pane : {&Caller(), &Console()}) {
    EXPECT_TRUE(pane->WaitForBelow(ExtraName(kExtraPatrons), "Press ANY key to Continue"));
  }
  Caller().Type("x");
  BackAtTheMenu(ExtraName(kExtraPatrons));
  ReturnAndQuit();
}

TEST_F(TmuxPresidentTest, KillAnAccount) {
  Caller().Type("k");
  BothSee("Kill which BBS?  (Enter partial or full name:)");
  Choose("dunn", "Dee Dunn");
  BothSee("Deleting patron's account from list...");
  BackAtTheMenu("Deleting patron's account from list...");
  ReturnAndQuit();
  auto records = bbs.ReadPatrons();
  EXPECT_EQ(records.size(), 4u + kExtraPatrons);
  EXPECT_EQ(bbs.ReadCount(), 4 + kExtraPatrons);
  for (const auto& r : records) EXPECT_NE(r.TrimmedName(), "Dee Dunn");
  EXPECT_EQ(OnFile("Pat President").timeBalance, 100);
  EXPECT_FALSE(bbs.Exists("horavel.$$$"));
}

// R goes back to the bank, where the President deposits; Q in his own menu
// then ends the visit with that deposit saved.
TEST_F(TmuxPresidentTest, ReturnToTheBankThenQuitToTheBbsFromTheMenu) {
  Caller().Type("r");
  ASSERT_TRUE(Caller().WaitForBelow("uit to BBS", kMenuEnd));
  Caller().Type("d");
  BothSee("How much will this deposit be?");
  Caller().Type("10");
  Caller().Keys({"Enter"});
  BothSee("You have 110 minutes in your account.");
  Caller().Type("p");
  EXPECT_TRUE(Caller().WaitForBelow("You have 110 minutes", "The President's Choice"));
  Caller().Type("q");
  BothSee(kGoodbye);
  EXPECT_EQ(visit->WaitForEnd(), 0) << Console().ScreenText();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
  EXPECT_EQ(OnFile("Pat President").timeBalance, 110);
}

}  // namespace
}  // namespace horavel
