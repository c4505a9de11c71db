// Runs the built program as its own process, with a pty as the caller's line
// (named by the com1 key) and, where it matters, a pty as the operator's
// terminal.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>

#include "testkit/console_bytes.h"
#include "testkit/machine/pty_reader.h"
#include "testkit/visit_harness.h"

namespace horavel {
namespace {

// One end of a pty whose other end the program uses; everything that arrives
// is collected by a thread of its own, so the program never blocks on it.
class PtyEnd {
 public:
  PtyEnd() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master_, &slave_, name, &raw, nullptr), 0);
    slaveName_ = name;
    collector_ = std::make_unique<PtyCollector>(master_);
  }
  ~PtyEnd() {
    collector_.reset();
    CloseSlave();
    if (master_ >= 0) close(master_);
  }
  const std::string& SlaveName() const { return slaveName_; }
  int Slave() const { return slave_; }
  // Once the program has ended, closing the test's own slave leaves nobody at
  // the far end: the collector then sees it close after the last byte.
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }
  // Everything the program sent; call it after the program has ended.
  std::string AllReceived() {
    CloseSlave();
    EXPECT_TRUE(collector_->WaitForClose()) << "the far end stayed open";
    return Received();
  }
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (errno != EINTR && errno != EAGAIN) break;
    }
  }
  std::string Received() { return collector_->Received(); }
  // The caller hangs up: his end of the line closes.
  void HangUp() {
    collector_.reset();
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  bool WaitFor(const std::string& text) { return collector_->WaitFor(text) == PtyReadEnd::kMarker; }
  PtyCollector& Collector() { return *collector_; }

 private:
  int master_ = -1, slave_ = -1;
  std::string slaveName_;
  std::unique_ptr<PtyCollector> collector_;
};

// Starts the program in `dir`; the operator's terminal is `console` (a pty
// slave fd) or nothing at all (headless, or with standard output and error
// closed).
constexpr int kClosedStandardDescriptors = -2;
pid_t StartProgram(const std::filesystem::path& dir, std::vector<std::string> args, int console = -1,
                   std::vector<std::string> prefix = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(120);
  int null = open("/dev/null", O_RDWR);
  int in = console >= 0 ? console : null, out = console >= 0 ? console : null;
  dup2(in, 0);
  dup2(out, 1);
  dup2(null, 2);
  if (console == kClosedStandardDescriptors) {
    close(1);
    close(2);
  }
  close(null);
  // The test's own ends of its ptys stay with the test: a hang-up there must
  // reach the program.
  syscall(SYS_close_range, 3U, ~0U, 0U);
  // The leak checker cannot work under a tracer; the rest of the sanitizers can.
  if (!prefix.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  std::vector<char*> argv;
  std::string binary = HORAVEL_BINARY;
  for (auto& p : prefix) argv.push_back(p.data());
  argv.push_back(binary.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(121);
}

// The exit status, 200 + the signal for a killed program, or -1 for one
// still running after `patience` (it is killed then).
int WaitForExit(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(30)) {
  // A pidfd becomes readable when the process ends.
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  EXPECT_GE(ended, 0) << std::strerror(errno);
  PtyDeadline deadline = PtyDeadlineIn(patience);
  bool exited = false;
  while (ended >= 0 && !exited) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ended, POLLIN, 0};
    exited = poll(&p, 1, static_cast<int>(left.count())) > 0;
  }
  if (ended >= 0) close(ended);
  if (!exited) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!exited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(Program, HelpNeedsNoFilesAndShowsOnTheOperatorsTerminal) {
  // The Linux spellings as the shell passes them, one word each.
  for (const char* option : {"/?", "--help", "-h"}) {
    SCOPED_TRACE(option);
    VisitHarness h;
    PtyEnd console;
    pid_t pid = StartProgram(h.dir, {option}, console.Slave());
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(console.WaitFor("The valid options are:"));
    EXPECT_TRUE(console.WaitFor("DOS will have unpredictable results."));
    EXPECT_TRUE(std::filesystem::is_empty(h.dir));
  }
}

TEST(Program, VersionMessagesReachTheCallerByteForByte) {
  VisitHarness h;
  PtyEnd caller;
  h.WriteRawConfig("log horavel.log\r\ncom1 " + caller.SlaveName() + "\r\n");
  h.WriteCaller("Ann Smith", 30, true);
  pid_t pid = StartProgram(h.dir, {"/COM1"});
  EXPECT_EQ(WaitForExit(pid), 4);
  const std::string esc = "\x1b[1;37m";
  std::string expected = " \r\n" + esc + "No 'VERSION' keyword found.  HORAVEL.CFG is incompatible,\r\n" + esc +
                         "it is most probably from version 2.0 or prior.\r\n" + esc +
                         "Please run UPGRADE.EXE + following the instructions in UPGRADE.DOC\r\n" + esc +
                         "to correct this error and completely upgrade.\r\n \r\n";
  EXPECT_EQ(caller.AllReceived(), expected);
}

TEST(Program, MissingCallerFileIsLoggedAndTheCallerReceivesNothing) {
  VisitHarness h;
  PtyEnd caller;
  h.WriteConfig({"com1 " + caller.SlaveName()});
  pid_t pid = StartProgram(h.dir, {"/COM1", "/T03"});
  EXPECT_EQ(WaitForExit(pid), 3);
  EXPECT_EQ(caller.AllReceived(), "");
  EXPECT_EQ(h.LogTexts(), std::vector<std::string>{"LASTUS03.BBS not found."});
}

TEST(Program, AComDeviceThatDoesNotOpenIsLoggedWithTheSystemsReason) {
  VisitHarness h;
  h.WriteConfig({"com1 /nonexistent/tty"});
  h.WriteCaller("Ann Smith", 30, true);
  pid_t pid = StartProgram(h.dir, {"/COM1"});
  EXPECT_EQ(WaitForExit(pid), 6);
  auto logged = h.LogTexts();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front(), "COM1 device /nonexistent/tty cannot be opened: No such file or directory.");
  EXPECT_EQ(logged.back(), "User dropped carrier while online.");
}

