// horavel-host: plays the BBS for one visit of the program. See
// horavel-host --help and man/horavel-host.1.
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bbs_directory.h"
#include "caller_link.h"
#include "caller_script.h"
#include "host_kind.h"
#include "host_options.h"
#include "program_line.h"
#include "telnet_caller.h"
#include "visit_report.h"
#include "visit_run.h"

namespace horavel::host {
namespace {

// The host's own exit statuses, apart from the program's.
constexpr int kHostUsage = 64;
// Given only once the report is out, and it takes the place of the program's own status: a script
// whose expect timed out gives 65 even though the program itself ended with 6 for the lost
// carrier.
constexpr int kHostScriptFailed = 65;
constexpr int kHostCannotSetUp = 69;
// Given when a wait for the caller returns false without an error text, so before the program has
// been started.
constexpr int kHostInterrupted = 130;

// Hands the status back so that a caller can say the message and leave in one return statement.
// The message goes to stderr, which keeps stdout for the report.
int Refuse(int status, const std::string& message) {
  std::fprintf(stderr, "horavel-host: %s\n", message.c_str());
  return status;
}

// The horavel built beside the host: in the same directory when installed,
// one above it in the build tree.
std::string FindProgram(std::string& tried) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::filesystem::path& candidate :
       {self.parent_path() / "horavel", self.parent_path().parent_path() / "horavel"}) {
    // Noted before the test, so that a failed search can name both places. A host at
    // /b/tools/horavel-host tries /b/tools/horavel, then /b/horavel.
    tried += (tried.empty() ? "" : " and ") + candidate.string();
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

bool ReadScript(const std::string& path, CallerKeys keys, std::vector<ScriptStep>& steps, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the script " + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ParseCallerScript(text, steps, error, keys)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// The operator's terminal as it was before the program, put back when the
// program could not put it back itself.
class OperatorTerminal {
 public:
  OperatorTerminal() : saved_(tcgetattr(STDIN_FILENO, &settings_) == 0) {}
  // The settings go back after every visit, but the screen is reset only for a program that died,
  // since one that ended by itself may have left its last screen on purpose for reading.
  void Restore(bool programDied) {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &settings_);
    // Colours off, line wrap and cursor back, below what the program drew.
    if (programDied && isatty(STDOUT_FILENO)) {
      const char reset[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";
      // The size less one leaves out the literal's closing NUL.
      WriteAll(STDOUT_FILENO, std::string_view(reset, sizeof reset - 1));
    }
  }

 private:
  // Has to stay declared before saved_. Members are initialised in the order of declaration, so in
  // the other order the braces would zero the settings tcgetattr had just filled in.
  termios settings_{};
  bool saved_;
};

// Checks the options, directory, program, script and settings first, then opens the line, and only
// then writes the caller's record, so that a mistake found by those checks leaves the BBS's files
// as they were. After the visit the same record, the patrons and the log are read again for the
// report.
int Main(int argc, char** argv) {
  HostOptions options;
  if (std::string error = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options); !error.empty())
    return Refuse(kHostUsage, error + "\nTry horavel-host --help");
  if (options.help) {
    std::fputs(kHostUsageText, stdout);
    return 0;
  }

  std::error_code fsError;
  std::filesystem::path dir = std::filesystem::absolute(options.dir, fsError);
  if (fsError || !std::filesystem::is_directory(dir, fsError))
    return Refuse(kHostUsage, "the BBS directory " + options.dir + " is not a directory");
  std::string program = options.program;
  // A bad --program is a usage mistake (64), while a search that finds nothing beside the host is
  // a failed setup (69).
  if (program.empty()) {
    std::string tried;
    program = FindProgram(tried);
    if (program.empty()) return Refuse(kHostCannotSetUp, "no program at " + tried + "; give --program PATH");
  } else if (access(program.c_str(), X_OK) != 0) {
    return Refuse(kHostUsage, "--program " + program + " is not a program that can be run");
  }
  // A relative --program is meant from where the host was started. It is made absolute here
  // because the program is run in the BBS directory, where the same words would name another file.
  program = std::filesystem::absolute(program, fsError).string();

  std::vector<ScriptStep> script;
  if (options.caller == CallerKind::kScript) {
    std::string error;
    // The UNIX build's callers come through a telnet client.
    CallerKeys keys = options.host == HostKind::kUnix ? CallerKeys::kTelnet : CallerKeys::kTerminal;
    if (!ReadScript(options.callerPath, keys, script, error)) return Refuse(kHostUsage, error);
  }

  BbsDirectory bbs(dir);
  // An unreadable horavel.cfg is only announced, so that the program's own answer to it can be
  // seen. The UNIX settings are checked only when there are settings to look at.
  if (!bbs.ReadConfig()) {
    std::fprintf(stderr, "horavel-host: %s has no readable horavel.cfg; the program will end with status 2\n",
                 dir.c_str());
  } else if (options.host == HostKind::kUnix) {
    if (std::string problem = UnixSettingsProblem(bbs, options); !problem.empty())
      return Refuse(kHostCannotSetUp, problem);
  }
  CallerFilePlace callerFile = bbs.CallerFileOf(options.host, options.task);

  // The signals that stop a BBS's door are read here and passed on to the
  // program; it starts with the mask the host had.
  sigset_t stopping, original;
  sigemptyset(&stopping);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, sig);
  // Blocked before the signalfd is made: a signal left unblocked would take its ordinary course
  // and end the host instead of waiting to be read from the descriptor.
  sigprocmask(SIG_BLOCK, &stopping, &original);
  Fd signals(signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK));
  // A write to a caller who has gone then fails with EPIPE, and the host lives on to clean up and
  // report.
  signal(SIGPIPE, SIG_IGN);

