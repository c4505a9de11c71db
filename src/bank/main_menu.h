// The patron's home screen: the menu with his balance, one key, the chosen
// service, and the menu again.
#pragma once

#include <cstdint>
#include <string>

namespace horavel {

struct Visit;

// Returns only on the hidden "r" key; every other way out ends the program.
void MainMenu(Visit& visit);

// A number with one blank in front when it is 0 or more, its minus sign
// otherwise.
std::string WithLeadingBlank(long long value);

// The double-line frame of the menus, in code page 437.
std::string TopFrameLine();
std::string BottomFrameLine();

inline constexpr std::int16_t kPresidentPrivilege = 8;

}  // namespace horavel
