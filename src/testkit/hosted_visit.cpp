/*
 * Forks the program into a scratch directory with the caller's line on the descriptors its route
 * calls for, and plays the caller and the operator from the test's side. The HostedVisit
 * constructor writes the settings, opens the line and passes the program's ends to Start, then
 * closes its own copies and gives the far end to a CallerEnd. WaitForExit reaps the child and
 * closes the pty slaves still held here. On the COM1 route that must come before AllReceived,
 * since the line cannot close while the test holds its slave.
 */
#include "testkit/hosted_visit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>

namespace horavel {

namespace {

// Two ends of a TCP connection on the loopback interface: {caller, program}.
std::pair<int, int> LoopbackConnection() {
  // The port stays 0 in bind(), so the kernel picks a free one, and getsockname() writes it back
  // into the address that connect() uses. The backlog completes the connection before accept4() is
  // called, which lets one thread open both ends.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  int program = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(program, 0) << std::strerror(errno);
  close(listener);
  return {caller, program};
}

// In a session of its own, so that the only controlling terminal it can
// have is `ctty`.
pid_t Start(const std::filesystem::path& dir, const HostedProgram& program, const std::vector<std::string>& args,
            int in, int out, int handle, int ctty) {
  // The parent returns here with the child's pid, and the rest runs in the child. A setup step
  // that fails there shows up as exit status 120, 121 or 122 from WaitForExit.
  pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGPIPE, SIG_DFL);  // the test's own ignoring is not the program's
  if (!program.shell.empty()) setenv("SHELL", program.shell.c_str(), 1);
  setsid();
  // TIOCSCTTY works only for a session leader that has no terminal yet, so it has to follow
  // setsid().
  if (ctty >= 0 && ioctl(ctty, TIOCSCTTY, 0) != 0) _exit(122);
  if (chdir(dir.c_str()) != 0) _exit(120);
  int null = open("/dev/null", O_RDWR);
  int err = program.standardError.empty()
                ? null
                : open(program.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A descriptor made by dup2() does not inherit close-on-exec, so these copies outlive execv()
  // although the pipe ends were opened with O_CLOEXEC.
  dup2(in >= 0 ? in : null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err, 2);
  if (handle >= 0) dup2(handle, kHandleFd);
  // Closes 3 to 6, then 8 and up, so that the program does not inherit the test's other
  // descriptors. It comes after the dup2() calls because their sources lie in these ranges.
  syscall(SYS_close_range, 3U, static_cast<unsigned>(kHandleFd - 1), 0U);
  syscall(SYS_close_range, static_cast<unsigned>(kHandleFd + 1), ~0U, 0U);
  std::string binary = program.binary;
  std::vector<char*> argv{binary.data()};
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(121);
}

}  // namespace

const char* RouteName(Route route) {
  switch (route) {
    case Route::kComPort: return "COM1 on a pty";
    case Route::kStdioPty: return "/STDIO on a pty";
    case Route::kStdioPipes: return "/STDIO on two pipes";
    case Route::kHandle: return "/HANDLE7 on a socket";
    case Route::kHandleSpaced: return "/HANDLE 7 on a socket";
    case Route::kHandleTelnet: return "/HANDLE7 on a telnet socket";
    case Route::kHandleTcpTelnet: return "/HANDLE7 on a telnet TCP connection";
  }
  return "?";
}

bool TelnetRoute(Route route) { return route == Route::kHandleTelnet || route == Route::kHandleTcpTelnet; }

Pty::Pty() {
  // Raw mode keeps the terminal layer from echoing, translating line ends or turning control bytes
  // into signals, so both sides see the bytes as written.
  termios raw{};
  cfmakeraw(&raw);
  char name[256];
  EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
  slaveName = name;
}

Pty::~Pty() {
  if (master >= 0) close(master);
  CloseSlave();
}

void Pty::CloseSlave() {
  if (slave >= 0) close(slave);
  slave = -1;
}

CallerEnd::CallerEnd(int toProgram, int fromProgram) : to_(toProgram), from_(fromProgram) {
  // Sending waits in poll(), so that a program that stops reading ends a
  // send at its deadline instead of hanging the test.
  fcntl(to_, F_SETFL, fcntl(to_, F_GETFL) | O_NONBLOCK);
  collector_ = std::make_unique<PtyCollector>(from_);
}

bool CallerEnd::Send(const std::string& bytes, PtyDeadline deadline) {
  // A write may take only part of the bytes, so `done` marks where the next one resumes. After
  // CloseInput the descriptor is -1 and the loop is skipped, which gives false unless `bytes` is
  // empty.
  std::size_t done = 0;
  while (to_ >= 0 && done < bytes.size()) {
    ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Rounding up turns a remaining 0.3 ms into a wait of 1 ms; rounding down would give 0 and
      // report the deadline early. The cap keeps the value within poll()'s int, and the loop works
      // out the rest afresh.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{to_, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // the program's end has gone
    }
  }
  return done == bytes.size();
}

