// Small helpers for the texts the program shows, reads and compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace horavel {

// a to z upper-cased, A to Z lower-cased; nothing else changes.
std::string UpperCased(std::string_view text);
std::string LowerCased(std::string_view text);
// Blanks removed at both ends (blanks only, not tabs).
std::string TrimBlanks(std::string_view text);
// A number with one blank in front when it is 0 or more, its minus sign
// otherwise.
std::string WithLeadingBlank(long long value);

// A name from the bank's files as both screens show it: each control byte
// (0 to 31, and 127) becomes "?", the log's rule, so that no stored name can
// move a cursor, clear a screen or start a sequence on a terminal. Code page
// 437 letters (128 and up) stay as they are. One byte for one, so widths
// and columns do not change.
std::string ShownName(std::string_view name);

// The lines of a text: LF or CR LF ends a line, a DOS end-of-file mark ends
// the text, and a last line without its line end still counts.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace horavel
