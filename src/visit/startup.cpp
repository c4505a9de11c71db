#include "visit/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <variant>
#include <utility>
#include <vector>

#include "bank/main_menu.h"
#include "platform/signal_endings.h"
#include "terminal/colour_text.h"
#include "terminal/text.h"
#include "visit/command_tail.h"
#include "visit/last_user_file.h"
#include "visit/leave_bank.h"
#include "visit/login.h"
#include "visit/operator_keys.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

constexpr std::uint16_t kReceiveRingSize = 1024;
constexpr std::uint16_t kTransmitRingSize = 128;

const std::vector<const char*>& HelpLines() {
  static const std::vector<const char*> lines = {
      "",
      "The valid options are: ",
      "/com?       - to pass from BBS to indicate COM port 1 thru 4",
      "/t??        - pass current task number (for multinode systems only)",
      "/b????      - user's baud rate (only if you use locked com ports)",
      "/stdio      - the caller is on standard input and output",
      "/handle n   - the caller is on inherited descriptor n (telnet if a socket)",
      "",
      "/? or /help - this help screen",
      "",
      "Horavel will NOT run without Horavel.Usr and Horavel.Cfg",
      "in the current directory.",
      "",
      "Read documentation for further information.",
      kBanner,
      "",
      "Horavel should ONLY be run under Maximus v2.0x.  Running from",
      "DOS will have unpredictable results.",
      "",
  };
  return lines;
}

int EndWithMessages(Visit& visit, const std::vector<const char*>& lines, int status) {
  Terminal& t = visit.terminal;
  BlankLine(t);
  for (const char* line : lines) {
    ColourText(t, line, kBrightWhite, kEndLine);
    visit.platform.EchoWhenHeadless(stderr, line);
  }
  BlankLine(t);
  visit.serial.Close();
  return status;
}

std::optional<int> CheckVersion(Visit& visit) {
  if (visit.config.version.empty()) {
    return EndWithMessages(visit,
                           {"No 'VERSION' keyword found.  HORAVEL.CFG is incompatible,",
                            "it is most probably from version 2.0 or prior.",
                            "Please run UPGRADE.EXE + following the instructions in UPGRADE.DOC",
                            "to correct this error and completely upgrade."},
                           kExitNoVersion);
  }
  if (visit.config.version != kAcceptedVersion) {
    return EndWithMessages(visit,
                           {"Wrong version number found at top of HORAVEL.CFG.",
                            "If you are sure the current configuration file is 100% compatible",
                            "with this version then change the VERSION option to Horavel v2.8",
                            "Major User File and configuration changes have to made since version 2.",
                            "Incompatible user/configuration files will cause unpredictable results."},
                           kExitWrongVersion);
  }
  return std::nullopt;
}

int EndWithoutCaller(Visit& visit, const std::string& logText) {
  ColourText(visit.terminal, " ERROR - CHECK LOG FOR DETAILS.", kBrightWhite, kEndLine);
  visit.platform.EchoWhenHeadless(stderr, "Horavel: " + logText);
  visit.log.WriteLog(logText);
  visit.serial.Close();
  return kExitNoCallerFile;
}

bool DescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// The caller on descriptors the host hands over. One that cannot be used is
// told on the local screen, on standard error when headless and in the log,
// and leaves the line closed: the first tick then ends the visit as a lost
// carrier, as it does for a port that does not open.
void OpenHostLine(Visit& visit, const CommandTail& tail) {
  InheritedLine line;
  std::string named;
  if (tail.hostLine == HostLine::kStdio) {
    line.input = 0;
    line.output = 1;
    line.relayedTelnet = visit.config.StdioTelnet();
    named = "Standard input and output (/STDIO)";
  } else {
    line.input = line.output = tail.handle;
    line.telnet = visit.config.TelnetFilter();
    named = "Descriptor " + std::to_string(tail.handle) + " (/HANDLE)";
  }
  std::string problem;
  if (tail.hostLine == HostLine::kHandle && tail.handle < 0) {
    problem = "/HANDLE needs the caller's descriptor number, as in /HANDLE5.";
  } else if (!DescriptorOpen(line.input) || !DescriptorOpen(line.output)) {
    problem = named + " is not open: no caller's line.";
  } else if (!visit.platform.line.UseInheritedLine(line) ||
             visit.serial.Open(visit.terminal.comPort, kReceiveRingSize, kTransmitRingSize) != kSerialOpened) {
    problem = named + " cannot carry the caller's line.";
  }
  if (problem.empty()) return;
  ColourText(visit.terminal, problem, kBrightWhite, kEndLine);
  visit.platform.EchoWhenHeadless(stderr, "Horavel: " + problem);
  visit.log.WriteLog(problem);
}

