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

// The lines of a text: LF or CR LF ends a line, a DOS end-of-file mark ends
// the text, and a last line without its line end still counts.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace horavel
