// One run of the program as the BBS starts it: the child on its line, the
// caller's side played or relayed, and the program's ending waited for.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "caller_link.h"
#include "caller_script.h"
#include "host_options.h"
#include "program_line.h"

namespace horavel::host {

struct VisitEnd {
  bool started = false;
  int waitStatus = 0;         // as waitpid gives it
  std::string scriptFailure;  // empty unless the script failed, and why
};

// The caller's side of the run: at most one of `link` and `script`.
struct CallerSide {
  CallerLink* link = nullptr;
  const std::vector<ScriptStep>* script = nullptr;
  int logFd = -1;  // --caller-log
  std::chrono::seconds deadline{10};
  // The link's Enter goes on as a telnet client sends it, CR NUL.
  bool telnetEnter = false;
};

class VisitRun {
 public:
  // `signalFd` delivers the signals sent to the host; they are passed on to
  // the program. `originalMask` is the signal mask the program starts with.
  VisitRun(ProgramLine& line, CallerSide caller, int signalFd, const sigset_t& originalMask)
      : line_(line), caller_(caller), signalFd_(signalFd), originalMask_(originalMask) {}

  // Executes `command` (its first word the path, the rest its arguments) in `dir`.
  VisitEnd Run(const std::vector<std::string>& command, const std::string& dir);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  pid_t Start(const std::vector<std::string>& command, const std::string& dir);
  void Relay(pid_t child);
  void FromProgram(bool draining);
  void FromCaller();
  void Flush();
  void TakeSignals(pid_t child);
  void AdvanceScript(TimePoint now);
  void CheckDeadlines(pid_t child, TimePoint now);
  void FinishScript();
  void Fail(std::string why);
  void HangUp(TimePoint now);
  std::optional<TimePoint> NextDeadline() const;

  ProgramLine& line_;
  CallerSide caller_;
  int signalFd_;
  sigset_t originalMask_;

  bool lineOpen_ = false;  // the host's end of the program's line
  bool callerOpen_ = false;
  std::string toProgram_, toCaller_;

  // The script's progress through what the program sent.
  std::string stream_;
  std::size_t searchFrom_ = 0;
  std::size_t step_ = 0;
  std::optional<TimePoint> expectUntil_, scriptEndUntil_;
  // After a hang-up the program has this long to end before it is stopped.
  std::optional<TimePoint> endUntil_;
  int stopsSent_ = 0;
  std::string failure_;
};

}  // namespace horavel::host
