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
  ColourText(t, "          F", c.optionfirstletter, kStay);
  ColourText(t, "reeze an Account          ", c.option, kStay);
  ColourText(t, "E", c.optionfirstletter, kStay);
  ColourText(t, "dit an Account", c.option, kEndLine);
  ColourText(t, "          T", c.optionfirstletter, kStay);
  ColourText(t, "otal Today's Statistics   ", c.option, kStay);
  ColourText(t, "L", c.optionfirstletter, kStay);
  ColourText(t, "ist Patrons", c.option, kEndLine);
  ColourText(t, "          K", c.optionfirstletter, kStay);
  ColourText(t, "ill an Account", c.option, kEndLine);
  BlankLine(t);
  ColourText(t, "          R", c.optionfirstletter, kStay);
  ColourText(t, "eturn to time bank        ", c.option, kStay);
  ColourText(t, "Q", c.optionfirstletter, kStay);
  ColourText(t, "uit to BBS", c.option, kEndLine);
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
  if (!s.patrons.SaveOwnRecord(s.caller.MinutesLeft())) {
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
        s.patrons.ReloadOwnRecord();
        return PresidentExit::kQuit;
      case 'r':
        s.patrons.ReloadOwnRecord();
        t.events.Enable(EventId::kF5, true);
        return PresidentExit::kReturn;
      default: break;
    }
  }
}

}  // namespace horavel