TEST(Program, MissingConfigurationEndsWithAMessageAndNoLog) {
  VisitHarness h;
  PtyEnd console;
  pid_t pid = StartProgram(h.dir, {"/LOCAL"}, console.Slave());
  EXPECT_EQ(WaitForExit(pid), 2);
  EXPECT_TRUE(console.WaitFor("horavel.cfg was not found in"));
  EXPECT_TRUE(std::filesystem::is_empty(h.dir));
}

TEST(Program, AFloodOfRandomBytesAtAPromptNeverReachesTheOperatorRaw) {
  // A UTF-8 caller's flood goes through the decoder instead.
  for (const char* charset : {"charset cp437", "charset utf-8"}) {
    SCOPED_TRACE(charset);
    VisitHarness h;
    PtyEnd caller, console;
    h.WriteConfig(
        {"com1 " + caller.SlaveName(), "newuserfile none.txt", "accountlimit 0", "maxdepositlimit 60", charset});
    h.WriteCaller("Ann Smith", 30, true);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
    pid_t pid = StartProgram(h.dir, {"/COM1"}, console.Slave());
    ASSERT_TRUE(caller.WaitFor("minutes in your account."));
    caller.Send("d");
    ASSERT_TRUE(caller.WaitFor("How much will this deposit be? "));
    std::string flood;
    unsigned seed = 4711;
    while (flood.size() < (1u << 20)) {
      seed = seed * 1103515245u + 12345u;
      char c = static_cast<char>((seed >> 16) & 0xFF);
      if (c != '\r') flood.push_back(c);
      if (flood.size() % 4096 == 0) flood += "\x1b[2J\x1b]0;owned\x07\x9b" "31m";
    }
    caller.Send(flood);
    // Enter may be dropped while the receive ring is still full of the flood:
    // press it until the menu comes back.
    auto menuBack = [](const std::string& received) {
      return VisitHarness::Occurrences(received, "Welcome to the DeveVove") >= 2;
    };
    PtyReadEnd end = PtyReadEnd::kDeadline;
    for (int tries = 0; tries < 100 && end == PtyReadEnd::kDeadline; ++tries) {
      caller.Send("\r");
      end = caller.Collector().WaitUntil(menuBack, PtyDeadlineIn(std::chrono::milliseconds(200)));
    }
    ASSERT_EQ(end, PtyReadEnd::kMarker);
    caller.Send("q");
    EXPECT_EQ(WaitForExit(pid), 0);
    ExpectOnlyRendererSequences(console.AllReceived());
    EXPECT_NE(h.LogTexts().back().find("User exited Horavel"), std::string::npos);
  }
}

