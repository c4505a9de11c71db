// Lines appended to the host BBS's log file, in the host's own form:
// "! DD Mon HH:MM:SS HORAVEL  text".
#pragma once

#include <string>
#include <string_view>

namespace horavel {

struct Visit;

void WriteLog(Visit& visit, std::string_view text);

// The four-character abbreviation ("Mar ") for the month of a MM-DD-YYYY date.
std::string MonthAbbreviation(std::string_view date);

// The line as it is written, CR LF included. Control bytes in the text are
// replaced so that no text can break its line or forge another.
std::string LogLine(std::string_view date, std::string_view timeOfDay, std::string_view text);

}  // namespace horavel
