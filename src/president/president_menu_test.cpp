#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bank/main_menu.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "testkit/president_visit.h"
#include "visit/login.h"

namespace horavel {
namespace {

std::string Esc(const char* sgr) { return std::string("\x1b[") + sgr + "m"; }

// The menu as an ANSI caller receives it with the colours of ColourLines().
std::string ExpectedMenu() {
  const std::string key = Esc("1;31"), option = Esc("0;37");
  return " \r\n" + Esc("1;33") + kPresidentTitle + "\r\n" + Esc("0;34") + TopFrameLine() + "\r\n" + key +
         "          F" + option + "reeze an Account          " + key + "E" + option + "dit an Account\r\n" + key +
         "          T" + option + "otal Today's Statistics   " + key + "L" + option + "ist Patrons\r\n" + key +
         "          K" + option + "ill an Account\r\n \r\n" + key + "          R" + option +
         "eturn to time bank        " + key + "Q" + option + "uit to BBS\r\n \r\n" + Esc("1;32") + BottomFrameLine() +
         "\r\n";
}

TEST(PresidentMenu, ReachesAnAnsiCallerByteForByteBelowTheMainMenu) {
  PresidentVisit v({Patron(kPresident, 100)}, ColourLines(), true);
  EXPECT_EQ(v.Run("pq"), kExitNormal);
  // Straight below the main menu's bottom line, the bottom line always bright
  // green whatever the bars colour is.
  EXPECT_TRUE(v.Shows(Esc("1;32") + BottomFrameLine() + "\r\n" + ExpectedMenu())) << v.Sent();
  // The goodbye follows "q" at once.
  EXPECT_TRUE(v.Shows(ExpectedMenu() + " \r\n" + Esc("1;33") + "Thank-you for dropping in"));

  // Locally the first letters stand in columns 11 and 38.
  int row = 0;
  for (int r = 1; r <= kScrollingRows; ++r)
    if (v.h.screen.RowText(r).find("reeze an Account") != std::string::npos) row = r;
  ASSERT_NE(row, 0);
  EXPECT_EQ(v.h.screen.At(row, 11).glyph, 'F');
  EXPECT_EQ(v.h.screen.At(row, 38).glyph, 'E');
  EXPECT_EQ(v.h.screen.At(row + 1, 11).glyph, 'T');
  EXPECT_EQ(v.h.screen.At(row + 1, 38).glyph, 'L');
  EXPECT_EQ(v.h.screen.At(row + 2, 11).glyph, 'K');
  EXPECT_EQ(v.h.screen.At(row + 4, 11).glyph, 'R');
  EXPECT_EQ(v.h.screen.At(row + 4, 38).glyph, 'Q');
}

// The privilege is the host's 16-bit signed field: 8 or more, however large,
// is the President; no negative value is.
TEST(PresidentMenu, OnlyAPrivilegeOfEightOrMoreOpensIt) {
  struct Case {
    int privilege;
    bool president;
  } cases[] = {{7, false},     {8, true},      {255, true},  {256, true}, {2048, true},
               {32767, true},  {-1, false},    {-8, false},  {-32768, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("privilege " + std::to_string(c.privilege));
    PresidentVisit v({Patron(kPresident, 100)}, {}, false, c.privilege);
    EXPECT_EQ(v.Run("pq"), kExitNormal);
    EXPECT_EQ(v.Shows("          President Functions\r\n"), c.president);
    EXPECT_EQ(v.Shows(kPresidentTitle), c.president);
    EXPECT_EQ(v.Times("Welcome to the DeveVove"), c.president ? 1 : 2);
  }
}

TEST(PresidentMenu, KeysAreCaseFreeOthersRedrawRReturnsAndQLeaves) {
  PresidentVisit v({Patron(kPresident, 100), Patron("Bob Jones", 5)});
  // Digits, Enter and Escape redraw; F and f both open the freeze (which
  // finds nobody); R goes back to the main menu, P comes again, Q leaves.
  EXPECT_EQ(v.Run("p9\r\x1b" "Fnobody\rfnobody\rRPQ"), kExitNormal);
  EXPECT_EQ(v.Times(kPresidentTitle), 7);
  EXPECT_EQ(v.Times("'Freezing' a patron's account"), 2);
  EXPECT_EQ(v.Times("Welcome to the DeveVove"), 2);
  std::string afterLast = v.Sent().substr(v.Sent().rfind(kPresidentTitle));
  EXPECT_EQ(afterLast.find("Welcome to the DeveVove"), std::string::npos) << "Q does not come back";
  EXPECT_NE(afterLast.find("Thank-you for dropping in"), std::string::npos);
  EXPECT_EQ(v.h.LogTexts().back(), std::string("User exited Horavel") + kExitBanner);
}

// F5 is off inside the menu and forgotten there, and works again after R.
TEST(PresidentMenu, FFiveIsOffInsideTheMenuAndOnAgainAfterR) {
  PresidentVisit v({Patron(kPresident, 100)});
  v.h.line.Send("p");
  v.h.keyboard.Type(ExtendedKey(scan::kF5), 5000);
  v.h.line.Send("r", 10000);
  v.h.keyboard.Type(ExtendedKey(scan::kF5), 15000);
  EXPECT_EQ(v.h.Run("/COM1"), kExitNormal);
  EXPECT_EQ(v.Times(kPresidentTitle), 2) << "the F5 inside only drew the menu again";
  EXPECT_EQ(v.Times("Welcome to the DeveVove"), 2);
  EXPECT_NEAR(static_cast<double>(v.h.clock.MonotonicMs()), 16000, 100) << "the second F5 ended the visit";
  EXPECT_TRUE(v.Shows("Thank-you for dropping in"));
}

// A chat switches F5 on at its end, inside the menu too.
TEST(PresidentMenu, AfterAChatInsideTheMenuFFiveWorksThere) {
  PresidentVisit v({Patron(kPresident, 100)});
  v.h.keyboard.Type(ExtendedKey(scan::kF10), 5000);
  v.h.keyboard.Type("\x1b", 6000);
  v.h.keyboard.Type(ExtendedKey(scan::kF5), 10000);
  EXPECT_EQ(v.Run("pd"), kExitNormal);
  EXPECT_TRUE(v.Shows("Urgent business calls the President away."));
  EXPECT_NEAR(static_cast<double>(v.h.clock.MonotonicMs()), 11000, 100);
  std::string afterMenu = v.SentFrom(kPresidentTitle);
  EXPECT_EQ(afterMenu.find("Welcome to the DeveVove"), std::string::npos) << "F5 left from inside the menu";
  EXPECT_EQ(v.Records().at(0).timeBalance, 100);
  EXPECT_EQ(v.h.ReadCaller().MinutesLeft(), 60);
}

// The menu's save on entry puts the visit's moves into the account, so the
// endings that write nothing back must still give the host the minutes that
// go with them.
TEST(PresidentMenu, EndingsWithoutGoodbyeAfterTheEntrySaveKeepHostAndBankInStep) {
  struct Case {
    const char* name;
    std::string keys;
    bool hangUp;
    int status, hostAfter, balanceAfter;
  } cases[] = {
      {"hidden r after R", "d10\rprr", false, kExitNormal, 50, 110},
      {"hang-up inside the menu", "d10\rp", true, kExitCarrierLost, 50, 110},
      {"hidden r, nothing moved", "prr", false, kExitNormal, 60, 100},
      {"hidden r, a deposit after R", "d10\rprd5\rr", false, kExitNormal, 50, 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PresidentVisit v({Patron("Bob Jones", 5), Patron(kPresident, 100)});
    if (c.hangUp) v.h.line.HangUp(5000);
    EXPECT_EQ(v.Run(c.keys), c.status);
    EXPECT_EQ(v.h.ReadCaller().MinutesLeft(), c.hostAfter);
    EXPECT_EQ(v.Records().at(1).timeBalance, c.balanceAfter);
    EXPECT_EQ(Fields(v.Records().at(0)), Fields(Patron("Bob Jones", 5)));
  }
}

// A change the files did not take is not logged as made: the log has only
// the failure's number.
TEST(PresidentMenu, AChangeThatIsNotWrittenLeavesNoLineOfSuccess) {
  struct Case {
    const char* what;
    std::string keys;
    const char* success;  // the line a change that was written logs
  } functions[] = {
      {"freeze", "pfbob\ryq", "Froze the account of"},
      {"edit", "pebob\rya7\rqxq", "Edited the account of"},
      {"kill", "pkbob\ryq", "Killed the account of"},
  };
  struct Failure {
    const char* what;
    FileOp op;
    const char* file;
  } failures[] = {
      // The first lock and the first write are the menu's save on entry.
      {"lock", FileOp::kLock, "horavel.lck"},
      {"write", FileOp::kWrite, "horavel.usr"},
  };
  for (const auto& f : functions) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(f.what) + ", " + failure.what);
      PresidentVisit v({Patron(kPresident, 100), Patron("Bob Jones", 5)});
      const std::string usr = v.h.ReadFile("horavel.usr");
      v.h.files.Fail(failure.op, failure.file, 61, 1, 1);
      EXPECT_EQ(v.Run(f.keys), kExitNormal);
      EXPECT_TRUE(v.Shows("nothing was changed.")) << v.Sent();
      EXPECT_EQ(Fields(v.Records().at(1)), Fields(Patron("Bob Jones", 5)));
      EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), f.success), 0);
      EXPECT_EQ(VisitHarness::Occurrences(v.h.LogFile(), "Error # 61"), 1);
    }
  }
}

