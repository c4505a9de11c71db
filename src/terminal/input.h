// Input from both keyboards: the operator's and the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/terminal.h"

namespace horavel {

inline constexpr int kKeyPollMs = 10;
inline constexpr std::int64_t kLongestWaitMs = 1000;
// The most keys a typed line holds, Enter aside: one row of the 80-column
// screen. Far more than an amount, a part of a 36-character name or a
// keyword needs, and far inside the 16 bits of the key count.
inline constexpr std::size_t kLineKeys = 80;

// Blocks until input may be waiting or the next tick falls due.
void WaitForInput(Terminal& terminal);

// Waits for one key from either side; the local keyboard has precedence.
std::string GetKey(Terminal& terminal);
// Reads a line with echo on both screens and backspace editing; the Enter
// that ends it is not part of the result. Keys past kLineKeys are ignored,
// neither echoed nor kept, until a backspace makes room or Enter ends the
// line.
std::string InputLine(Terminal& terminal);
// The pause prompt; waits for any key.
void PressAnyKey(Terminal& terminal);
// Backspace (8) or Delete (127), which telnet clients and most terminals
// send for the Backspace key: both erase the last character typed.
bool IsBackspace(const std::string& key);
// Erases the character before the cursor on both screens.
void EraseLastCharacter(Terminal& terminal);

}  // namespace horavel
