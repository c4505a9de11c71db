#include <gtest/gtest.h>

#include "testkit/bank_visit.h"

namespace horavel {
namespace {

std::string Esc(const char* sgr) { return std::string("\x1b[") + sgr + "m"; }

// The double-line frame in code page 437 bytes: C9 ╔, CD ═, BB ╗ above; C8 ╚, BC ╝ below.
const std::string kTopFrame = "\xC9" + std::string(56, '\xCD') + "\xBB";
const std::string kBottomFrame = "\xC8" + std::string(56, '\xCD') + "\xBC";

// The menu exactly as an ANSI caller receives it with the colours of ColourLines().
std::string ExpectedMenu(const std::string& balance, bool president) {
  const std::string key = Esc("1;31"), option = Esc("0;37");
  std::string m = " \r\n" + Esc("1;33") + "      Welcome to the DeveVove, how may I help you?\r\n" + Esc("0;34") +
                  kTopFrame + "\r\n" + key + "          D" + option + "eposit                    " + key + "W" +
                  option + "ithdraw\r\n" + key + "          T" + option +
                  "ransfer time to another user's account\r\n \r\n" + key + "          S" + option +
                  "tatistics                 " + key + "Q" + option + "uit to BBS\r\n \r\n";
  if (president) m += key + "          P" + option + "resident Functions\r\n \r\n";
  m += Esc("0;33") + "            You have" + Esc("1;37") + balance + Esc("0;33") + " minutes in your account.\r\n" +
       Esc("1;32") + kBottomFrame + "\r\n";
  return m;
}

TEST(MainMenu, ReachesAnAnsiCallerByteForByte) {
  struct Case {
    int privilege, balance;
    const char* shown;
  } cases[] = {{7, 250, " 250"}, {8, 250, " 250"}, {5, -5, "-5"}, {10, 0, " 0"}};
  for (const auto& c : cases) {
    BankVisit v = BankVisit::Run(ColourLines(), 30, Ann(c.balance), "q", true, c.privilege);
    EXPECT_EQ(v.status, kExitNormal);
    const std::string& sent = v.Sent();
    std::string menu = ExpectedMenu(c.shown, c.privilege >= 8);
    EXPECT_EQ(sent.substr(0, menu.size()), menu) << "privilege " << c.privilege << " balance " << c.balance;
  }
}

TEST(MainMenu, OptionLettersStandInTheirColumnsLocally) {
  BankVisit v = BankVisit::Run(ColourLines(), 30, Ann(250), "q", false, 8);
  // Find the row that holds the deposit option on the local screen model.
  std::vector<std::string> lines;
  for (int row = 1; row <= 24; ++row) lines.push_back(v.h->screen.RowText(row));
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("eposit") != std::string::npos; });
  ASSERT_NE(at, lines.end());
  int row = static_cast<int>(at - lines.begin()) + 1;
  EXPECT_EQ(v.h->screen.At(row, 11).glyph, 'D');
  EXPECT_EQ(v.h->screen.At(row, 38).glyph, 'W');
  EXPECT_EQ(v.h->screen.At(row, 11).attribute, 12) << "optionfirstletter 41 is bright red";
  EXPECT_EQ(v.h->screen.At(row, 12).attribute, 7);
}

TEST(MainMenu, KeysAreCaseFreeAndOthersRedrawTheMenu) {
  // "S" shows the statistics, "D" a deposit; digits, Enter, Escape, "p" below
  // privilege 8 only write the menu again.
  BankVisit v = BankVisit::Run({"accountlimit 0", "maxdepositlimit 60"}, 30, Ann(0), "Sx9\r\x1bpD5\rQ");
  EXPECT_EQ(v.status, kExitNormal);
  EXPECT_EQ(VisitHarness::Occurrences(v.Sent(), "Welcome to the DeveVove"), 7);
  EXPECT_TRUE(v.Shows("TIME BANK STATISTICS"));
  EXPECT_EQ(v.Record().timeBalance, 5);
  EXPECT_EQ(v.MinutesLeft(), 25);
}

}  // namespace
}  // namespace horavel
