// The built program with the caller on each kind of line a host can hand
// over: a COM port's device, standard input and output on a pty or on two
// pipes, and an inherited socket with and without telnet commands. The same
// scripted caller must receive the same bytes on every one, and his hang-up
// must end the visit as a lost carrier on every one.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/hosted_visit.h"

namespace horavel {
namespace {

using Clock = std::chrono::steady_clock;

// Ann Smith, 30 minutes online and 5 in the bank, on a bank that takes deposits.
HostedProgram AnnsVisit(VisitHarness& h, const std::string& shell = "") {
  h.WriteCaller("Ann Smith", 30, true);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
  return {HORAVEL_BINARY, {"accountlimit 0", "maxdepositlimit 60"}, shell, ""};
}

const std::string kIac = "\xff";
// What the telnet caller's client sends beside his keys, and what the
// program must answer: our echo and suppressed go-ahead accepted, his
// terminal type refused, and nothing for a request already granted.
const std::string kDoEcho = kIac + "\xfd\x01", kWillEcho = kIac + "\xfb\x01";
const std::string kWillSga = kIac + "\xfb\x03", kDoSga = kIac + "\xfd\x03";
const std::string kDoTtype = kIac + "\xfd\x18", kWontTtype = kIac + "\xfc\x18";
const std::string kTtypeSub = kIac + "\xfa\x18\x01" + kIac + "\xf0";

struct Step {
  const char* waitFor;
  int occurrence;  // the how-many-th time it comes
  std::string keys;
  std::string telnetKeys;  // the same keys the way a telnet client sends them
};

// A deposit, a key 255 and a bare Enter at the menu, then Quit. The telnet
// client ends its lines with CR NUL and CR LF, and doubles the 255.
std::vector<Step> Script() {
  return {
      {"minutes in your account.", 1, "d", kDoEcho + kWillSga + kTtypeSub + "d"},
      {"How much will this deposit be? ", 1, "10\r", "1" + kDoTtype + "0\r" + std::string(1, '\0')},
      {"Proceeding with transaction", 1, "", ""},
      {"minutes in your account.", 2, "\xff", kDoEcho + kIac + kIac},
      {"minutes in your account.", 3, "\r", "\r\n"},
      {"minutes in your account.", 4, "q", kWillSga + "q"},
  };
}

// False when a step's text did not come.
bool RunScript(HostedVisit& visit, bool telnet) {
  for (const Step& step : Script()) {
    auto arrived = [&step](const std::string& received) {
      return VisitHarness::Occurrences(received, step.waitFor) >= step.occurrence;
    };
    if (visit.Caller().WaitUntil(arrived) != PtyReadEnd::kMarker) {
      ADD_FAILURE() << "never came: " << step.waitFor << " #" << step.occurrence;
      return false;
    }
    visit.Caller().Send(telnet ? step.telnetKeys : step.keys);
  }
  return true;
}

// Takes each of `answers` out of `received`, where it must stand once.
std::string WithoutAnswers(std::string received, const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    std::size_t at = received.find(answer);
    EXPECT_NE(at, std::string::npos) << "no answer " << testing::PrintToString(answer);
    if (at == std::string::npos) continue;
    received.erase(at, answer.size());
    EXPECT_EQ(received.find(answer), std::string::npos) << "answered twice " << testing::PrintToString(answer);
  }
  return received;
}

TEST(HostLines, TheCallerReceivesTheSameBytesOnEveryLine) {
  struct Case {
    Route route;
    Console console;
  } cases[] = {
      {Route::kComPort, Console::kNone},
      {Route::kStdioPty, Console::kNone},       // the pty is also the controlling terminal: no console
      {Route::kStdioPipes, Console::kNone},
      {Route::kStdioPipes, Console::kControlling},
      {Route::kHandle, Console::kStandard},
      {Route::kHandleSpaced, Console::kControlling},  // 0 and 1 are no terminal: /dev/tty
      {Route::kHandleTelnet, Console::kNone},
  };
  std::string reference;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(RouteName(c.route)) + (c.console == Console::kStandard      ? ", console on 0 and 1"
                                               : c.console == Console::kControlling ? ", console on /dev/tty"
                                                                                    : ""));
    VisitHarness h;
    HostedVisit visit(h, c.route, c.console, AnnsVisit(h));
    bool telnet = c.route == Route::kHandleTelnet;
    if (c.console != Console::kNone) {
      // The status line comes with the first tick.
      EXPECT_EQ(visit.ConsoleScreen().WaitFor("Horavel v2.8"), PtyReadEnd::kMarker) << "the operator's status line";
    }
    if (!RunScript(visit, telnet)) continue;
    EXPECT_EQ(visit.WaitForExit(), 0);
    std::string received = visit.Caller().AllReceived();
    if (telnet) received = WithoutAnswers(received, {kWillEcho, kDoSga, kWontTtype});
    if (reference.empty()) {
      reference = received;
      ASSERT_NE(reference.find("Thank-you"), std::string::npos);
    } else {
      EXPECT_EQ(received, reference);
    }
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 15);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 20);
  }
}

