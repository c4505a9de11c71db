// The built program run as its own process, with the caller on one of the
// lines a host can hand over: a COM port's device, standard input and output
// on a pty or on two pipes, or an inherited socket (a unix socket pair or a
// TCP connection), with or without telnet. The operator's console is a pty
// of its own, where the line leaves room for one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/machine/pty_reader.h"
#include "testkit/visit_harness.h"

namespace horavel {

// The descriptor number a /HANDLE visit gets its socket on.
inline constexpr int kHandleFd = 7;

enum class Route { kComPort, kStdioPty, kStdioPipes, kHandle, kHandleSpaced, kHandleTelnet, kHandleTcpTelnet };
enum class Console { kNone, kStandard, kControlling };

const char* RouteName(Route route);
// The line carries telnet commands beside the caller's keys.
bool TelnetRoute(Route route);

// A pty in raw mode.
struct Pty {
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void CloseSlave();
  int master = -1, slave = -1;
  std::string slaveName;
};

// The caller's end of the line: what he types goes into `toProgram`, what
// the program sends him is collected from `fromProgram`.
class CallerEnd {
 public:
  CallerEnd(int toProgram, int fromProgram);
  ~CallerEnd() { HangUp(); }
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;
  // Sends all of `bytes` as fast as the line takes them; false when the
  // program's end went away or `deadline` passed first.
  bool Send(const std::string& bytes, PtyDeadline deadline = PtyDeadlineIn());
  bool WaitFor(const std::string& text) { return collector_->WaitFor(text) == PtyReadEnd::kMarker; }
  PtyReadEnd WaitUntil(const std::function<bool(const std::string&)>& done, PtyDeadline deadline = PtyDeadlineIn()) {
    return collector_->WaitUntil(done, deadline);
  }
  std::string Received() const { return collector_->Received(); }
  // He stops reading, and the program's bytes wait in the line; and reads on.
  void PauseReading() { collector_->Pause(); }
  void ResumeReading() { collector_->Resume(); }
  // Everything the program sent; once it has ended, the line closes.
  std::string AllReceived();
  // Closes his side of what he types into, or of what he reads from.
  void CloseInput() { CloseOnce(to_); }
  // A socket's peer that stops sending but still reads.
  void ShutDownSending();
  void CloseOutput();
  void HangUp();

 private:
  void CloseOnce(int& fd);
  int to_, from_;
  std::unique_ptr<PtyCollector> collector_;
};

// What is started, and the settings beside those the line needs.
struct HostedProgram {
  std::string binary;               // the built program
  std::vector<std::string> config;  // lines of horavel.cfg; the route adds its own
  std::string shell;                // the operator's $SHELL, when the test needs one
  // Standard error goes to this file in the BBS directory; empty: nowhere.
  std::string standardError;
};

// One run of the program with the caller on `route`. The caller's and the
// patrons' files are the test's to write before.
class HostedVisit {
 public:
  HostedVisit(VisitHarness& h, Route route, Console console, const HostedProgram& program);
  ~HostedVisit();
  HostedVisit(const HostedVisit&) = delete;
  HostedVisit& operator=(const HostedVisit&) = delete;

  CallerEnd& Caller() { return *caller_; }
  PtyCollector& ConsoleScreen() { return *consoleCollector_; }
  void ConsoleKeys(const std::string& keys);
  pid_t Pid() const { return pid_; }
  Route route() const { return route_; }
  // The most memory the running program has had resident so far (VmHWM),
  // in kB; -1 once it has ended.
  long PeakResidentKb() const;

  // The exit status, 200 + the signal for a killed program, -1 for one still
  // running after a generous deadline (it is killed then).
  int WaitForExit(std::chrono::seconds patience = std::chrono::seconds(20));

 private:
  Route route_;
  Pty pty_;
  Pty console_;
  pid_t pid_ = -1;
  std::unique_ptr<CallerEnd> caller_;
  std::unique_ptr<PtyCollector> consoleCollector_;
};

}  // namespace horavel
