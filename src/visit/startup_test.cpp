/*
 * Runs the start-up of a visit against a VisitHarness, whose directory, screen, log and caller's
 * line stand in for the real ones, and compares what is left behind with exact texts and exit
 * statuses. Each case starts from a fresh harness: the configuration and caller file are written
 * first, then the command tail is run. Tests that judge an ending go through Run, which plays the
 * whole visit and gives its status; tests that judge settings build a Visit and call SetUpVisit,
 * so that its fields can be read before anything else happens. Together the cases fix the order of
 * the checks: help, configuration, caller file, version line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/failure_numbers.h"
#include "visit/startup.h"
#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

const std::string kEsc = "\x1b";

TEST(StartUp, HelpNeedsNoFilesAndClearsTheScreen) {
  // An empty or blank tail counts as a request for help, and /help or -h wins over a port option
  // after it. No configuration is written, so a normal exit also shows that help is decided before
  // horavel.cfg is looked for.
  for (const char* tail : {"/?", "", "   ", "/help /COM1", "--help", "-h /COM1"}) {
    VisitHarness h;
    h.screen.WriteLine("left over from the BBS");
    EXPECT_EQ(h.Run(tail), kExitNormal) << tail;
    auto lines = h.ScreenLines();
    // This has to stop the test when rows are missing, because the fixed indexes and back() below
    // would otherwise read past the end.
    ASSERT_GE(lines.size(), 15u) << tail;
    EXPECT_EQ(lines[0], "The valid options are:");  // trailing blank is not shown by RowText
    EXPECT_EQ(lines[1], "/com?       - to pass from BBS to indicate COM port 1 thru 4");
    EXPECT_EQ(lines[4], "/stdio      - the caller is on standard input and output");
    EXPECT_EQ(lines[5], "/handle n   - the caller is on inherited descriptor n (telnet if a socket)");
    EXPECT_EQ(lines.back(), "DOS will have unpredictable results.");
    // Row 1 is empty while lines[0] already holds text, so ScreenLines leaves empty rows out and
    // the blank row has to be checked through RowText.
    EXPECT_EQ(h.screen.RowText(1), "") << "the help screen starts with an empty line";
    for (const auto& l : lines) EXPECT_EQ(l.find("left over"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(h.dir)) << "help must create no file";
  }
}

TEST(StartUp, MissingConfigurationNamesFileAndDirectoryWithoutLogging) {
  VisitHarness h;
  // With the caller file in place, the configuration is the one thing missing and the status
  // cannot come from another check.
  h.WriteCaller("Ann Smith", 30, true);
  EXPECT_EQ(h.Run("/LOCAL"), kExitConfigMissing);
  auto lines = h.ScreenLines();
  ASSERT_FALSE(lines.empty());
  // The rows are joined before searching, since a long directory name may push the message over
  // more than one row.
  std::string all;
  for (const auto& l : lines) all += l;
  EXPECT_NE(all.find("horavel.cfg"), std::string::npos);
  EXPECT_NE(all.find(h.dir.filename().string()), std::string::npos);
  EXPECT_FALSE(h.Exists("horavel.log"));
}

// A horavel.cfg that is there but cannot be read ends as a missing one does:
// status 2, a message that names the file and why, and no log.
TEST(StartUp, AnUnreadableConfigurationNamesFileAndReasonWithoutLogging) {
  // Each make spoils the file at a different stage: a directory in its place, a refused open, a
  // failing length, a failing read, and a size of 64 << 20 bytes, which is 64 MiB against the
  // limit of 1 MiB. It must run before the visit does.
  struct Case {
    const char* what;
    std::function<void(VisitHarness&)> make;
    const char* reason;
  } cases[] = {
      {"a directory", [](VisitHarness& h) { std::filesystem::create_directory(h.dir / "horavel.cfg"); },
       "a directory, not a file"},
      {"refused", [](VisitHarness& h) { h.WriteConfig(); h.files.FailOpen("horavel.cfg", failure::kPermissionDenied); },
       "permission denied"},
      {"its length", [](VisitHarness& h) { h.WriteConfig(); h.files.Fail(FileOp::kLength, "horavel.cfg", 57); },
       "input/output error"},
      {"its bytes", [](VisitHarness& h) { h.WriteConfig(); h.files.Fail(FileOp::kRead, "horavel.cfg", 57); },
       "input/output error"},
      {"too large", [](VisitHarness& h) { h.WriteConfig(); std::filesystem::resize_file(h.dir / "horavel.cfg", 64 << 20); },
       "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VisitHarness h;
    h.WriteCaller("Ann Smith", 30, true);
    c.make(h);
    EXPECT_EQ(h.Run("/LOCAL"), kExitConfigMissing);
    // Rows of the screen, joined without the blanks a wrap may have eaten.
    auto unblanked = [](std::string text) {
      // Blanks are taken out of both the screen text and the expected text. Where the wrap falls
      // depends on the length of the directory path, so a plain comparison could fail on a blank
      // lost at the end of a row.
      std::erase(text, ' ');
      return text;
    };
    std::string all;
    for (const auto& l : h.ScreenLines()) all += unblanked(l);
    EXPECT_NE(all.find(unblanked("horavel.cfg in " + h.dir.string())), std::string::npos) << all;
    EXPECT_NE(all.find(unblanked(std::string("cannot be read: ") + c.reason)), std::string::npos) << all;
    EXPECT_FALSE(h.Exists("horavel.log"));
  }
}

TEST(StartUp, MissingOrEmptyCallerFileIsLoggedAndTheCallerSeesNothing) {
  // The first pass has no caller file at all, the second one of zero bytes; both must end alike,
  // down to the "not found" text in the log.
  for (bool empty : {false, true}) {
    VisitHarness h;
    h.WriteConfig({"com1 /dev/fake", "lastuser bbs/", "version Horavel V2.8"});
    if (empty) h.WriteFile("bbs/lastuser.bbs", "");
    EXPECT_EQ(h.Run("/COM1"), kExitNoCallerFile);
    EXPECT_EQ(h.LogTexts(), std::vector<std::string>{"BBS/LASTUSER.BBS not found."});
    EXPECT_EQ(h.line.Sent(), "");
    EXPECT_FALSE(h.line.Attached());
    // The operator's screen gets just a pointer to the log, while the path, in capitals, stands in
    // the log alone.
    EXPECT_EQ(h.ScreenLines(), std::vector<std::string>{" ERROR - CHECK LOG FOR DETAILS."});
    EXPECT_EQ(h.screen.At(1, 2).attribute, 15) << "bright white";
  }
}

// The path is built from the lastuser prefix, "lastus", the task number and ".bbs": "nodes/" with
// /t07 gives nodes/lastus07.bbs. The digits stay text, so the leading zero survives. The
// lower-case options also show that case does not matter here.
TEST(StartUp, TaskNumberSelectsItsOwnLastUserFile) {
  VisitHarness h;
  h.WriteConfig({"lastuser nodes/"});
  h.WriteCaller("Ann Smith", 30, true, 5, "nodes/lastus07.bbs");
  Visit visit(h.platform);
  EXPECT_EQ(SetUpVisit(visit, "/com2 /t07"), std::nullopt);
  EXPECT_EQ(visit.lastUserPath, "nodes/lastus07.bbs");
  EXPECT_EQ(visit.taskNumber, "07");
  EXPECT_EQ(visit.terminal.comPort, 2);
  // There is no com2 line in this configuration, so port 2 falls back on the system name, numbered
  // one lower.
  EXPECT_EQ(h.line.Device(), "/dev/ttyS1");
  EXPECT_EQ(visit.account.MinutesLeft(), 30);

  // /T at the very end gives an empty task number and lastus.bbs.
  VisitHarness h2;
  h2.WriteConfig();
  h2.WriteCaller("Ann Smith", 30, true, 5, "lastus.bbs");
  Visit visit2(h2.platform);
  EXPECT_EQ(SetUpVisit(visit2, "/LOCAL /T"), std::nullopt);
  EXPECT_EQ(visit2.lastUserPath, "lastus.bbs");
  EXPECT_EQ(visit2.taskNumber, "");
}

TEST(StartUp, IdleLimitComesFromTimeoutOrTheCallersMinutes) {
  // A timeout other than 0 gives timeout * 60 seconds: 10 gives 600. With no timeout, or 0, it is
  // the caller's minutes * 60 + 5: 30 gives 1805 and 3 gives 185. The result is held to the range
  // of a signed 16-bit number, so 600 * 60 = 36000 and 1000 * 60 + 5 = 60005 both become 32767,
  // and -1000 * 60 = -60000 becomes -32768.
  struct Case {
    const char* timeout;
    int minutes;
    int expected;
  } cases[] = {{nullptr, 30, 1805}, {"timeout 10", 30, 600}, {"timeout 0", 3, 185},
               {"timeout 600", 30, 32767}, {nullptr, 1000, 32767}, {"timeout -1000", 5, -32768}};
  for (const auto& c : cases) {
    VisitHarness h;
    // A null timeout writes no such line at all, which is a different input from "timeout 0"
    // though both fall back on the caller's minutes.
    h.WriteConfig(c.timeout ? std::vector<std::string>{c.timeout} : std::vector<std::string>{});
    h.WriteCaller("Ann Smith", c.minutes, false);
    Visit visit(h.platform);
    ASSERT_EQ(SetUpVisit(visit, "/LOCAL"), std::nullopt);
    EXPECT_EQ(visit.tick.idleLimit, c.expected) << (c.timeout ? c.timeout : "no timeout") << " " << c.minutes;
    EXPECT_EQ(visit.tick.visitMinutesLeft, c.minutes);
    EXPECT_EQ(visit.tick.secondsToNextMinute, 60);
    EXPECT_FALSE(visit.terminal.ansiEnabled);
  }
}

TEST(StartUp, SerialDeviceComesFromItsKeyOrTheSystemName) {
  VisitHarness h;
  h.WriteConfig({"com3 /dev/ttyUSB0"});
  h.WriteCaller("Ann Smith", 30, true);
  Visit visit(h.platform);
  // Asked before SetUpVisit has read the configuration, so this is the plain fallback: port 1
  // gives ttyS0.
  EXPECT_EQ(SerialDeviceFor(visit, 1), "/dev/ttyS0");
  ASSERT_EQ(SetUpVisit(visit, "/COM3"), std::nullopt);
  EXPECT_EQ(h.line.Device(), "/dev/ttyUSB0");
  // The com3 setting is loaded by now, and it must not leak into another port.
  EXPECT_EQ(SerialDeviceFor(visit, 4), "/dev/ttyS3");
}

// A socket the program may be handed, open for as long as the test lasts.
struct HandedSocket {
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  HandedSocket() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~HandedSocket() {
    close(ends[0]);
    close(ends[1]);
  }
  // Starting at -1 keeps the destructor from closing some unrelated descriptor, such as 0, if
  // socketpair fails.
  int ends[2] = {-1, -1};
};

TEST(StartUp, HostLinesTakeTheirDescriptorsWhateverThePortOptionsSay) {
  HandedSocket socket;
  const int fd = socket.ends[0];
  const std::string n = std::to_string(fd);
  // The rows settle who wins. /STDIO takes descriptors 0 and 1 even beside /LOCAL, and /HANDLE
  // beats /STDIO. A handed socket speaks telnet unless the configuration says no, while "telnet
  // yes" does not turn it on for /STDIO. A /COM option still sets the port number, which is 1
  // without one.
  struct Case {
    std::string tail;
    std::string telnetLine;
    int input, output;
    bool telnet;
    int comPort;
  } cases[] = {
      {"/STDIO", "", 0, 1, false, 1},
      {"/STDIO /COM2 /T01", "", 0, 1, false, 2},
      {"/LOCAL /STDIO", "telnet yes", 0, 1, false, 1},
      {"/HANDLE" + n, "", fd, fd, true, 1},
      {"/HANDLE " + n + " /COM3", "", fd, fd, true, 3},
      {"/HANDLE " + n, "Telnet NO", fd, fd, false, 1},
      {"/STDIO /HANDLE " + n, "", fd, fd, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail + " with '" + c.telnetLine + "'");
    VisitHarness h;
    h.WriteConfig({c.telnetLine});
    // The caller file must carry the name that the tail asks for, or set-up would end at the
    // missing file before the line is taken.
    h.WriteCaller("Ann Smith", 30, true, 5, c.tail.find("/T01") != std::string::npos ? "lastus01.bbs" : "lastuser.bbs");
    Visit visit(h.platform);
    ASSERT_EQ(SetUpVisit(visit, c.tail), std::nullopt);
    // Stops the test here, since the checks below look inside the optional.
    ASSERT_TRUE(h.line.inherited.has_value());
    EXPECT_EQ(h.line.inherited->input, c.input);
    EXPECT_EQ(h.line.inherited->output, c.output);
    EXPECT_EQ(h.line.inherited->telnet, c.telnet);
    EXPECT_EQ(visit.terminal.comPort, c.comPort);
    EXPECT_TRUE(visit.terminal.CallerLine());
    EXPECT_TRUE(h.line.Attached());
    EXPECT_EQ(h.line.Device(), "") << "no device of the settings is opened";
  }
}

TEST(StartUp, AHandleThatCannotBeUsedIsToldAndEndsAsALostCarrier) {
  // Far above what the visit's own files take while it runs.
  int closed = 1000;
  while (fcntl(closed, F_GETFD) != -1) ++closed;
  // The loop leaves the first number from 1000 up for which F_GETFD fails, that is, one that is
  // not open in this process.
  const std::string n = std::to_string(closed);
  const std::string noNumber = "/HANDLE needs the caller's descriptor number, as in /HANDLE5.";
  // The number must directly follow /HANDLE or a blank and be digits to its end, so "x5" and "5x"
  // are both refused. In "/HANDLE /T01" the next option is not swallowed as the number: the task
  // still selects lastus01.bbs.
  struct Case {
    std::string tail;
    std::string told;
  } cases[] = {
      {"/HANDLE", noNumber},
      {"/HANDLE /T01", noNumber},
      {"/HANDLEx5", noNumber},
      {"/HANDLE 5x", noNumber},
      {"/HANDLE " + n, "Descriptor " + n + " (/HANDLE) is not open: no caller's line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    VisitHarness h;
    h.WriteConfig();
    h.WriteCaller("Ann Smith", 30, true, 5, c.tail.find("/T01") != std::string::npos ? "lastus01.bbs" : "lastuser.bbs");
    // The patron starts with 5 minutes in the bank so that the last check can show that the lost
    // visit left the balance alone.
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
    EXPECT_EQ(h.Run(c.tail), kExitCarrierLost);
    // Told first; the visit then goes on as with a port that did not open,
    // until the first tick finds no carrier.
    auto logged = h.LogTexts();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), c.told);
    EXPECT_EQ(logged.back(), "User dropped carrier while online.");
    bool shown = false;
    for (const auto& line : h.ScreenLines()) shown = shown || line == c.told;
    EXPECT_TRUE(shown) << "the operator sees why";
    EXPECT_FALSE(h.line.inherited.has_value());
    EXPECT_EQ(h.line.Sent(), "");
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 5);
  }
}

TEST(StartUp, AComPortThatDoesNotOpenIsToldAndEndsAsALostCarrier) {
  // The first row takes its device from the configuration and has a reason to report; the second
  // uses the system name and has none, so its message ends without the colon.
  struct Case {
    std::string configLine;
    std::string tail;
    std::string problem;  // the line driver's reason
    std::string told;
  } cases[] = {
      {"com2 /dev/ttyNothing", "/COM2", "Permission denied",
       "COM2 device /dev/ttyNothing cannot be opened: Permission denied."},
      {"", "/COM1", "", "COM1 device /dev/ttyS0 cannot be opened."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    VisitHarness h;
    h.WriteConfig({c.configLine});
    h.WriteCaller("Ann Smith", 30, true);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
    // Both must be set before Run, which is when the visit tries to open the port.
    h.line.answers = false;
    h.line.problem = c.problem;
    EXPECT_EQ(h.Run(c.tail), kExitCarrierLost);
    auto logged = h.LogTexts();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), c.told);
    EXPECT_EQ(logged.back(), "User dropped carrier while online.");
    // The failure is logged once, even though the visit carries on for a while without a line.
    EXPECT_EQ(VisitHarness::Occurrences(h.LogFile(), "cannot be opened"), 1);
    bool shown = false;
    for (const auto& line : h.ScreenLines()) shown = shown || line == c.told;
    EXPECT_TRUE(shown) << "the operator sees why";
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 5);
  }
}

// Gives one coloured line as the caller receives it: Item("x") is ESC, "[1;37m", "x", CR, LF.
// There is no reset at the end, so each line carries its own colour sequence.
std::string Item(const std::string& text, const char* colour = "1;37") {
  return kEsc + "[" + colour + "m" + text + "\r\n";
}

TEST(StartUp, MissingVersionLineReachesTheCallerByteForByte) {
  VisitHarness h;
  // The one version line begins with a semicolon and so does not count, which makes this a
  // configuration with no VERSION keyword. The log line is there so that the missing log file
  // below means something.
  h.WriteRawConfig("log horavel.log\r\n;version Horavel v2.8\r\n");
  h.WriteCaller("Ann Smith", 30, true);
  EXPECT_EQ(h.Run("/COM1"), kExitNoVersion);
  // The lines holding a single blank before and after the message go out without a colour
  // sequence; the four lines between them each have one.
  EXPECT_EQ(h.line.Sent(), " \r\n" + Item("No 'VERSION' keyword found.  HORAVEL.CFG is incompatible,") +
                               Item("it is most probably from version 2.0 or prior.") +
                               Item("Please run UPGRADE.EXE + following the instructions in UPGRADE.DOC") +
                               Item("to correct this error and completely upgrade.") + " \r\n");
  EXPECT_FALSE(h.line.Attached()) << "the port is closed at the end";
  EXPECT_FALSE(h.Exists("horavel.log"));
}

TEST(StartUp, VersionLineMustMatchExactlyIncludingCase) {
  VisitHarness h;
  // Differs from the accepted "Horavel v2.8" in nothing but the small h, which is enough to be
  // refused.
  h.WriteConfig({"version horavel v2.8"});
  // The false turns ANSI off for this caller, so the expected bytes below hold no colour
  // sequences.
  h.WriteCaller("Ann Smith", 30, false);
  EXPECT_EQ(h.Run("/COM1"), kExitWrongVersion);
  EXPECT_EQ(h.line.Sent(), " \r\nWrong version number found at top of HORAVEL.CFG.\r\n"
                           "If you are sure the current configuration file is 100% compatible\r\n"
                           "with this version then change the VERSION option to Horavel v2.8\r\n"
                           "Major User File and configuration changes have to made since version 2.\r\n"
                           "Incompatible user/configuration files will cause unpredictable results.\r\n \r\n");
  auto lines = h.ScreenLines();
  // The caller is sent seven lines, but the two that hold one blank do not show up in ScreenLines,
  // which leaves five.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Wrong version number found at top of HORAVEL.CFG.");
}

TEST(StartUp, MissingCallerFileIsReportedBeforeAWrongVersion) {
  VisitHarness h;
  // Both faults are present at once: a wrong version and no caller file. The status tells which
  // check comes first; with the order turned round it would be kExitWrongVersion.
  h.WriteConfig({"version 1.0"});
  EXPECT_EQ(h.Run("/LOCAL"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), std::vector<std::string>{"LASTUSER.BBS not found."});
}

}  // namespace
}  // namespace horavel