// With the caller on standard input and output, the operator's shell runs
// on the console's terminal: nothing of it may reach the caller.
TEST(HostLines, TheOperatorsShellRunsOnTheConsoleNotOnTheCallersLine) {
  VisitHarness h;
  h.WriteFile("shell.sh", "#!/bin/sh\necho shell-output-here\n");
  std::filesystem::permissions(h.dir / "shell.sh", std::filesystem::perms::owner_all);
  HostedVisit visit(h, Route::kStdioPipes, Console::kControlling, AnnsVisit(h, (h.dir / "shell.sh").string()));
  ASSERT_TRUE(visit.Caller().WaitFor("minutes in your account."));
  ASSERT_EQ(visit.ConsoleScreen().WaitFor("Horavel v2.8"), PtyReadEnd::kMarker);
  visit.ConsoleKeys("\x1b[17~");  // F6
  ASSERT_TRUE(visit.Caller().WaitFor("The President is back"));
  EXPECT_EQ(visit.ConsoleScreen().WaitFor("shell-output-here"), PtyReadEnd::kMarker);
  visit.Caller().Send("q");
  EXPECT_EQ(visit.WaitForExit(), 0);
  std::string received = visit.Caller().AllReceived();
  EXPECT_NE(received.find("Please Hold... President has shelled to DOS..."), std::string::npos);
  EXPECT_EQ(received.find("shell-output-here"), std::string::npos);
}

TEST(HostLines, AHangUpOnEveryLineIsALostCarrier) {
  enum class HangUp { kClose, kCloseInput, kCloseOutput, kShutDown, kSignal };
  struct Case {
    Route route;
    HangUp how;
    const char* name;
  } cases[] = {
      {Route::kComPort, HangUp::kClose, "COM1: the pty's far end closes"},
      {Route::kStdioPty, HangUp::kClose, "/STDIO pty: the far end closes"},
      {Route::kStdioPty, HangUp::kSignal, "/STDIO pty: the host sends SIGHUP"},
      {Route::kStdioPipes, HangUp::kClose, "/STDIO pipes: both close"},
      {Route::kStdioPipes, HangUp::kCloseInput, "/STDIO pipes: end of file on input"},
      {Route::kStdioPipes, HangUp::kCloseOutput, "/STDIO pipes: nobody reads the output"},
      {Route::kHandle, HangUp::kClose, "/HANDLE socket: the peer closes"},
      {Route::kHandleTelnet, HangUp::kClose, "/HANDLE telnet socket: the peer closes"},
      {Route::kHandle, HangUp::kShutDown, "/HANDLE socket: the peer stops sending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VisitHarness h;
    HostedVisit visit(h, c.route, Console::kNone, AnnsVisit(h));
    ASSERT_TRUE(visit.Caller().WaitFor("minutes in your account."));
    visit.Caller().Send("d");
    ASSERT_TRUE(visit.Caller().WaitFor("How much will this deposit be? "));
    auto at = Clock::now();
    switch (c.how) {
      case HangUp::kClose: visit.Caller().HangUp(); break;
      case HangUp::kCloseInput: visit.Caller().CloseInput(); break;
      case HangUp::kCloseOutput: visit.Caller().CloseOutput(); break;
      case HangUp::kShutDown: visit.Caller().ShutDownSending(); break;
      case HangUp::kSignal: kill(visit.Pid(), SIGHUP); break;
    }
    EXPECT_EQ(visit.WaitForExit(), 6);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
    std::printf("[ hang-up  ] %-45s ended %5lld ms after it\n", c.name, static_cast<long long>(ms));
    EXPECT_EQ(h.LogTexts().back(), "User dropped carrier while online.");
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 5);
  }
}

// The caller's last keys, sent just before he goes, are served before the
// hang-up ends the visit: here they finish a deposit and quit.
TEST(HostLines, KeysSentJustBeforeAHangUpAreServedFirst) {
  struct Case {
    Route route;
    const char* name;
  } cases[] = {
      {Route::kStdioPipes, "/STDIO pipes: end of file on input"},
      {Route::kHandle, "/HANDLE socket: the peer stops sending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VisitHarness h;
    HostedVisit visit(h, c.route, Console::kNone, AnnsVisit(h));
    ASSERT_TRUE(visit.Caller().WaitFor("minutes in your account."));
    visit.Caller().Send("d10\rq");
    if (c.route == Route::kHandle) visit.Caller().ShutDownSending();
    else visit.Caller().CloseInput();
    EXPECT_EQ(visit.WaitForExit(), 0);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 20);
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 15);
  }
}

}  // namespace
}  // namespace horavel