// A caller with a UTF-8 terminal on a real line: the frames arrive as their
// Unicode characters, and a name typed in UTF-8 finds the patron whose name
// the file holds in code page 437.
TEST(Program, AUtf8CallerOnARealLineSeesUnicodeAndTypesIt) {
  VisitHarness h;
  PtyEnd caller;
  h.WriteConfig({"com1 " + caller.SlaveName(), "charset UTF-8", "translimit 30"});
  h.WriteCaller("Ann Smith", 30, true);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026"),
                  VisitHarness::Patron("Ren\x82 M\x81ller", 0, "03-05-2026")});
  pid_t pid = StartProgram(h.dir, {"/COM1"});
  std::string frame = "\u2554";
  for (int i = 0; i < 56; ++i) frame += "\u2550";
  ASSERT_TRUE(caller.WaitFor(frame + "\u2557\r\n"));
  ASSERT_TRUE(caller.WaitFor("\u255A"));
  caller.Send("t");
  ASSERT_TRUE(caller.WaitFor("transfer to: "));
  caller.Send("ren\xC3");
  caller.Send("\xA9\r");
  ASSERT_TRUE(caller.WaitFor("Ren\u00E9 M\u00FCller"));
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("How much will this transfer be? "));
  caller.Send("2\r");
  ASSERT_TRUE(caller.WaitFor("Proceeding"));
  caller.Send("q");
  EXPECT_EQ(WaitForExit(pid), 0);
  std::string received = caller.AllReceived();
  EXPECT_NE(received.find("n\x1b[1;37m\u00E9\x1b[1;37m\r"), std::string::npos) << "the echo of the typed letter";
  for (char c : received) EXPECT_NE(static_cast<unsigned char>(c), 0xCD) << "a CP437 frame byte on the line";
  EXPECT_EQ(h.ReadPatrons().at(1).timeBalance, 2);
  auto logs = h.LogTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Transferred 2 minutes to Ren\x82 M\x81ller."), logs.end());
}

// The host stops a visit with a signal: the caller's line gets back the
// settings the host gave it, and the log says how the visit ended.
TEST(Program, SignalsThatEndAVisitGiveTheLineBackAndAreLogged) {
  struct Case {
    int signal;
    int status;
    const char* logged;
  } cases[] = {{SIGTERM, 6, "User dropped carrier while online."},
               {SIGHUP, 6, "User dropped carrier while online."},
               {SIGINT, 10, "Visit ended by SIGINT: nothing written back."},
               {SIGABRT, 200 + SIGABRT, "Horavel stopped by signal 6: the visit ended without writing back."}};
  for (const auto& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal));
    VisitHarness h;
    PtyEnd caller;
    termios host{};
    ASSERT_EQ(tcgetattr(caller.Slave(), &host), 0);
    host.c_lflag |= ECHO | ICANON | ISIG;
    host.c_iflag |= ICRNL;
    host.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(caller.Slave(), TCSANOW, &host), 0);
    h.WriteConfig({"com1 " + caller.SlaveName()});
    h.WriteCaller("Ann Smith", 30, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
    pid_t pid = StartProgram(h.dir, {"/COM1"});
    ASSERT_TRUE(caller.WaitFor("minutes in your account."));
    kill(pid, c.signal);
    EXPECT_EQ(WaitForExit(pid), c.status);
    termios after{};
    ASSERT_EQ(tcgetattr(caller.Slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, host.c_lflag);
    EXPECT_EQ(after.c_iflag, host.c_iflag);
    EXPECT_EQ(after.c_oflag, host.c_oflag);
    EXPECT_EQ(h.LogTexts().back(), c.logged);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  }
}

