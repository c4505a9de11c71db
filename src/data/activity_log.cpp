/*
 * Turns a message into one finished log line and appends it, with failures going to the trap.
 * WriteLog makes sure the file is open, reads the clock once so that date and time belong
 * together, and has LogLine build the text.
 */
#include "data/activity_log.h"

#include <array>
#include <span>


namespace horavel {

std::string MonthAbbreviation(std::string_view date) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                                          "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  if (date.size() < 2 || date[0] < '0' || date[0] > '1' || date[1] < '0' || date[1] > '9') return "    ";
  int month = (date[0] - '0') * 10 + (date[1] - '0');
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "    ";
}

std::string LogLine(std::string_view date, std::string_view timeOfDay, std::string_view text) {
  std::string line = "! ";
  // Needs a date of at least three characters, or substr throws: "03-05-2026" gives "05".
  line += date.substr(3, 2);
  line += ' ';
  line += MonthAbbreviation(date);
  line += timeOfDay;
  line += " HORAVEL  ";
  for (char c : text) {
    // As a signed char, a letter from 128 up would be negative and turn into '?'.
    auto b = static_cast<unsigned char>(c);
    line.push_back(b < 32 || b == 127 ? '?' : c);
  }
  line += "\r\n";
  return line;
}

void ActivityLog::WriteLog(std::string_view text) {
  if (!file_.IsAt(path_) && trap_.Trapped(file_.Open(files_, path_, OpenMode::kAppend))) return;
  LocalTime now = clock_.Now();
  std::string line = LogLine(now.Date(), now.TimeOfDay(), text);
  trap_.Trapped(file_.Append(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())));
}

}  // namespace horavel
