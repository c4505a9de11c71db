// The patron's home screen: the menu with his balance, one key, the chosen
// service, and the menu again.
#pragma once

#include <string>

#include "bank/bank_session.h"

namespace horavel {

// Runs until the patron quits (or presses the unlisted "r") and says which.
MenuExit MainMenu(BankSession& session);

// The double-line frame of the menus, in code page 437.
std::string TopFrameLine();
std::string BottomFrameLine();

// A menu key turned to lower case; 0 for an extended (two-character) key.
char MenuChoice(const std::string& key);

}  // namespace horavel