bool StraceWorks() {
  return std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") == 0;
}

// The system's own error, not the fake file system's: a full disk at the
// write of a new account.
TEST(Program, AFullDiskWhileAddingAnAccountTakesNoMinutes) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  VisitHarness h;
  PtyEnd caller;
  h.WriteConfig({"com1 " + caller.SlaveName(), "newuserfile none.txt"});
  h.WriteCaller("Dee New", 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
  const std::string usr = h.ReadFile("horavel.usr"), hdr = h.ReadFile("horavel.hdr");
  // The first positioned write of the visit is the new account's record.
  pid_t pid = StartProgram(h.dir, {"/COM1"}, -1,
                           {"strace", "-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                            "inject=pwrite64:error=ENOSPC:when=1"});
  EXPECT_EQ(WaitForExit(pid), 9);
  EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
  EXPECT_EQ(h.ReadFile("horavel.hdr"), hdr);
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  auto logs = h.LogTexts();
  EXPECT_EQ(logs.at(0), "Error # 61 - Check docs for details.");
  EXPECT_EQ(logs.back(), "Account for Dee New could not be written: nothing added.");
  EXPECT_NE(caller.AllReceived().find("Sorry, the bank cannot open your account just now."), std::string::npos);
}

// The sanitizers' runtime, when this test (and so the program, built
// alike) has one of its own: a preloaded library must come after it.
std::string SanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        bool runtime = false;
        for (const char* part : {"libasan.so", "libtsan.so", "libclang_rt.asan", "libclang_rt.tsan"})
          runtime = runtime || name.find(part) != std::string::npos;
        if (!runtime) return 0;
        *static_cast<std::string*>(out) = name;
        return 1;
      },
      &found);
  return found;
}

