/*
 * Turns the results of a visit into text and an exit status. PrintReport goes through the minutes,
 * the account and the log in turn, with a substitute line where one is absent, and then puts the
 * ending in the words of DescribeEnding. HostStatus reduces the same wait status to a number.
 */
#include "visit_report.h"

#include <string.h>
#include <sys/wait.h>

#include "data/patron_record.h"
#include "platform/program_end.h"
#include "terminal_text.h"

namespace horavel::host {

std::string DescribeEnding(int waitStatus) {
  // Asked first, because WEXITSTATUS means something only for a program that exited by itself.
  if (WIFSIGNALED(waitStatus)) {
    int signal = WTERMSIG(waitStatus);
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  int status = WEXITSTATUS(waitStatus);
  const char* meaning = ExitStatusText(status);
  // Replaces any text found for 127: the child in VisitRun::Start leaves with it when chdir or
  // execv fails.
  if (status == 127) meaning = "the host could not start the program";
  return std::to_string(status) + " (" + (meaning ? meaning : "a status the program does not give") + ")";
}

int HostStatus(int waitStatus) {
  // A program killed by SIGKILL (9) gives 137, as a shell would report it.
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

void PrintReport(std::FILE* out, const VisitReport& r) {
  std::fprintf(out, "\n--- after the visit of %s ---\n", TerminalFromCp437(r.name).c_str());
  if (r.minutesAfter) {
    std::fprintf(out, "minutes left: %d before, %d after (%s)\n", r.minutesBefore, *r.minutesAfter,
                 r.lastUserFile.c_str());
  } else {
    std::fprintf(out, "minutes left: %d before; %s could not be read back\n", r.minutesBefore, r.lastUserFile.c_str());
  }
  if (r.patron) {
    const PatronRecord& p = r.patron->second;
    // The last-visit field doubles as the frozen flag, so a frozen account has no visit date to
    // show here.
    bool frozen = p.lastVisit == kFrozenMark;
    std::fprintf(out,
                 "patron record %d: DeveVove %d, DiroRavo %d, last visit %s%s\n"
                 "  today: deposited %d, withdrawn %d, transferred %d\n",
                 r.patron->first, p.timeBalance, p.byteBalance, p.lastVisit.c_str(), frozen ? ", FROZEN" : "",
                 p.depositedToday, p.withdrawnToday, p.transferredToday);
  } else {
    std::fprintf(out, "patron record: none in horavel.usr for this name\n");
  }
  if (r.logLines.empty()) {
    std::fprintf(out, "log: nothing added\n");
  } else {
    std::fprintf(out, "log lines added:\n");
    for (const std::string& line : r.logLines) std::fprintf(out, "  %s\n", TerminalFromCp437(line).c_str());
  }
  std::fprintf(out, "exit status: %s\n", DescribeEnding(r.waitStatus).c_str());
  if (!r.scriptFailure.empty()) std::fprintf(out, "script failed: %s\n", r.scriptFailure.c_str());
}

}  // namespace horavel::host
