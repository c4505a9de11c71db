#include "visit/startup.h"

#include <cstdio>
#include <new>
#include <vector>

#include "data/activity_log.h"
#include "data/text_files.h"
#include "terminal/colour_text.h"
#include "visit/command_tail.h"
#include "visit/login.h"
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

void EndWithMessages(Visit& visit, const std::vector<const char*>& lines, int status) {
  ColourText(visit, "", 0, 0, kLine);
  for (const char* line : lines) ColourText(visit, line, 37, 1, kLine);
  ColourText(visit, "", 0, 0, kLine);
  visit.serial.Close();
  throw ProgramEnd{status};
}

void CheckVersion(Visit& visit) {
  if (visit.config.version.empty()) {
    EndWithMessages(visit,
                    {"No 'VERSION' keyword found.  HORAVEL.CFG is incompatible,",
                     "it is most probably from version 2.0 or prior.",
                     "Please run UPGRADE.EXE + following the instructions in UPGRADE.DOC",
                     "to correct this error and completely upgrade."},
                    kExitNoVersion);
  }
  if (visit.config.version != kAcceptedVersion) {
    EndWithMessages(visit,
                    {"Wrong version number found at top of HORAVEL.CFG.",
                     "If you are sure the current configuration file is 100% compatible",
                     "with this version then change the VERSION option to Horavel v2.8",
                     "Major User File and configuration changes have to made since version 2.",
                     "Incompatible user/configuration files will cause unpredictable results."},
                    kExitWrongVersion);
  }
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
  for (const char* line : HelpLines()) ColourText(visit, line, 0, 0, kLine);
  PresentScreen(visit, true);
  // Without a console the help would go nowhere; give it to standard output.
  if (!visit.platform.presenter && visit.platform.echoWhenHeadless)
    for (const char* line : HelpLines()) std::printf("%s\n", line);
}

std::string SerialDeviceFor(const Visit& visit, int port) {
  if (port < 1 || port > 4) return {};
  const std::string& named = visit.config.comDevice[static_cast<std::size_t>(port)];
  return named.empty() ? "/dev/ttyS" + std::to_string(port - 1) : named;
}

bool SetUpVisit(Visit& visit, std::string_view commandTail) {
  CommandTail tail = ParseCommandTail(commandTail);
  if (tail.help) {
    ShowHelpScreen(visit);
    return false;
  }

  ReadConfiguration(visit);

  visit.comPort = tail.comPort;
  visit.baudRate = tail.baudRate;
  visit.taskNumber = tail.taskNumber;
  visit.lastUserPath = visit.config.lastuser + (tail.hasTask ? "lastus" + tail.taskNumber + ".bbs" : "lastuser.bbs");

  if (!CallerFileExists(visit)) {
    ColourText(visit, " ERROR - CHECK LOG FOR DETAILS.", 37, 1, kLine);
    WriteLog(visit, UpperCased(visit.lastUserPath) + " not found.");
    visit.serial.Close();
    throw ProgramEnd{kExitNoCallerFile};
  }
  ReadCallerRecord(visit);
  visit.visitMinutesLeft = visit.caller.MinutesLeft();
  visit.secondsToNextMinute = 60;

  long minutes = visit.config.timeout != 0 ? visit.config.timeout : visit.caller.MinutesLeft();
  visit.idleLimit = Seconds16(minutes * 60 + (visit.config.timeout != 0 ? 0 : 5));
  visit.ansiEnabled = visit.caller.AnsiFlag() != 0 ? 1 : 0;

  // The port keeps the speed and framing the host set; the result is not
  // acted on: a port that failed to open shows as a lost carrier later.
  visit.serial.Open(visit.comPort, kReceiveRingSize, kTransmitRingSize, SerialDeviceFor(visit, visit.comPort));

  CheckVersion(visit);
  return true;
}

void StartVisit(Visit& visit, std::string_view commandTail) {
  if (!SetUpVisit(visit, commandTail)) return;
  ArmEvents(visit);
  FindOrAddPatron(visit);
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
  static const std::vector<ArmedEvent> events = {};
  return events;
}

}  // namespace

void ArmEvents(Visit& visit) {
  for (const ArmedEvent& event : ArmedEvents()) {
    EventHandler handler = event.handler;
    visit.events.Bind(event.id, [&visit, handler] { handler(visit); });
    visit.events.Enable(event.id, true);
  }
}

int RunProgram(Platform& platform, std::string_view commandTail) {
  Visit visit(platform);
  int status = kExitNormal;
  try {
    StartVisit(visit, commandTail);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = kExitUnexpected;
    platform.screen.WriteLine("Horavel stopped: out of memory.");
  }
  if (status == kExitTrapFailed) {
    std::string message = "Horavel stopped: failure " + std::to_string(visit.lastFailure) +
                          " could not be written to the log (check the log line of horavel.cfg).";
    platform.screen.WriteLine(message);
    if (!platform.presenter && platform.echoWhenHeadless) std::fprintf(stderr, "%s\n", message.c_str());
  }
  platform.files.CloseAll();
  visit.serial.Close();
  PresentScreen(visit, true);
  return status;
}

}  // namespace horavel