// Reading or setting a descriptor's flags cannot fail on a file that has
// just opened, so a library preloaded into the program makes it fail on
// horavel.usr. The file is refused: no write goes through a descriptor
// whose flags were guessed at (from -1 every flag, O_APPEND among them,
// would be set), and the visit ends as it does for a patron file that
// cannot be read, with nothing moved.
TEST(Program, AFileWhoseFlagsCannotBeReadOrSetIsRefused) {
  std::string preload = HORAVEL_FAILING_FCNTL;
  const std::string runtime = SanitizerRuntime();
  if (!runtime.empty()) preload = runtime + ":" + preload;
  for (const char* which : {"getfl", "setfl"}) {
    SCOPED_TRACE(which);
    VisitHarness h;
    PtyEnd caller;
    h.WriteConfig({"com1 " + caller.SlaveName(), "accountlimit 0", "maxdepositlimit 60"});
    h.WriteCaller("Ann Smith", 30, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026"), VisitHarness::Patron("Bob", 6, "x")});
    const std::string usr = h.ReadFile("horavel.usr"), hdr = h.ReadFile("horavel.hdr");
    // The deposit and the quit wait in the line for a visit that got so far.
    caller.Send("d10\rq");
    pid_t pid = StartProgram(h.dir, {"/COM1"}, -1,
                             {"env", "LD_PRELOAD=" + preload, std::string("HORAVEL_FAIL_FCNTL=") + which,
                              "HORAVEL_FAIL_FCNTL_FILE=horavel.usr"});
    EXPECT_EQ(WaitForExit(pid), 9);
    EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
    EXPECT_EQ(h.ReadFile("horavel.hdr"), hdr);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
    EXPECT_EQ(h.LogTexts(), (std::vector<std::string>{"Error # 57 - Check docs for details.",
                                                      "horavel.usr could not be read: visit ended, nothing written."}))
        << h.LogFile();
    const std::string sent = caller.AllReceived();
    EXPECT_NE(sent.find("Sorry, the bank cannot read its accounts just now."), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Deposit"), std::string::npos);
  }
}

// With standard output and error closed, a message for them must not land
// in the first data file that gets their descriptor.
TEST(Program, ClosedStandardDescriptorsNeverReceiveADataFile) {
  VisitHarness h;
  h.WriteRawConfig("version Horavel v2.8\r\nlog no/such/dir/horavel.log\r\n");
  h.WriteCaller("Ann Smith", 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026"), VisitHarness::Patron("Bob", 6, "x")});
  const std::string usr = h.ReadFile("horavel.usr");
  pid_t pid = StartProgram(h.dir, {"/LOCAL"}, kClosedStandardDescriptors);
  EXPECT_EQ(WaitForExit(pid), 8) << "the log cannot be written";
  EXPECT_EQ(h.ReadFile("horavel.usr"), usr);
}

TEST(Program, AHangUpOnTheLineIsALostCarrier) {
  VisitHarness h;
  PtyEnd caller;
  h.WriteConfig({"com1 " + caller.SlaveName(), "accountlimit 0", "maxdepositlimit 60"});
  h.WriteCaller("Ann Smith", 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
  pid_t pid = StartProgram(h.dir, {"/COM1"});
  ASSERT_TRUE(caller.WaitFor("minutes in your account."));
  caller.Send("d10\r");
  ASSERT_TRUE(caller.WaitFor("Proceeding with transaction"));
  caller.HangUp();
  EXPECT_EQ(WaitForExit(pid), 6);
  EXPECT_EQ(h.LogTexts().back(), "User dropped carrier while online.");
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 5);
}

// A com key that names the terminal the program runs on, by the pty's own
// path or as /dev/tty with that pty the controlling terminal, makes the
// caller's line the console's too. Then there is no console: the caller's F6
// is no operator key and opens no shell, the local screen is never drawn
// over his, and his terminal gets its settings back at the end.
TEST(Program, AComDeviceThatIsTheConsolesTerminalLeavesNoConsole) {
  struct Case {
    const char* what;
    bool byDevTty;
  } cases[] = {{"the pty's own path", false}, {"/dev/tty", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VisitHarness h;
    PtyEnd caller;
    termios host{};
    ASSERT_EQ(tcgetattr(caller.Slave(), &host), 0);
    host.c_lflag |= ECHO | ICANON | ISIG;
    host.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(caller.Slave(), TCSANOW, &host), 0);
    h.WriteConfig({"com1 " + (c.byDevTty ? std::string("/dev/tty") : caller.SlaveName())});
    h.WriteCaller("Ann Smith", 30, true);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
    h.WriteFile("shell.sh", "#!/bin/sh\necho ran >> shell-ran\n");
    std::filesystem::permissions(h.dir / "shell.sh", std::filesystem::perms::owner_all);
    std::vector<std::string> prefix = {"env", "SHELL=" + (h.dir / "shell.sh").string()};
    // A session of its own whose controlling terminal is the pty.
    if (c.byDevTty) prefix.insert(prefix.end(), {"setsid", "-c"});
    pid_t pid = StartProgram(h.dir, {"/COM1"}, caller.Slave(), prefix);
    ASSERT_TRUE(caller.WaitFor("minutes in your account."));
    for (int i = 0; i < 10; ++i) caller.Send("\x1b[17~");
    caller.Send("q");
    EXPECT_EQ(WaitForExit(pid), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(caller.Slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, host.c_lflag);
    EXPECT_EQ(after.c_iflag, host.c_iflag);
    std::string received = caller.AllReceived();
    EXPECT_FALSE(h.Exists("shell-ran")) << "the caller's F6 started the operator's shell";
    EXPECT_EQ(h.LogFile().find("SysOp shelled"), std::string::npos);
    EXPECT_NE(h.LogTexts().back().find("User exited Horavel"), std::string::npos);
    EXPECT_EQ(received.find("\x1b[?25l"), std::string::npos) << "the console's frames reached the caller";
    EXPECT_EQ(received.find("F1=Help"), std::string::npos);
  }
}

// Another node at work under the nodes' lock, for as long as it lives.
class OtherNodeHoldsTheLock {
 public:
  explicit OtherNodeHoldsTheLock(const std::filesystem::path& dir)
      : fd_(open((dir / "horavel.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
  }
  ~OtherNodeHoldsTheLock() { close(fd_); }
  OtherNodeHoldsTheLock(const OtherNodeHoldsTheLock&) = delete;
  OtherNodeHoldsTheLock& operator=(const OtherNodeHoldsTheLock&) = delete;

 private:
  int fd_;
};

// The transfer's move waits for the lock another node holds when the caller
// hangs up, or the host sends SIGTERM for him: the wait ends then and there,
// not when it runs out 5 s later, and the visit ends as a lost carrier with
// nothing written back.
TEST(Program, AHangUpOrSigtermEndsTheWaitForAnotherNodesLockAtOnce) {
  for (bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "the caller hangs up" : "SIGTERM");
    VisitHarness h;
    PtyEnd caller;
    h.WriteConfig({"com1 " + caller.SlaveName(), "translimit 30"});
    h.WriteCaller("Ann Smith", 30, false);
    h.WritePatrons({VisitHarness::Patron("Ann Smith", 50, "03-05-2026"),
                    VisitHarness::Patron("Bob Jones", 10, "03-05-2026")});
    pid_t pid = StartProgram(h.dir, {"/COM1"});
    ASSERT_TRUE(caller.WaitFor("minutes in your account."));
    caller.Send("tbob\r");
    ASSERT_TRUE(caller.WaitFor("(y/N/q)"));
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("How much will this transfer be? "));
    OtherNodeHoldsTheLock other(h.dir);
    caller.Send("5\r");
    // The echo of Enter: next comes the move, which takes the lock first.
    ASSERT_TRUE(caller.WaitFor("How much will this transfer be? 5\r"));
    auto from = std::chrono::steady_clock::now();
    if (hangUp) {
      caller.HangUp();
    } else {
      kill(pid, SIGTERM);
    }
    EXPECT_EQ(WaitForExit(pid), 6);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(2500));
    auto logs = h.LogTexts();
    EXPECT_EQ(logs.back(), "User dropped carrier while online.");
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& l) { return l.starts_with("Error #"); }),
              0);
    auto records = h.ReadPatrons();
    EXPECT_EQ(records.at(0).timeBalance, 50);
    EXPECT_EQ(records.at(1).timeBalance, 10);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), 30);
    if (!hangUp) {
      EXPECT_EQ(caller.AllReceived().find("Proceeding"), std::string::npos) << "nothing written to the caller";
    }
  }
}

