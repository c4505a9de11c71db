// Small helpers for the texts the program reads and compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace horavel {

struct Visit;

// a to z upper-cased; nothing else changes.
std::string UpperCased(std::string_view text);
// Blanks removed at both ends (blanks only, not tabs).
std::string TrimBlanks(std::string_view text);

// Reads a whole file into `text`. Failures go to the error trap, except a
// failed opening whose number is `untrappedOpenFailure`: that number is
// returned instead, for the caller to handle. Returns 0 when the file was
// read, -1 after a trapped failure.
int ReadWholeFile(Visit& visit, const std::string& path, std::string& text, int untrappedOpenFailure = 0);

// The lines of a text: LF or CR LF ends a line, a DOS end-of-file mark ends
// the text, and a last line without its line end still counts.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace horavel