// The caller's COM port. One whose device does not open is told on the
// local screen, on standard error when headless and in the log, with the
// device and the system's reason; the line stays closed, and the first tick
// ends the visit as a lost carrier.
void OpenComPort(Visit& visit) {
  const std::int16_t port = visit.terminal.comPort;
  const std::string device = SerialDeviceFor(visit, port);
  if (visit.serial.Open(port, kReceiveRingSize, kTransmitRingSize, device) == kSerialOpened || port == 0) return;
  std::string problem = "COM" + std::to_string(port) + " device " + device + " cannot be opened";
  const std::string& why = visit.serial.OpenProblem();
  problem += why.empty() ? "." : ": " + why + ".";
  ColourText(visit.terminal, problem, kBrightWhite, kEndLine);
  visit.platform.EchoWhenHeadless(stderr, "Horavel: " + problem);
  visit.log.WriteLog(problem);
}

// A console on the caller's own line is no console: what the operator types
// would come from the caller (his F6 would open the operator's shell), and
// the local screen would be drawn over his. That is what a com key naming
// the terminal the program runs on (/dev/tty, or its pty's own path) leads
// to. The visit then goes on headless, as with the caller on standard input
// and output: no local screen, no operator keys, and no message on a
// standard stream that is the line.
void NoConsoleOnTheCallersLine(Visit& visit) {
  Platform& p = visit.platform;
  const auto onLine = [&p](int fd) { return p.line.IsLine(fd); };
  if (std::none_of(p.consoleDescriptors.begin(), p.consoleDescriptors.end(), onLine)) return;
  if (p.dropConsole) p.dropConsole();
  p.consoleDescriptors.clear();
  p.presenter = nullptr;
  visit.terminal.presenter = nullptr;
  if (onLine(STDOUT_FILENO)) p.echoToStandardOutput = false;
  if (onLine(STDERR_FILENO)) p.echoToStandardError = false;
}

// A number of seconds in 16 bits, held at the ends of the range rather than
// wrapping round.
std::int16_t Seconds16(long seconds) {
  if (seconds > 32767) return 32767;
  if (seconds < -32768) return -32768;
  return static_cast<std::int16_t>(seconds);
}

}  // namespace

void ShowHelpScreen(Visit& visit) {
  visit.platform.screen.Clear();
  for (const char* line : HelpLines()) ColourText(visit.terminal, line, kNoColour, kEndLine);
  PresentScreen(visit.terminal, true);
  // Without a console the help would go nowhere; give it to standard output.
  for (const char* line : HelpLines()) visit.platform.EchoWhenHeadless(stdout, line);
}

std::string SerialDeviceFor(const Visit& visit, int port) {
  if (port < 1 || port > 4) return {};
  const std::string& named = visit.config.comDevice[static_cast<std::size_t>(port)];
  return named.empty() ? "/dev/ttyS" + std::to_string(port - 1) : named;
}