// Just enough of a terminal to read back what the console shows: cursor
// positions, colours and text; any other sequence is passed over.
struct ConsoleScreen {
  struct Cell {
    std::string glyph = " ";
    int foreground = 0, background = 0;
  };
  Cell cells[25][80];
  void Apply(const std::string& out) {
    int row = 1, column = 1, foreground = 37, background = 40;
    for (std::size_t i = 0; i < out.size();) {
      if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < out.size() && !(out[j] >= '@' && out[j] <= '~')) ++j;
        if (j >= out.size()) break;
        std::string params = out.substr(i + 2, j - i - 2);
        if (out[j] == 'H') std::sscanf(params.c_str(), "%d;%d", &row, &column);
        if (out[j] == 'm' && std::sscanf(params.c_str(), "%d;%d", &foreground, &background) != 2) {
          foreground = 37;
          background = 40;
        }
        i = j + 1;
        continue;
      }
      auto b = static_cast<unsigned char>(out[i]);
      std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (b >= 0x20 && row >= 1 && row <= 25 && column >= 1 && column <= 80) {
        cells[row - 1][column - 1] = Cell{out.substr(i, length), foreground, background};
        ++column;
      }
      i += length;
    }
  }
  std::string Row(int row) const {
    std::string text;
    for (const Cell& cell : cells[row - 1]) text += cell.glyph;
    return text;
  }
};