// Every row the operator's console was shown during a visit, as drawn.
struct SeenRows final : ScreenPresenter {
  std::vector<std::string> rows;
  void Present(ScreenModel& screen, bool) override {
    for (int r = 1; r <= kScrollingRows; ++r) rows.push_back(screen.RowText(r));
  }
  bool Any(const std::function<bool(const std::string&)>& test) const {
    return std::any_of(rows.begin(), rows.end(), test);
  }
};

// A name stored with an escape sequence, a bell, a line end and a tab
// reaches neither screen with them, on every screen that shows stored names;
// the search still finds it by its stored bytes.
TEST(StoredNames, ControlBytesShowAsQuestionMarksOnBothScreens) {
  const std::string stored = "Eve\x1b[2J\x1b]0;x\x07\r\n\tZ";
  const std::string shown = "Eve?[2J?]0;x????Z";
  struct Case {
    const char* screen;
    std::string keys, later;
  } cases[] = {
      {"the transfer's search", "teve\rqq", ""},
      {"the freeze's search", "pfeve\rqq", ""},
      {"the kill's search", "pkeve\rqq", ""},
      {"the edited record", "peeve\ryqxq", ""},
      {"the list", "pln", "xq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    PresidentVisit v({Patron(kPresident, 100), Patron(stored, 7)});
    SeenRows console;
    v.h.platform.presenter = &console;
    EXPECT_EQ(c.later.empty() ? v.Run(c.keys) : v.RunThen(c.keys, c.later), kExitNormal);
    EXPECT_TRUE(v.Shows(shown)) << v.Sent();
    for (char control : {'\x1b', '\x07', '\t'}) EXPECT_EQ(v.Sent().find(control), std::string::npos) << int(control);
    EXPECT_TRUE(console.Any([&](const std::string& row) { return row.find(shown) != std::string::npos; }));
    EXPECT_FALSE(console.Any([](const std::string& row) {
      return std::any_of(row.begin(), row.end(), [](char b) { return b == '\x1b' || b == '\x07'; });
    }));
    EXPECT_EQ(v.Records().at(1).name.substr(0, stored.size()), stored) << "the file keeps the bytes";
  }
}

}  // namespace
}  // namespace horavel
