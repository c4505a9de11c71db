#include "platform/console_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/console_keyboard.h"
#include "testkit/machine/pty_reader.h"

namespace horavel {
namespace {

class Pty {
 public:
  Pty() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // A starting state unlike the defaults, so that "restored" cannot pass
    // by landing on them.
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_iflag |= IGNBRK;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    t.c_cc[VMIN] = 3;
    t.c_cc[VTIME] = 7;
    t.c_cc[VINTR] = 0x07;
    ::tcsetattr(slave, TCSANOW, &t);
    original = Settings();
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }

  termios Settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }

  // What the program wrote to the terminal, up to the end of the hand-back;
  // the pty hands it over asynchronously.
  std::string ReadHandBack();

  int master = -1, slave = -1;
  termios original{};
  std::string output;
};

void ExpectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
  EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

constexpr std::string_view kAlternateScreen = "\x1b[2J";
constexpr std::string_view kMainScreen = "\x1b[25;1H";
// The hand-back ends with the only line feed a session ever sends (frames
// never hold one); the first frame may also move the cursor to row 25.
constexpr std::string_view kHandBackEnd = "\n";

std::string Pty::ReadHandBack() {
  EXPECT_NE(ReadPtyUntil(master, output, kHandBackEnd), PtyReadEnd::kDeadline) << "no hand-back";
  return output;
}

// The terminal was taken over (cleared), then handed back: cursor shown,
// colours reset and the cursor below the status row, after everything else.
void ExpectHandedBack(const std::string& output) {
  auto enter = output.find(kAlternateScreen);
  ASSERT_NE(enter, std::string::npos) << "never cleared the screen";
  auto leave = output.rfind(kMainScreen);
  ASSERT_NE(leave, std::string::npos) << "never handed the terminal back";
  EXPECT_LT(enter, leave);
  std::string_view tail = std::string_view(output).substr(enter);
  EXPECT_NE(tail.rfind("\x1b[?25h"), std::string_view::npos);
  EXPECT_NE(tail.rfind("\x1b[0m"), std::string_view::npos);
  // Only the line end that puts the prompt below the status row may follow.
  EXPECT_EQ(output.substr(leave + kMainScreen.size()).find_first_not_of("\r\n"), std::string::npos)
      << "nothing may follow the hand-back";
}

sighandler_t Disposition(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(ConsoleSession, TerminalIsRawWhileActiveAndRestoredAfter) {
  Pty pty;
  // A sanitizer may have handlers of its own on the crash signals.
  std::vector<sighandler_t> before;
  for (int signal : ConsoleSession::kFatalSignals) before.push_back(Disposition(signal));
  {
    ConsoleSession session(pty.slave, pty.slave);
    EXPECT_TRUE(session.InputIsTerminal());
    EXPECT_TRUE(session.OutputIsTerminal());
    termios raw = pty.Settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
    for (int signal : ConsoleSession::kFatalSignals) EXPECT_NE(Disposition(signal), SIG_DFL) << signal;
    for (int signal : ConsoleSession::kFatalSignals) EXPECT_NE(Disposition(signal), SIG_IGN) << signal;
  }
  ExpectSameSettings(pty.Settings(), pty.original);
  ExpectHandedBack(pty.ReadHandBack());
  EXPECT_EQ(Disposition(SIGPIPE), SIG_DFL);
  std::size_t i = 0;
  for (int signal : ConsoleSession::kFatalSignals) EXPECT_EQ(Disposition(signal), before[i++]) << signal;
}

TEST(ConsoleSession, ControlKeysArriveAsKeys) {
  Pty pty;
  ConsoleSession session(pty.slave, pty.slave);
  ConsoleKeyboard keyboard(pty.slave);
  // ^C, ^S, ^Z and a bare CR: no signal, no flow control, no line editing, and
  // CR not turned into LF; no line end is needed for the keys to arrive.
  const std::string typed = "\x03\x13\x1a\r\x07x";
  ASSERT_EQ(::write(pty.master, typed.data(), typed.size()), ssize_t(typed.size()));
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < typed.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{pty.slave, POLLIN, 0};
    ::poll(&p, 1, 100);
    while (auto key = keyboard.PollKey()) got += *key;
  }
  EXPECT_EQ(got, typed);
}

TEST(ConsoleSession, RestoreHappensOnce) {
  Pty pty;
  ConsoleSession session(pty.slave, pty.slave);
  session.Restore();
  ExpectSameSettings(pty.Settings(), pty.original);
  ExpectHandedBack(pty.ReadHandBack());
  // Someone else changes the terminal afterwards; the destructor must not
  // undo that.
  termios changed = pty.original;
  changed.c_cc[VMIN] = 1;
  ::tcsetattr(pty.slave, TCSANOW, &changed);
  session.Restore();
  EXPECT_EQ(pty.Settings().c_cc[VMIN], 1);
}

TEST(ConsoleSession, OnlyOneAtATime) {
  Pty pty;
  {
    ConsoleSession session(pty.slave, pty.slave);
    EXPECT_THROW(ConsoleSession(pty.slave, pty.slave), std::logic_error);
  }
  ExpectSameSettings(pty.Settings(), pty.original);
  ConsoleSession again(pty.slave, pty.slave);
  EXPECT_TRUE(again.InputIsTerminal());
}

TEST(ConsoleSession, LeavesOtherFilesAlone) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  {
    Console console = OpenConsole(in[0], out[1]);
    EXPECT_FALSE(console.session->InputIsTerminal());
    EXPECT_FALSE(console.session->OutputIsTerminal());
    EXPECT_EQ(console.Presenter(), nullptr);
    ASSERT_NE(console.keyboard, nullptr);
    EXPECT_NE(dynamic_cast<NoKeyboard*>(console.keyboard.get()), nullptr);
  }
  // With the write end closed, end of file shows that all of it has been read.
  ::close(out[1]);
  std::string written;
  EXPECT_EQ(ReadPtyUntil(out[0], written, {}), PtyReadEnd::kClosed);
  EXPECT_EQ(written, "") << "escape sequences written to a file";
  for (int fd : {in[0], in[1], out[0]}) ::close(fd);
}

TEST(ConsoleSession, ConsoleOnATerminal) {
  Pty pty;
  {
    Console console = OpenConsole(pty.slave, pty.slave);
    ASSERT_NE(console.Presenter(), nullptr);
    EXPECT_NE(dynamic_cast<ConsoleKeyboard*>(console.keyboard.get()), nullptr);
    ScreenModel screen;
    screen.Write("hello");
    console.Presenter()->Present(screen, true);
  }
  ExpectSameSettings(pty.Settings(), pty.original);
  std::string output = pty.ReadHandBack();
  EXPECT_NE(output.find("hello"), std::string::npos);
  ExpectHandedBack(output);
}

// Sessions in the child processes below stay reachable from here, so leak
// checkers do not flag them when the child exits without deleting them.
ConsoleSession* g_childSession = nullptr;

TEST(ConsoleSessionEnd, FatalSignalRestoresThenKills) {
  for (int signal : ConsoleSession::kFatalSignals) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    Pty pty;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      g_childSession = new ConsoleSession(pty.slave, pty.slave);
      ::raise(signal);
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    ExpectSameSettings(pty.Settings(), pty.original);
    ExpectHandedBack(pty.ReadHandBack());
  }
}

TEST(ConsoleSessionEnd, ExitRestores) {
  Pty pty;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_childSession = new ConsoleSession(pty.slave, pty.slave);
    std::exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  ExpectSameSettings(pty.Settings(), pty.original);
  ExpectHandedBack(pty.ReadHandBack());
}

}  // namespace
}  // namespace horavel