TEST(Program, TheStatusLineShowsOnTheOperatorsTerminalWhileTheCallerSitsAtTheMenu) {
  VisitHarness h;
  PtyEnd caller, console;
  h.WriteConfig({"com1 " + caller.SlaveName()});
  h.WriteCaller("Ann Smith", 30, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
  pid_t pid = StartProgram(h.dir, {"/COM1"}, console.Slave());
  ASSERT_TRUE(caller.WaitFor("minutes in your account."));
  ConsoleScreen screen;
  auto statusShown = [&screen](const std::string& received) {
    screen = ConsoleScreen{};
    screen.Apply(received);
    return screen.Row(25).find("Horavel v2.8") != std::string::npos;
  };
  ASSERT_EQ(console.Collector().WaitUntil(statusShown), PtyReadEnd::kMarker);
  std::string row = screen.Row(25);
  EXPECT_EQ(row.substr(0, 40), "Ann Smith" + std::string(27, ' ') + " 30 ");
  EXPECT_NE(row.find("\u2219Horavel v2.8\u2219 F1=Help"), std::string::npos) << row;
  for (int column = 1; column <= 78; ++column) {
    EXPECT_EQ(screen.cells[24][column - 1].foreground, 30) << column;
    EXPECT_EQ(screen.cells[24][column - 1].background, 41) << column;
  }
  std::string before = caller.Received();
  caller.Send("q");
  EXPECT_EQ(WaitForExit(pid), 0);
  std::string sent = caller.AllReceived();
  EXPECT_EQ(sent.find("Horavel v2.8\xF9"), std::string::npos) << "the caller never sees the status line";
}

// The real program killed by the system at each write, truncate or flush of
// a visit in turn (a new patron deposits and quits): the next visit finds
// every account once, the count right and the caller never poorer.
TEST(Program, AKillAtEachWriteOfAVisitLosesNothing) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  bool finished = false;
  for (int n = 1; n <= 80 && !finished; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    VisitHarness h;
    PtyEnd caller;
    h.WriteConfig({"com1 " + caller.SlaveName(), "newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60"});
    h.WriteFile("newuser.txt", "Welcome.\r\n");
    h.WriteCaller("Dee New", 45, false);
    h.WritePatrons({VisitHarness::Patron("Bob Jones", 10, "03-05-2026"), VisitHarness::Patron("Cy Young", 20, "x")});
    const std::string calls = "pwrite64,ftruncate,fsync,write";
    pid_t pid = StartProgram(h.dir, {"/COM1"}, -1,
                             {"strace", "-f", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                              "inject=" + calls + ":signal=KILL:when=" + std::to_string(n)});
    // Each prompt is answered once it has come, unless the program was
    // killed first.
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    auto answer = [&](const char* prompt, const char* keys) {
      PtyDeadline deadline = PtyDeadlineIn();
      while (std::chrono::steady_clock::now() < deadline) {
        auto now = std::chrono::steady_clock::now();
        if (caller.Collector().WaitFor(prompt, now + std::chrono::milliseconds(50)) == PtyReadEnd::kMarker) {
          caller.Send(keys);
          return true;
        }
        pollfd p{ended, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) return false;
      }
      return false;
    };
    if (answer("Press ANY key", "x") && answer("minutes in your account.", "d10\r")) {
      answer("Proceeding with transaction", "q");
    }
    close(ended);
    int status = WaitForExit(pid);
    finished = status == 0;
    if (!finished) {
      EXPECT_EQ(status, 200 + SIGKILL);
    }

    // The caller calls again.
    h.line.Send("xq");
    EXPECT_EQ(h.Run("/COM1"), 0);
    auto records = h.ReadPatrons();
    EXPECT_EQ(h.ReadCount(), static_cast<int>(records.size()));
    int dee = 0, bob = 0, cy = 0, balance = 0;
    for (const auto& r : records) {
      dee += r.TrimmedName() == "Dee New";
      bob += r.TrimmedName() == "Bob Jones";
      cy += r.TrimmedName() == "Cy Young";
      if (r.TrimmedName() == "Dee New") balance = r.timeBalance;
    }
    EXPECT_EQ(dee, 1);
    EXPECT_EQ(bob, 1);
    EXPECT_EQ(cy, 1);
    EXPECT_GE(h.ReadCaller().MinutesLeft() + balance, 45);
  }
  EXPECT_TRUE(finished) << "a visit without a kill must come within the first writes";
}

}  // namespace
}  // namespace horavel
