#include "bank/main_menu.h"

#include "bank/deposit_withdraw.h"
#include "bank/statistics.h"
#include "terminal/colour_text.h"
#include "terminal/input.h"
#include "visit/login.h"
#include "visit/visit_state.h"

namespace horavel {

std::string WithLeadingBlank(long long value) {
  // Built in place: GCC 12 flags `" " + std::to_string(value)` with a false -Wrestrict.
  std::string text;
  text.reserve(21);
  if (value >= 0) text.push_back(' ');
  text.append(std::to_string(value));
  return text;
}

std::string TopFrameLine() { return "\xC9" + std::string(56, '\xCD') + "\xBB"; }
std::string BottomFrameLine() { return "\xC8" + std::string(56, '\xCD') + "\xBC"; }

namespace {

void DrawMainMenu(Visit& visit) {
  const ScreenColours& c = visit.colours;
  bool president = visit.caller.Privilege() >= kPresidentPrivilege;
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, "      Welcome to the DeveVove, how may I help you?", c.title, kLine);
  ColourText(visit, TopFrameLine(), c.bars, kLine);
  ColourText(visit, "          D", c.optionfirstletter, kStay);
  ColourText(visit, "eposit                    ", c.option, kStay);
  ColourText(visit, "W", c.optionfirstletter, kStay);
  ColourText(visit, "ithdraw", c.option, kLine);
  ColourText(visit, "          T", c.optionfirstletter, kStay);
  ColourText(visit, "ransfer time to another user's account", c.option, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  ColourText(visit, "          S", c.optionfirstletter, kStay);
  ColourText(visit, "tatistics                 ", c.option, kStay);
  ColourText(visit, "Q", c.optionfirstletter, kStay);
  ColourText(visit, "uit to BBS", c.option, kLine);
  ColourText(visit, " ", 0, 0, kLine);
  if (president) {
    ColourText(visit, "          P", c.optionfirstletter, kStay);
    ColourText(visit, "resident Functions", c.option, kLine);
    ColourText(visit, "", 0, 0, kLine);
  }
  ColourText(visit, "            You have", c.informativestatement, kStay);
  ColourText(visit, WithLeadingBlank(visit.patrons.current.timeBalance), c.highlightedwords, kStay);
  ColourText(visit, " minutes in your account.", c.informativestatement, kLine);
  ColourText(visit, BottomFrameLine(), 32, 1, kLine);
}

}  // namespace

void MainMenu(Visit& visit) {
  for (;;) {
    DrawMainMenu(visit);
    std::string key = GetKey(visit);
    if (key.size() != 1) continue;  // extended keys choose nothing
    char choice = key[0];
    if (choice >= 'A' && choice <= 'Z') choice = static_cast<char>(choice - 'A' + 'a');
    switch (choice) {
      case 'd': DepositTime(visit); break;
      case 'w': WithdrawTime(visit); break;
      case 's': ShowStatistics(visit); break;
      case 'q': LeaveBank(visit);
      case 'r': return;
      default: break;
    }
  }
}

}  // namespace horavel
