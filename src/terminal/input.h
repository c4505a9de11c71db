// Input from both keyboards: the operator's and the caller's.
#pragma once

#include <string>

namespace horavel {

struct Visit;

inline constexpr int kKeyPollMs = 10;

// Waits for one key from either side; the local keyboard has precedence.
std::string GetKey(Visit& visit);
// Reads a line with echo on both screens and backspace editing; the Enter
// that ends it is not part of the result.
std::string InputLine(Visit& visit);
// The pause prompt; waits for any key.
void PressAnyKey(Visit& visit);

}  // namespace horavel