  ProgramLine line;
  // The line comes before the record, so a line that cannot be opened, such as com1 with no device
  // named, leaves no record written.
  if (std::string error = line.Open(options.line, bbs); !error.empty()) return Refuse(kHostCannotSetUp, error);
  if (std::string error = bbs.WriteCaller(callerFile, CallerRecordFor(options)); !error.empty())
    return Refuse(kHostCannotSetUp, error);
  // Must come before the program starts: the report takes the log lines added after this mark, and
  // older visits stay out of it.
  bbs.MarkLog();
  if (options.line == LineMode::kTelnet) {
    Fd socket;
    std::string error;
    if (!AcceptTelnetCaller(options.port, signals.Get(), socket, error))
      return error.empty() ? Refuse(kHostInterrupted, "stopped before the caller came")
                           : Refuse(kHostCannotSetUp, error);
    // The socket now belongs to the line and serves as the program's own handle, so its bytes do
    // not pass through a relay of the host's.
    line.TakeHandle(std::move(socket));
  }
  CallerLink link;
  if (options.caller == CallerKind::kLink) {
    if (std::string error = link.Open(options.callerPath); !error.empty()) return Refuse(kHostCannotSetUp, error);
    std::fprintf(stderr,
                 "horavel-host: the caller's line is %s; open it with picocom %s, screen %s\n"
                 "              or horavel-ptyline --open %s (closing it hangs up)\n",
                 options.callerPath.c_str(), options.callerPath.c_str(), options.callerPath.c_str(),
                 options.callerPath.c_str());
    std::string error;
    // Waited for before the program starts, so that its first screen has a reader. A stop signal
    // also ends the wait and leaves the error empty.
    if (!link.WaitForCaller(signals.Get(), error))
      return error.empty() ? Refuse(kHostInterrupted, "stopped before the caller came")
                           : Refuse(kHostCannotSetUp, error);
  }
  Fd callerLog;
  if (!options.callerLog.empty()) {
    callerLog = Fd(open(options.callerLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!callerLog.Valid()) return Refuse(kHostCannotSetUp, "cannot write " + options.callerLog + ": " + ErrnoText());
  }

  CallerSide side;
  // Borrowed pointers to locals of Main, which outlive the run. With a local or telnet line both
  // stay null.
  side.link = options.caller == CallerKind::kLink ? &link : nullptr;
  side.script = options.caller == CallerKind::kScript ? &script : nullptr;
  side.logFd = callerLog.Get();
  side.deadline = std::chrono::seconds(options.deadlineSeconds);
  // Concerns what a link's caller types; a script's keys were already turned into a telnet
  // client's when it was parsed.
  side.telnetEnter = options.host == HostKind::kUnix;
  std::vector<std::string> command = ProgramCommand(options, program, ProgramTail(options));
  std::string shown;
  for (const std::string& word : command) shown += (shown.empty() ? "" : " ") + ShellWord(word);
  std::fprintf(stderr, "horavel-host: starting %s in %s\n", shown.c_str(), dir.c_str());

  OperatorTerminal terminal;
  VisitEnd end = VisitRun(line, side, signals.Get(), original).Run(command, dir.string());
  // The wait status is looked at only if the program started, since there is none to judge
  // otherwise.
  terminal.Restore(end.started && WIFSIGNALED(end.waitStatus));
  link.Close();
  link.RemoveLink();
  line.RemoveLink();
  if (!end.started) return kHostCannotSetUp;

  VisitReport report;
  report.name = options.name;
  report.lastUserFile = callerFile.name;
  report.minutesBefore = options.minutes;
  if (auto after = bbs.ReadCaller(callerFile)) report.minutesAfter = after->MinutesLeft();
  report.patron = bbs.FindPatron(options.name);
  report.logLines = bbs.LogLinesSinceMark();
  report.waitStatus = end.waitStatus;
  report.scriptFailure = end.scriptFailure;
  PrintReport(stdout, report);
  // Flushed before anything more goes to stderr, so that the report comes first when both streams
  // end in one file.
  std::fflush(stdout);
  if (!end.scriptFailure.empty()) return Refuse(kHostScriptFailed, "the caller's script failed: " + end.scriptFailure);
  return HostStatus(end.waitStatus);
}

}  // namespace
}  // namespace horavel::host

int main(int argc, char** argv) { return horavel::host::Main(argc, argv); }
