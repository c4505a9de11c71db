// Whole visits on real terminals: the built program on an 80x25 tmux pane as
// the operator's console, the caller at the far end of a pty line on a pane
// of his own. Keys reach the program the way a terminal sends them, and what
// both people see is read back from the panes.
#include <gtest/gtest.h>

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
// with a leading blank, black on red across the row.
// The first tick draws it a second after start-up.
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
  }

  // Starts the visit and waits until the caller sees the main menu.
  void Visit(const std::string& caller, int minutes, int privilege = 5) {
    WriteLastUserWithTool(kPrograms, bbs.dir, caller, minutes, privilege);
    visit.emplace(server, kPrograms, bbs.dir);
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
  bbs.WritePatrons({VisitHarness::Patron("Ann Smith", 20, "01-02-2026")});
  Visit("Ann Smith", 60);
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  Caller().Type("d");
  BothSee("How much will this deposit be?");
  // The clock on the status line goes on while the caller thinks.
  EXPECT_TRUE(Console().WaitForRowChange(TmuxPane::kRows));
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  Caller().Type("10");
  Caller().Keys({"Enter"});
  BothSee("You have 30 minutes in your account.");
  // The countdown is the visit's time from start-up; a deposit leaves it.
  EXPECT_TRUE(StatusLineShows(Console(), "Ann Smith", 60));
  EXPECT_EQ(CountOnScreen(Caller().Rows(), "Horavel v2.8"), 0) << "the caller never sees the status line";
  QuitToTheBbs();
  EXPECT_EQ(bbs.ReadCaller().MinutesLeft(), 50);
  EXPECT_EQ(OnFile("Ann Smith").timeBalance, 30);
}

}  // namespace
}  // namespace horavel
