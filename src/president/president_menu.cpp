#include "president/president_menu.h"

#include "bank/main_menu.h"
#include "president/edit_account.h"
#include "president/freeze_account.h"
#include "president/kill_account.h"
#include "president/patron_list.h"
#include "president/todays_statistics.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "terminal/input.h"

namespace horavel {

namespace {

void DrawPresidentMenu(BankSession& s) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  BlankLine(t);
  ColourText(t, "                 The President's Choice   ", c.title, kEndLine);
  ColourText(t, TopFrameLine(), c.bars, kEndLine);
  OptionText(t, c, "          F", "reeze an Account          ", kStay);
  OptionText(t, c, "E", "dit an Account", kEndLine);
  OptionText(t, c, "          T", "otal Today's Statistics   ", kStay);
  OptionText(t, c, "L", "ist Patrons", kEndLine);
  OptionText(t, c, "          K", "ill an Account", kEndLine);
  BlankLine(t);
  OptionText(t, c, "          R", "eturn to time bank        ", kStay);
  OptionText(t, c, "Q", "uit to BBS", kEndLine);
  BlankLine(t);
  ColourText(t, BottomFrameLine(), kBrightGreen, kEndLine);
}

}  // namespace

PresidentExit PresidentMenu(BankSession& s, bool slowLine) {
  Terminal& t = s.terminal;
  // No force-back while other patrons' records are in hand; a press now is
  // forgotten. A chat switches it on again at its end.
  t.events.Enable(EventId::kF5, false);
  // The own record, with this visit's moves, goes to the file before any
  // function reads other records into the working copy. When it cannot,
  // the menu is not entered: the working copy keeps the moves.
  if (!s.account.SaveOwnRecord()) {
    ColourText(t, "", kNoColour, kEndLine);
    ColourText(t, "Sorry, the bank cannot reach the accounts just now.", s.colours.statement, kEndLine);
    ColourText(t, "", kNoColour, kEndLine);
    t.events.Enable(EventId::kF5, true);
    return PresidentExit::kReturn;
  }
  for (;;) {
    DrawPresidentMenu(s);
    switch (MenuChoice(GetKey(t))) {
      case 'f': FreezeAccount(s); break;
      case 'e': EditAccount(s); break;
      case 'l': ListPatrons(s, slowLine); break;
      case 't': TodaysStatistics(s); break;
      case 'k': KillAccount(s); break;
      case 'q':
        // What the functions changed in his own account, from where a kill
        // has put it; the leaving sequence writes it back.
        s.account.ReloadOwnRecord();
        return PresidentExit::kQuit;
      case 'r':
        s.account.ReloadOwnRecord();
        t.events.Enable(EventId::kF5, true);
        return PresidentExit::kReturn;
      default: break;
    }
  }
}

}  // namespace horavel
