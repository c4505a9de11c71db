// The built program with the caller on each kind of line a host can hand
// over: a COM port's device, standard input and output on a pty or on two
// pipes, and an inherited socket with and without telnet commands. The same
// scripted caller must receive the same bytes on every one, and his hang-up
// must end the visit as a lost carrier on every one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/machine/pty_reader.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor number a /HANDLE visit gets its socket on.
constexpr int kHandleFd = 7;

enum class Route { kComPort, kStdioPty, kStdioPipes, kHandle, kHandleSpaced, kHandleTelnet };
enum class Console { kNone, kStandard, kControlling };

struct Pty {
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256];
    EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    slaveName = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  int master = -1, slave = -1;
  std::string slaveName;
};

// The caller's end of the line: what he types goes into `toProgram`, what
// the program sends him is collected from `fromProgram`.
class CallerEnd {
 public:
  CallerEnd(int toProgram, int fromProgram) : to_(toProgram), from_(fromProgram) {
    collector_ = std::make_unique<PtyCollector>(from_);
  }
  ~CallerEnd() { HangUp(); }
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (to_ >= 0 && done < bytes.size()) {
      ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (errno != EINTR && errno != EAGAIN) break;
    }
  }
  bool WaitFor(const std::string& text) { return collector_->WaitFor(text) == PtyReadEnd::kMarker; }
  PtyReadEnd WaitUntil(const std::function<bool(const std::string&)>& done) { return collector_->WaitUntil(done); }
  // Everything the program sent; once it has ended, the line closes.
  std::string AllReceived() {
    EXPECT_TRUE(collector_->WaitForClose()) << "the line stayed open";
    return collector_->Received();
  }
  // Closes his side of what he types into, or of what he reads from.
  void CloseInput() { CloseOnce(to_); }
  // A socket's peer that stops sending but still reads.
  void ShutDownSending() { EXPECT_EQ(shutdown(to_, SHUT_WR), 0); }
  void CloseOutput() {
    collector_.reset();
    CloseOnce(from_);
  }
  void HangUp() {
    collector_.reset();
    CloseOnce(to_);
    CloseOnce(from_);
  }

 private:
  void CloseOnce(int& fd) {
    if (fd < 0) return;
    int was = fd;
    if (to_ == was) to_ = -1;
    if (from_ == was) from_ = -1;
    close(was);
  }
  int to_, from_;
  std::unique_ptr<PtyCollector> collector_;
};

