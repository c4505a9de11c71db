/*
 * Draws the main menu, reads one key and runs the chosen service, over and over until a choice
 * ends the visit. Each service returns to the loop and the menu is drawn again, so the balance
 * shown already includes the last transaction. The return value tells the caller which way the
 * patron left.
 */
#include "bank/main_menu.h"

#include "bank/deposit_withdraw.h"
#include "bank/statistics.h"
#include "bank/transfer.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "terminal/text.h"

namespace horavel {

std::string TopFrameLine() {
  // The corners overwrite the first and last of the 58 characters, so the width stays the same as
  // the bottom line's.
  std::string line(58, '\xCD');
  line.front() = '\xC9';
  line.back() = '\xBB';
  return line;
}

std::string BottomFrameLine() {
  std::string line(58, '\xCD');
  line.front() = '\xC8';
  line.back() = '\xBC';
  return line;
}

char MenuChoice(const std::string& key) {
  // An empty key is turned away here too, so the [0] below has a character to read. The 0 matches
  // no case and the menu is simply drawn again.
  if (key.size() != 1) return 0;  // extended keys choose nothing
  return LowerCased(key)[0];
}

namespace {

void DrawMainMenu(BankSession& s) {
  const ScreenColours& c = s.colours;
  Terminal& t = s.terminal;
  bool president = s.account.Caller().Privilege() >= kPresidentPrivilege;
  BlankLine(t);
  ColourText(t, "      Welcome to the DeveVove, how may I help you?", c.title, kEndLine);
  ColourText(t, TopFrameLine(), c.bars, kEndLine);
  OptionText(t, c, "          D", "eposit                    ", kStay);
  OptionText(t, c, "W", "ithdraw", kEndLine);
  OptionText(t, c, "          T", "ransfer time to another user's account", kEndLine);
  BlankLine(t);
  OptionText(t, c, "          S", "tatistics                 ", kStay);
  OptionText(t, c, "Q", "uit to BBS", kEndLine);
  BlankLine(t);
  if (president) {
    OptionText(t, c, "          P", "resident Functions", kEndLine);
    BlankLine(t);
  }
  ColourText(t, "            You have", c.informativestatement, kStay);
  ColourText(t, WithLeadingBlank(s.account.Current().timeBalance), c.highlightedwords, kStay);
  ColourText(t, " minutes in your account.", c.informativestatement, kEndLine);
  ColourText(t, BottomFrameLine(), kBrightGreen, kEndLine);
}

}  // namespace

MenuExit MainMenu(BankSession& s) {
  for (;;) {
    DrawMainMenu(s);
    switch (MenuChoice(GetKey(s.terminal))) {
      case 'd': DepositTime(s); break;
      case 'w': WithdrawTime(s); break;
      case 't': TransferTime(s); break;
      case 's': ShowStatistics(s); break;
      case 'q': return MenuExit::kQuit;
      case 'r': return MenuExit::kHiddenReturn;
      case 'p':
        // Hiding the P line doesn't stop the key, so the privilege is tested again here. An empty
        // presidentMenu must be caught before the call, since calling an empty std::function
        // throws.
        if (s.account.Caller().Privilege() >= kPresidentPrivilege && s.presidentMenu && s.presidentMenu())
          return MenuExit::kQuit;
        break;
      default: break;
    }
  }
}

}  // namespace horavel