std::optional<int> SetUpVisit(Visit& visit, std::string_view commandTail) {
  CommandTail tail = ParseCommandTail(commandTail);
  if (tail.help) {
    ShowHelpScreen(visit);
    return kExitNormal;
  }

  if (auto end = ReadConfiguration(visit)) return end;
  visit.log.SetPath(visit.config.log);
  if (!visit.config.log.empty()) {
    const std::string& log = visit.config.log;
    RememberLogForCrash(log.front() == '/' ? log : visit.platform.directoryName + "/" + log);
  }

  visit.terminal.comPort = tail.comPort;
  // A caller on the host's descriptors is a remote caller as on a port:
  // counted on the port the tail names, else on COM1.
  if (tail.hostLine != HostLine::kNone && tail.comPort == 0) visit.terminal.comPort = 1;
  visit.baudRate = tail.baudRate;
  visit.taskNumber = tail.taskNumber;
  LastUserPath lastUser = LastUserPathFor(visit.config, tail);
  if (!lastUser.problem.empty()) return EndWithoutCaller(visit, lastUser.problem);
  visit.lastUserPath = lastUser.path;

  // A record that cannot be read, or could not be written back at the end,
  // is no better than a missing one.
  CallerFile callerFile;
  OpenFile callerOpen;  // kept for writing the record back
  switch (FindCallerFile(visit.platform.files, visit.trap, visit.lastUserPath, callerFile, &callerOpen)) {
    case CallerFileFound::kRead: break;
    case CallerFileFound::kMissing: return EndWithoutCaller(visit, UpperCased(visit.lastUserPath) + " not found.");
    case CallerFileFound::kUnreadable:
      return EndWithoutCaller(visit, UpperCased(visit.lastUserPath) + " cannot be read and written back.");
  }
  if (visit.config.callerLayoutUnknown) {
    visit.log.WriteLog("Unknown callerrecord \"" + visit.config.callerrecord +
                       "\" in horavel.cfg: the caller record's own shape tells its layout.");
  }
  auto layout = ChooseCallerLayout(visit.config, callerFile, visit.lastUserPath);
  if (auto* refused = std::get_if<std::string>(&layout)) return EndWithoutCaller(visit, *refused);
  visit.account.TakeCaller(callerFile.As(std::get<CallerLayout>(layout)), visit.lastUserPath, std::move(callerOpen));
  const CallerRecord& caller = visit.account.Caller();
  visit.tick.callerName = caller.CallerName();
  visit.tick.visitMinutesLeft = caller.MinutesLeft();
  visit.tick.secondsToNextMinute = 60;

  long minutes = visit.config.timeout != 0 ? visit.config.timeout : caller.MinutesLeft();
  visit.tick.idleLimit = Seconds16(minutes * 60 + (visit.config.timeout != 0 ? 0 : 5));
  // A caller who takes nothing of what is sent to him for the idle limit is
  // as gone as one who types nothing: a write that waits on his full line
  // that long gives the line up, rather than hold the tick off for ever.
  visit.serial.SetStallLimit(visit.terminal.clock, std::max<std::int64_t>(visit.tick.idleLimit, 1) * 1000);
  visit.terminal.ansiEnabled = caller.AnsiFlag() != 0;

  // Set before the port opens: the caller's first byte may be a version
  // message.
  visit.serial.SetCharset(visit.config.callerCharset);
  // The port keeps the speed and framing the host set. A line that failed
  // to open is told, and then shows as a lost carrier at the first tick.
  if (tail.hostLine != HostLine::kNone) {
    OpenHostLine(visit, tail);
  } else {
    OpenComPort(visit);
  }
  NoConsoleOnTheCallersLine(visit);

  if (auto end = CheckVersion(visit)) return end;
  if (visit.config.charsetUnknown) {
    visit.log.WriteLog("Unknown charset \"" + visit.config.charset + "\" in horavel.cfg: the caller gets code page 437.");
  }
  return std::nullopt;
}

