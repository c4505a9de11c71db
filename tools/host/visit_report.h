// What the host prints after a visit: the caller's minutes, his account, the
// log lines the visit added, and how the program ended.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/patron_record.h"

namespace horavel::host {

struct VisitReport {
  std::string name;
  std::string lastUserFile;
  int minutesBefore = 0;
  std::optional<int> minutesAfter;  // none when the record could not be read back
  std::optional<std::pair<int, PatronRecord>> patron;
  std::vector<std::string> logLines;
  int waitStatus = 0;
  std::string scriptFailure;
};

// The meaning of a status as waitpid gave it, in words.
std::string DescribeEnding(int waitStatus);
void PrintReport(std::FILE* out, const VisitReport& report);
// The host's own exit status: the program's, or 128 + the signal that
// killed it.
int HostStatus(int waitStatus);

}  // namespace horavel::host
