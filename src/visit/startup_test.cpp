#include <gtest/gtest.h>

#include "visit/startup.h"
#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

const std::string kEsc = "\x1b";

TEST(StartUp, HelpNeedsNoFilesAndClearsTheScreen) {
  for (const char* tail : {"/?", "", "   ", "/help /COM1"}) {
    VisitHarness h;
    h.screen.WriteLine("left over from the BBS");
    EXPECT_EQ(h.Run(tail), kExitNormal) << tail;
    auto lines = h.ScreenLines();
    ASSERT_GE(lines.size(), 15u) << tail;
    EXPECT_EQ(lines[0], "The valid options are:");  // trailing blank is not shown by RowText
    EXPECT_EQ(lines[1], "/com?       - to pass from BBS to indicate COM port 1 thru 4");
    EXPECT_EQ(lines.back(), "DOS will have unpredictable results.");
    EXPECT_EQ(h.screen.RowText(1), "") << "the help screen starts with an empty line";
    for (const auto& l : lines) EXPECT_EQ(l.find("left over"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(h.dir)) << "help must create no file";
  }
}

TEST(StartUp, MissingConfigurationNamesFileAndDirectoryWithoutLogging) {
  VisitHarness h;
  h.WriteCaller("Ann Smith", 30, true);
  EXPECT_EQ(h.Run("/LOCAL"), kExitConfigMissing);
  auto lines = h.ScreenLines();
  ASSERT_FALSE(lines.empty());
  std::string all;
  for (const auto& l : lines) all += l;
  EXPECT_NE(all.find("horavel.cfg"), std::string::npos);
  EXPECT_NE(all.find(h.dir.filename().string()), std::string::npos);
  EXPECT_FALSE(h.Exists("horavel.log"));
}

TEST(StartUp, MissingOrEmptyCallerFileIsLoggedAndTheCallerSeesNothing) {
  for (bool empty : {false, true}) {
    VisitHarness h;
    h.WriteConfig({"com1 /dev/fake", "lastuser bbs/", "version Horavel V2.8"});
    if (empty) h.WriteFile("bbs/lastuser.bbs", "");
    EXPECT_EQ(h.Run("/COM1"), kExitNoCallerFile);
    EXPECT_EQ(h.LogTexts(), std::vector<std::string>{"BBS/LASTUSER.BBS not found."});
    EXPECT_EQ(h.line.Sent(), "");
    EXPECT_FALSE(h.line.Attached());
    EXPECT_EQ(h.ScreenLines(), std::vector<std::string>{" ERROR - CHECK LOG FOR DETAILS."});
    EXPECT_EQ(h.screen.At(1, 2).attribute, 15) << "bright white";
  }
}

TEST(StartUp, TaskNumberSelectsItsOwnLastUserFile) {
  VisitHarness h;
  h.WriteConfig({"lastuser nodes/"});
  h.WriteCaller("Ann Smith", 30, true, 5, "nodes/lastus07.bbs");
  Visit visit(h.platform);
  std::filesystem::current_path(h.dir);
  EXPECT_EQ(SetUpVisit(visit, "/com2 /t07"), std::nullopt);
  EXPECT_EQ(visit.lastUserPath, "nodes/lastus07.bbs");
  EXPECT_EQ(visit.taskNumber, "07");
  EXPECT_EQ(visit.terminal.comPort, 2);
  EXPECT_EQ(h.line.Device(), "/dev/ttyS1");
  EXPECT_EQ(visit.caller.MinutesLeft(), 30);

  // /T at the very end gives an empty task number and lastus.bbs.
  VisitHarness h2;
  h2.WriteConfig();
  h2.WriteCaller("Ann Smith", 30, true, 5, "lastus.bbs");
  Visit visit2(h2.platform);
  std::filesystem::current_path(h2.dir);
  EXPECT_EQ(SetUpVisit(visit2, "/LOCAL /T"), std::nullopt);
  EXPECT_EQ(visit2.lastUserPath, "lastus.bbs");
  EXPECT_EQ(visit2.taskNumber, "");
  std::filesystem::current_path("/");
}

TEST(StartUp, IdleLimitComesFromTimeoutOrTheCallersMinutes) {
  struct Case {
    const char* timeout;
    int minutes;
    int expected;
  } cases[] = {{nullptr, 30, 1805}, {"timeout 10", 30, 600}, {"timeout 0", 3, 185},
               {"timeout 600", 30, 32767}, {nullptr, 1000, 32767}, {"timeout -1000", 5, -32768}};
  for (const auto& c : cases) {
    VisitHarness h;
    h.WriteConfig(c.timeout ? std::vector<std::string>{c.timeout} : std::vector<std::string>{});
    h.WriteCaller("Ann Smith", c.minutes, false);
    Visit visit(h.platform);
    std::filesystem::current_path(h.dir);
    ASSERT_EQ(SetUpVisit(visit, "/LOCAL"), std::nullopt);
    EXPECT_EQ(visit.tick.idleLimit, c.expected) << (c.timeout ? c.timeout : "no timeout") << " " << c.minutes;
    EXPECT_EQ(visit.tick.visitMinutesLeft, c.minutes);
    EXPECT_EQ(visit.tick.secondsToNextMinute, 60);
    EXPECT_EQ(visit.terminal.ansiEnabled, 0);
  }
  std::filesystem::current_path("/");
}

TEST(StartUp, SerialDeviceComesFromItsKeyOrTheSystemName) {
  VisitHarness h;
  h.WriteConfig({"com3 /dev/ttyUSB0"});
  h.WriteCaller("Ann Smith", 30, true);
  Visit visit(h.platform);
  EXPECT_EQ(SerialDeviceFor(visit, 1), "/dev/ttyS0");
  std::filesystem::current_path(h.dir);
  ASSERT_EQ(SetUpVisit(visit, "/COM3"), std::nullopt);
  EXPECT_EQ(h.line.Device(), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDeviceFor(visit, 4), "/dev/ttyS3");
  std::filesystem::current_path("/");
}

std::string Item(const std::string& text, const char* colour = "1;37") {
  return kEsc + "[" + colour + "m" + text + "\r\n";
}

TEST(StartUp, MissingVersionLineReachesTheCallerByteForByte) {
  VisitHarness h;
  h.WriteRawConfig("log horavel.log\r\n;version Horavel v2.8\r\n");
  h.WriteCaller("Ann Smith", 30, true);
  EXPECT_EQ(h.Run("/COM1"), kExitNoVersion);
  EXPECT_EQ(h.line.Sent(), " \r\n" + Item("No 'VERSION' keyword found.  HORAVEL.CFG is incompatible,") +
                               Item("it is most probably from version 2.0 or prior.") +
                               Item("Please run UPGRADE.EXE + following the instructions in UPGRADE.DOC") +
                               Item("to correct this error and completely upgrade.") + " \r\n");
  EXPECT_FALSE(h.line.Attached()) << "the port is closed at the end";
  EXPECT_FALSE(h.Exists("horavel.log"));
}

TEST(StartUp, VersionLineMustMatchExactlyIncludingCase) {
  VisitHarness h;
  h.WriteConfig({"version horavel v2.8"});
  h.WriteCaller("Ann Smith", 30, false);
  EXPECT_EQ(h.Run("/COM1"), kExitWrongVersion);
  EXPECT_EQ(h.line.Sent(), " \r\nWrong version number found at top of HORAVEL.CFG.\r\n"
                           "If you are sure the current configuration file is 100% compatible\r\n"
                           "with this version then change the VERSION option to Horavel v2.8\r\n"
                           "Major User File and configuration changes have to made since version 2.\r\n"
                           "Incompatible user/configuration files will cause unpredictable results.\r\n \r\n");
  auto lines = h.ScreenLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Wrong version number found at top of HORAVEL.CFG.");
}

TEST(StartUp, MissingCallerFileIsReportedBeforeAWrongVersion) {
  VisitHarness h;
  h.WriteConfig({"version 1.0"});
  EXPECT_EQ(h.Run("/LOCAL"), kExitNoCallerFile);
  EXPECT_EQ(h.LogTexts(), std::vector<std::string>{"LASTUSER.BBS not found."});
}

}  // namespace
}  // namespace horavel
