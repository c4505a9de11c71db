// Lines appended to the host BBS's log file, in the host's own form:
// "! DD Mon HH:MM:SS HORAVEL  text".
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/error_trap.h"

namespace horavel {

class ActivityLog {
 public:
  ActivityLog(Files& files, Clock& clock, ErrorTrap& trap) : files_(files), clock_(clock), trap_(trap) {}
  // The `log` setting of horavel.cfg, used unchanged.
  void SetPath(std::string path) { path_ = std::move(path); }
  // Appends one line, in one write; a failure goes to the trap. The log
  // stays open between lines, and is opened again only when its name no
  // longer stands for the file in hand (moved aside, removed): each line
  // goes where the name leads when it is written.
  void WriteLog(std::string_view text);
  void Close() { file_.Close(); }

 private:
  Files& files_;
  Clock& clock_;
  ErrorTrap& trap_;
  std::string path_;
  OpenFile file_;
};

// The four-character abbreviation ("Mar ") for the month of a MM-DD-YYYY date.
std::string MonthAbbreviation(std::string_view date);

// The line as it is written, CR LF included. Control bytes in the text are
// replaced so that no text can break its line or forge another.
std::string LogLine(std::string_view date, std::string_view timeOfDay, std::string_view text);

}  // namespace horavel