std::string CallerEnd::AllReceived() {
  EXPECT_TRUE(collector_->WaitForClose()) << "the line stayed open";
  return collector_->Received();
}

void CallerEnd::ShutDownSending() { EXPECT_EQ(shutdown(to_, SHUT_WR), 0); }

void CallerEnd::CloseOutput() {
  // The collector was given this descriptor, so it goes before the descriptor is closed.
  collector_.reset();
  CloseOnce(from_);
}

void CallerEnd::HangUp() {
  collector_.reset();
  CloseOnce(to_);
  CloseOnce(from_);
}

void CallerEnd::CloseOnce(int& fd) {
  if (fd < 0) return;
  // On a pty or socket `to_` and `from_` hold the same number, so both are cleared and it is
  // closed once; a second close could hit a descriptor opened since. The copy is needed because
  // `fd` refers to one of the two members being cleared.
  int was = fd;
  if (to_ == was) to_ = -1;
  if (from_ == was) from_ = -1;
  close(was);
}

HostedVisit::HostedVisit(VisitHarness& h, Route route, Console console, const HostedProgram& program)
    : route_(route) {
  // A program that has gone while the caller still sends must fail the
  // test, not end it.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> config = program.config;
  if (route == Route::kComPort) config.push_back("com1 " + pty_.slaveName);
  // A plain socket: its bytes are the caller's keys as they are, 255 too.
  if (route == Route::kHandle || route == Route::kHandleSpaced) config.push_back("telnet no");
  h.WriteConfig(config);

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
    case Route::kHandleTelnet:
    case Route::kHandleTcpTelnet: {
      int ends[2];
      if (route == Route::kHandleTcpTelnet) {
        std::tie(ends[0], ends[1]) = LoopbackConnection();
      } else {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      }
      args = route == Route::kHandleSpaced ? std::vector<std::string>{"/HANDLE", std::to_string(kHandleFd)}
                                            : std::vector<std::string>{"/HANDLE" + std::to_string(kHandleFd)};
      handle = ends[1];
      programEnds = {ends[1]};
      toProgram = fromProgram = ends[0];
      break;
    }
  }
  if (console == Console::kStandard) {
    // A standard console takes over descriptors 0 and 1, so it fits the COM1 and /HANDLE routes
    // but not the /STDIO ones.
    EXPECT_TRUE(stdin_ < 0) << "the caller is already there";
    stdin_ = stdout_ = console_.slave;
  }
  if (console == Console::kControlling) {
    EXPECT_TRUE(ctty < 0) << "the caller's pty is already the controlling terminal";
    ctty = console_.slave;
  }
  HostedProgram started = program;
  if (!started.standardError.empty()) started.standardError = (h.dir / started.standardError).string();
  pid_ = Start(h.dir, started, args, stdin_, stdout_, handle, ctty);
  // While the test held a copy of the program's end, the caller would see no end of file when the
  // program exits, and AllReceived would run into its deadline.
  for (int fd : programEnds) close(fd);
  // The program has the pty on 0 and 1. A device it opens by name (COM1's,
  // or the controlling terminal as /dev/tty) stays open here until it has
  // ended, or the far end would see the line close before it opens.
  if (route == Route::kStdioPty) pty_.CloseSlave();
  caller_ = std::make_unique<CallerEnd>(toProgram, fromProgram);
  // The pty's master belongs to the caller's end from here on.
  if (toProgram == pty_.master) pty_.master = -1;
  if (console != Console::kNone) consoleCollector_ = std::make_unique<PtyCollector>(console_.master);
}

HostedVisit::~HostedVisit() {
  // A visit the test did not wait for is reaped here, and killed if it outlasts the default
  // patience. The members go afterwards in reverse order, so the collectors end before the ptys
  // they read are closed.
  if (pid_ > 0) WaitForExit();
}

void HostedVisit::ConsoleKeys(const std::string& keys) {
  ASSERT_EQ(write(console_.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

long HostedVisit::PeakResidentKb() const {
  // After WaitForExit the pid is -1, so this path does not open, the loop ends at once and the
  // result is -1.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int HostedVisit::WaitForExit(std::chrono::seconds patience) {
  // A pidfd becomes readable when its process ends, which gives a wait with a time limit and
  // leaves the reaping to waitpid() below.
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  EXPECT_GE(ended, 0) << std::strerror(errno);
  pollfd p{ended, POLLIN, 0};
  bool exited = ended >= 0 && poll(&p, 1, static_cast<int>(patience.count() * 1000)) > 0;
  if (ended >= 0) close(ended);
  if (!exited) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  pty_.CloseSlave();
  console_.CloseSlave();
  if (!exited) return -1;
  // A program ended by SIGABRT, signal 6, gives 206, which keeps it apart from the small exit
  // codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace horavel