// One run of the program with the caller on `route`.
class HostedVisit {
 public:
  // `shell` is the operator's $SHELL, when the test needs one.
  HostedVisit(VisitHarness& h, Route route, Console console, const std::string& shell = "") : route_(route) {
    std::vector<std::string> config = {"accountlimit 0", "maxdepositlimit 60"};
    if (route == Route::kComPort) config.push_back("com1 " + pty_.slaveName);
    // A plain socket: its bytes are the caller's keys as they are, 255 too.
    if (route == Route::kHandle || route == Route::kHandleSpaced) config.push_back("telnet no");
    h.WriteConfig(config);
    h.WriteCaller("Ann Smith", 30, true);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});

    // The program's ends, which the test closes once the child has them.
    int stdin_ = -1, stdout_ = -1, handle = -1, ctty = -1;
    std::vector<int> programEnds;
    std::vector<std::string> args;
    int toProgram = -1, fromProgram = -1;
    switch (route) {
      case Route::kComPort:
        args = {"/COM1"};
        toProgram = fromProgram = pty_.master;
        break;
      case Route::kStdioPty:
        args = {"/STDIO"};
        stdin_ = stdout_ = ctty = pty_.slave;
        toProgram = fromProgram = pty_.master;
        break;
      case Route::kStdioPipes: {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        args = {"/STDIO"};
        stdin_ = in[0];
        stdout_ = out[1];
        programEnds = {in[0], out[1]};
        toProgram = in[1];
        fromProgram = out[0];
        break;
      }
      case Route::kHandle:
      case Route::kHandleSpaced:
      case Route::kHandleTelnet: {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        args = route == Route::kHandleSpaced ? std::vector<std::string>{"/HANDLE", std::to_string(kHandleFd)}
                                              : std::vector<std::string>{"/HANDLE" + std::to_string(kHandleFd)};
        handle = ends[1];
        programEnds = {ends[1]};
        toProgram = fromProgram = ends[0];
        break;
      }
    }
    if (console == Console::kStandard) {
      EXPECT_TRUE(stdin_ < 0) << "the caller is already there";
      stdin_ = stdout_ = console_.slave;
    }
    if (console == Console::kControlling) {
      EXPECT_TRUE(ctty < 0) << "the caller's pty is already the controlling terminal";
      ctty = console_.slave;
    }
    pid_ = Start(h.dir, args, stdin_, stdout_, handle, ctty, shell);
    for (int fd : programEnds) close(fd);
    // The program has the pty on 0 and 1. A device it opens by name (COM1's,
    // or the controlling terminal as /dev/tty) stays open here until it has
    // ended, or the far end would see the line close before it opens.
    if (route == Route::kStdioPty) CloseSlave(pty_);
    caller_ = std::make_unique<CallerEnd>(toProgram, fromProgram);
    // The pty's master belongs to the caller's end from here on.
    if (toProgram == pty_.master) pty_.master = -1;
    if (console != Console::kNone) consoleCollector_ = std::make_unique<PtyCollector>(console_.master);
  }
  ~HostedVisit() {
    if (pid_ > 0) WaitForExit();
  }

  CallerEnd& Caller() { return *caller_; }
  PtyCollector& ConsoleScreen() { return *consoleCollector_; }
  void ConsoleKeys(const std::string& keys) {
    ASSERT_EQ(write(console_.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  pid_t Pid() const { return pid_; }
  Route route() const { return route_; }

  // The exit status, 200 + the signal for a killed program, -1 for one still
  // running after a generous deadline (it is killed then).
  int WaitForExit(std::chrono::seconds patience = std::chrono::seconds(20)) {
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    EXPECT_GE(ended, 0) << std::strerror(errno);
    pollfd p{ended, POLLIN, 0};
    bool exited = ended >= 0 && poll(&p, 1, static_cast<int>(patience.count() * 1000)) > 0;
    if (ended >= 0) close(ended);
    if (!exited) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    CloseSlave(pty_);
    CloseSlave(console_);
    if (!exited) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
  }

 private:
  // In a session of its own, so that the only controlling terminal it can
  // have is `ctty`; standard error goes nowhere.
  static pid_t Start(const std::filesystem::path& dir, const std::vector<std::string>& args, int in, int out,
                     int handle, int ctty, const std::string& shell) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!shell.empty()) setenv("SHELL", shell.c_str(), 1);
    setsid();
    if (ctty >= 0 && ioctl(ctty, TIOCSCTTY, 0) != 0) _exit(122);
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    if (handle >= 0) dup2(handle, kHandleFd);
    syscall(SYS_close_range, 3U, static_cast<unsigned>(kHandleFd - 1), 0U);
    syscall(SYS_close_range, static_cast<unsigned>(kHandleFd + 1), ~0U, 0U);
    std::string binary = HORAVEL_BINARY;
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }

  static void CloseSlave(Pty& pty) {
    if (pty.slave >= 0) close(pty.slave);
    pty.slave = -1;
  }

  Route route_;
  Pty pty_;
  Pty console_;
  pid_t pid_ = -1;
  std::unique_ptr<CallerEnd> caller_;
  std::unique_ptr<PtyCollector> consoleCollector_;
};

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

const char* Name(Route route) {
  switch (route) {
    case Route::kComPort: return "COM1 on a pty";
    case Route::kStdioPty: return "/STDIO on a pty";
    case Route::kStdioPipes: return "/STDIO on two pipes";
    case Route::kHandle: return "/HANDLE7 on a socket";
    case Route::kHandleSpaced: return "/HANDLE 7 on a socket";
    case Route::kHandleTelnet: return "/HANDLE7 on a telnet socket";
  }
  return "?";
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
    SCOPED_TRACE(std::string(Name(c.route)) + (c.console == Console::kStandard      ? ", console on 0 and 1"
                                               : c.console == Console::kControlling ? ", console on /dev/tty"
                                                                                    : ""));
    VisitHarness h;
    HostedVisit visit(h, c.route, c.console);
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
  HostedVisit visit(h, Route::kStdioPipes, Console::kControlling, (h.dir / "shell.sh").string());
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
    HostedVisit visit(h, c.route, Console::kNone);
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
    HostedVisit visit(h, c.route, Console::kNone);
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
