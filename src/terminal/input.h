// Input from both keyboards: the operator's and the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/terminal.h"

namespace horavel {

inline constexpr int kKeyPollMs = 10;
inline constexpr std::int64_t kLongestWaitMs = 1000;

// Blocks until input may be waiting or the next tick falls due.
void WaitForInput(Terminal& terminal);

// Waits for one key from either side; the local keyboard has precedence.
std::string GetKey(Terminal& terminal);
// Reads a line with echo on both screens and backspace editing; the Enter
// that ends it is not part of the result.
std::string InputLine(Terminal& terminal);
// The pause prompt; waits for any key.
void PressAnyKey(Terminal& terminal);
// Backspace (8) or Delete (127), which telnet clients and most terminals
// send for the Backspace key: both erase the last character typed.
bool IsBackspace(const std::string& key);
// Erases the character before the cursor on both screens.
void EraseLastCharacter(Terminal& terminal);

}  // namespace horavel