namespace {

using EventHandler = void (*)(Visit&);
struct ArmedEvent {
  EventId id;
  EventHandler handler;
};

// The handlers of the one-second tick and the operator keys, in the order
// they are armed: the tick, then F5, F10, F6 and F1.
const std::vector<ArmedEvent>& ArmedEvents() {
  static const std::vector<ArmedEvent> events = {{EventId::kTick, TickHandler},
                                                 {EventId::kF5, ForceCallerBack},
                                                 {EventId::kF10, ChatMode},
                                                 {EventId::kF6, DosShell},
                                                 {EventId::kF1, ToggleHelp}};
  return events;
}

// The limits of the bank's rules, from the settings.
BankLimits LimitsFrom(const BankConfig& c) {
  return BankLimits{c.accountlimit, c.maxdepositlimit, c.maxwithdrawlimit, c.translimit, c.transfersAllowed};
}

// The visit after start-up: lookup, login, the bank, and the way out.
int RunBank(Visit& visit) {
  try {
    switch (FindOrAddPatron(visit)) {
      case LookupOutcome::kReady: break;
      case LookupOutcome::kNotAdded: return kExitNormal;
      case LookupOutcome::kFilesFailed: return kExitFilesFailed;
    }
    if (Login(visit) == LoginOutcome::kFrozen) return LeaveBank(visit);
    visit.limits = LimitsFrom(visit.config);
    BankSession session = visit.Session();
    // The hidden "r": the program ends at once, nothing written back, except
    // the caller's minutes when a transfer has already saved his moves.
    if (MainMenu(session) == MenuExit::kHiddenReturn) {
      WriteBackOwnMoves(visit);
      return kExitNormal;
    }
  } catch (const LeaveRequest&) {
    // An operator key or the tick asked for the way out from inside a screen.
  }
  return LeaveBank(visit);
}

}  // namespace

void ArmEvents(Visit& visit) {
  for (const ArmedEvent& event : ArmedEvents()) {
    EventHandler handler = event.handler;
    visit.events.Bind(event.id, [&visit, handler] { handler(visit); });
    visit.events.Enable(event.id, true);
  }
}

namespace {

// A signal that stops the visit ends it like a lost carrier: logged, files
// closed, the line and the console given back, nothing written back. The host
// sends SIGHUP or SIGTERM when the caller hangs up; those are logged as such.
void EndOnSignal(Visit& visit) {
  int signal = PendingEndingSignal();
  if (signal == 0) return;
  SuspendedEvents quiet(visit.events);
  if (!visit.config.log.empty()) {
    if (signal == SIGHUP || signal == SIGTERM) {
      visit.log.WriteLog("User dropped carrier while online.");
    } else {
      visit.log.WriteLog("Visit ended by " + SignalName(signal) + ": nothing written back.");
    }
  }
  throw ProgramEnd{signal == SIGHUP || signal == SIGTERM ? kExitCarrierLost : kExitSignal};
}

}  // namespace

int RunProgram(Platform& platform, std::string_view commandTail) {
  Visit visit(platform);
  visit.events.SetEndingCheck([&visit] {
    EndOnSignal(visit);
    EndOnHangUp(visit);
  });
  // A wait for another node's lock serves no events: a signal or a caller
  // who has gone ends it, and the visit, at once.
  platform.files.WatchLockWaits({{EndingSignalFd(), platform.line.ReceiveFd()}, [&visit] {
                                   EndOnSignal(visit);
                                   EndOnLostLine(visit);
                                 }});
  struct Unwatch {
    Files& files;
    ~Unwatch() { files.WatchLockWaits({}); }
  } unwatch{platform.files};
  int status = kExitNormal;
  try {
    if (auto end = SetUpVisit(visit, commandTail)) {
      status = *end;
    } else {
      ArmEvents(visit);
      status = RunBank(visit);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
    // An ending that skips the goodbye writes nothing back, except the
    // caller's minutes that go with moves a transfer already saved in his
    // account: the host and the bank must agree. Failures now are not traps.
    WriteBackOwnMoves(visit, false);
  } catch (const std::bad_alloc&) {
    status = kExitUnexpected;
    platform.screen.WriteLine("Horavel stopped: out of memory.");
    platform.EchoWhenHeadless(stderr, "Horavel stopped: out of memory.");
  } catch (const std::exception& fault) {
    status = kExitUnexpected;
    platform.screen.WriteLine(std::string("Horavel stopped: ") + fault.what());
    platform.EchoWhenHeadless(stderr, std::string("Horavel stopped: ") + fault.what());
  }
  if (status == kExitTrapFailed) {
    std::string message = "Horavel stopped: failure " + std::to_string(visit.trap.LastFailure()) +
                          " could not be written to the log (check the log line of horavel.cfg).";
    platform.screen.WriteLine(message);
    platform.EchoWhenHeadless(stderr, message);
  }
  platform.files.CloseAll();
  visit.serial.Close();
  PresentScreen(visit.terminal, true);
  return status;
}

}  // namespace horavel
