#include "serial/tty_line_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial/serial_port.h"
#include "testkit/machine/pty_reader.h"

namespace horavel {
namespace {

using namespace std::chrono_literals;

// Only keeps a broken build from hanging; nothing here depends on speed.
constexpr auto kPatience = 10s;

std::string Pattern(std::size_t n, std::string_view leaveOut = {}) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < n; ++i) {
    char c = static_cast<char>((i * 7 + i / 256) & 0xFF);
    if (leaveOut.find(c) == std::string_view::npos) bytes += c;
  }
  return bytes;
}

// For state that no descriptor announces (the port's ring, what waits on the
// line): checks again as soon as the other threads have had a turn.
template <typename Pred>
bool WaitFor(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// What a far-end descriptor received up to and including `marker` (and
// anything that came in the same read), or up to end of file for an empty
// marker.
std::string ReceiveAt(int fd, std::string_view marker = {}) {
  std::string got;
  ReadPtyUntil(fd, got, marker, PtyDeadlineIn(kPatience));
  return got;
}

std::string ReceiveAtPort(SerialPort& port, std::size_t count) {
  std::string got;
  WaitFor([&] {
    for (std::string c = port.ReadChar(); !c.empty(); c = port.ReadChar()) got += c;
    return got.size() >= count;
  });
  return got;
}

void ExpectSameAttrs(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
}

// The far end is the pty master; the test also keeps a slave descriptor of its
// own to look at the line's settings and what is waiting on it.
class TtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    path_ = name;
  }
  void TearDown() override {
    port_.Close();
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }

  void OpenPort() { ASSERT_EQ(port_.Open(1, 1024, 128, path_), kSerialOpened); }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  termios LineAttrs() {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }
  void SetLineAttrs(const termios& t) { ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0); }
  int WaitingOnLine() {
    int n = -1;
    EXPECT_EQ(ioctl(slave_, FIONREAD, &n), 0);
    return n;
  }

  void SendFromFarEnd(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(master_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0) << std::strerror(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  TtyLineDriver line_;
  SerialPort port_{line_};
};

TEST_F(TtyLineTest, FarEndBytesArriveInOrder) {
  OpenPort();
  // XON and XOFF stay with the host's flow control; every other byte, CR,
  // erase and the signal keys included, must come through untouched.
  std::string sent = Pattern(900, "\x11\x13");
  SendFromFarEnd(sent);
  EXPECT_EQ(ReceiveAtPort(port_, sent.size()), sent);
}

TEST_F(TtyLineTest, BytesLeaveTheLineDisciplineUntranslated) {
  OpenPort();
  SendFromFarEnd("\r\n\x7f" "a");
  EXPECT_EQ(ReceiveAtPort(port_, 4), "\r\n\x7f" "a");
  // An echo would have been queued to the far end before we got the bytes,
  // so it would arrive ahead of this reply.
  port_.Write("Z\n");
  EXPECT_EQ(ReceiveAt(master_, "Z\n"), "Z\n");
}

TEST_F(TtyLineTest, AttachChangesOnlyTheLineDiscipline) {
  termios host = LineAttrs();
  cfsetispeed(&host, B9600);
  cfsetospeed(&host, B9600);
  host.c_cflag |= CSTOPB | HUPCL;
  host.c_iflag |= ICRNL | INLCR | IXON;
  host.c_oflag |= OPOST | ONLCR;
  host.c_lflag |= ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  SetLineAttrs(host);
  host = LineAttrs();

  OpenPort();
  termios expected = host;
  expected.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  expected.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  expected.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
  expected.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  expected.c_cc[VMIN] = 1;
  expected.c_cc[VTIME] = 0;
  ExpectSameAttrs(LineAttrs(), expected);
}

TEST_F(TtyLineTest, CloseRestoresTheHostSettingsButKeepsHupclCleared) {
  termios host = LineAttrs();
  cfsetispeed(&host, B9600);
  cfsetospeed(&host, B9600);
  host.c_cflag |= CSTOPB | HUPCL;
  SetLineAttrs(host);
  host = LineAttrs();

  OpenPort();
  port_.SetSpeed(2400);
  port_.SetLine(kParityNone, 8, 1);
  termios during = LineAttrs();
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
  EXPECT_EQ(during.c_cflag & CSTOPB, 0u);

  port_.Close();
  termios expected = host;
  expected.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  ExpectSameAttrs(LineAttrs(), expected);
}

TEST_F(TtyLineTest, FullReceiveRingKeepsTheFirst1024Bytes) {
  termios raw = LineAttrs();
  cfmakeraw(&raw);
  SetLineAttrs(raw);
  std::string sent = Pattern(2000);
  SendFromFarEnd(sent);
  ASSERT_TRUE(WaitFor([&] { return WaitingOnLine() == 2000; }));

  OpenPort();
  ASSERT_TRUE(WaitFor([&] { return WaitingOnLine() == 0 && port_.InputCount() == 1024; }));
  // The line thread hands over all it has read before it sends again, so once
  // this reply is out nothing more can reach the ring.
  port_.Write("!");
  ASSERT_EQ(ReceiveAt(master_, "!"), "!");

  EXPECT_EQ(port_.InputCount(), 1024);
  EXPECT_EQ(ReceiveAtPort(port_, 1024), sent.substr(0, 1024));
  EXPECT_EQ(port_.ReadChar(), "");
}

TEST_F(TtyLineTest, EverythingWrittenReachesTheFarEndEvenWhenClosedAtOnce) {
  OpenPort();
  // With the port's slave the only one left, the far end sees end of file
  // once the port has closed and its last byte has been read.
  close(slave_);
  slave_ = -1;
  std::string text = Pattern(20000);
  std::string received;
  std::thread farEnd([&] { received = ReceiveAt(master_); });
  port_.Write(text);
  port_.Close();
  farEnd.join();
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

TEST_F(TtyLineTest, HangUpDropsCarrierAndWritesStillReturn) {
  OpenPort();
  EXPECT_TRUE(port_.Carrier());
  CloseMaster();
  // The line thread notices the hang-up in its poll of the device.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (port_.Carrier() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(port_.Carrier());
  port_.Write(Pattern(5000));
  port_.WriteLine("bye");
  EXPECT_EQ(port_.ReadChar(), "");
  EXPECT_FALSE(port_.Carrier());
  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
}

TEST(TtyLineOpen, LinesThatCannotBeTaken) {
  struct Case {
    const char* name;
    const char* device;
    const char* problem;  // what the operator is told
  } cases[] = {
      {"missing", "/nonexistent/horavel-line", "No such file or directory"},
      {"a directory", "/", "Is a directory"},
      {"not a tty", "/dev/null", "not a terminal device"},
      {"no name", "", "no device is named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TtyLineDriver line;
    SerialPort port(line);
    EXPECT_EQ(port.Open(1, 1024, 128, c.device), kSerialNoPort);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.OpenProblem(), c.problem);
  }
}

TEST(TtyLineOpen, AnOpeningThatWorksForgetsTheProblemBefore) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  TtyLineDriver line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128, "/nonexistent/horavel-line"), kSerialNoPort);
  ASSERT_FALSE(port.OpenProblem().empty());
  ASSERT_EQ(port.Open(1, 1024, 128, name), kSerialOpened);
  EXPECT_EQ(port.OpenProblem(), "");
  port.Close();
  close(slave);
  close(master);
}

TEST(TtyLineSettings, SpeedForDivisor) {
  struct Case {
    std::uint16_t divisor;
    speed_t expected;
  } cases[] = {
      {1, B115200}, {2, B57600}, {3, B38400},   {6, B19200},  {7, B19200},  {12, B9600}, {48, B2400},
      {96, B1200},  {384, B300}, {1047, B110},  {2304, B50},  {65535, B50}, {0, B115200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    EXPECT_EQ(TtyLineDriver::SpeedForDivisor(c.divisor), c.expected);
  }
}

TEST(TtyLineSettings, LineControlValueToTermios) {
  constexpr tcflag_t kFraming = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
  struct Case {
    std::uint8_t value;
    tcflag_t expected;
  } cases[] = {
      {0x03, CS8},
      {0x00, CS5},
      {0x01, CS6},
      {0x07, CS8 | CSTOPB},
      {0x1A, CS7 | PARENB},
      {0x08, CS5 | PARENB | PARODD},
      {0x18, CS5 | PARENB},
      {0x28, CS5 | PARENB | PARODD | CMSPAR},
      {0x38, CS5 | PARENB | CMSPAR},
      {0x33, CS8},  // parity kind without parity enabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{c.value});
    termios t{};
    t.c_cflag = CREAD | CLOCAL | HUPCL | B9600 | kFraming;
    t.c_iflag = INPCK | IXON;
    termios before = t;
    TtyLineDriver::ApplyLineControl(t, c.value);
    EXPECT_EQ(t.c_cflag & kFraming, c.expected);
    EXPECT_EQ(t.c_cflag & ~kFraming, before.c_cflag & ~kFraming);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
  }
}

// horavel-ptyline is the far end a sysop uses; here the driver is the
// program's end of it, with pipes standing in for the sysop's terminal.
class PtyLineToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/horavel-ptyline-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    link_ = dir_ + "/com1";
    log_ = dir_ + "/caller.log";
  }
  void TearDown() override {
    port_.Close();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
    unlink(link_.c_str());
    unlink(log_.c_str());
    rmdir(dir_.c_str());
  }

  void Start(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::string tool = std::string(HORAVEL_TOOLS_DIR) + "/horavel-ptyline";
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ASSERT_EQ(rc, 0) << std::strerror(rc);
    // The tool names the line once it, and the link, are ready.
    std::string said;
    ASSERT_EQ(ReadPtyUntil(err_, said, "\n", PtyDeadlineIn(kPatience)), PtyReadEnd::kMarker) << said;
    ASSERT_NE(said.find("the line is /dev/"), std::string::npos) << said;
  }
  int Wait() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool LinkExists() const {
    struct stat st {};
    return lstat(link_.c_str(), &st) == 0;
  }
  std::string Log() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_, link_, log_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  TtyLineDriver line_;
  SerialPort port_{line_};
};

TEST_F(PtyLineToolTest, RelaysBothWaysAndKeepsTheLineUpAcrossOpens) {
  Start({"--link", link_, "--log", log_});
  // Typed before the program takes the line: kept for it, not echoed.
  ASSERT_EQ(write(in_, "ab\x7f", 3), 3);
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    ASSERT_EQ(port_.Open(1, 1024, 128, link_), kSerialOpened);
    EXPECT_TRUE(port_.Carrier());
    if (visit == 0) {
      EXPECT_EQ(ReceiveAtPort(port_, 3), "ab\x7f");  // a script's bytes go as they are
    }
    port_.Write("\x1b[1;31mhi\r\n");
    EXPECT_EQ(ReceiveAt(out_, "hi\r\n"), "\x1b[1;31mhi\r\n");
    port_.Close();
  }
  EXPECT_EQ(Log(), "\x1b[1;31mhi\r\n\x1b[1;31mhi\r\n");
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 128 + SIGTERM);
  EXPECT_FALSE(LinkExists());
}

TEST_F(PtyLineToolTest, RunEndsWithTheCommandAndItsStatus) {
  Start({"--link", link_, "--log", log_, "--run", "/bin/sh", "-c", "printf 'bye\\r\\n' > \"$0\"; exit 3", link_});
  EXPECT_EQ(Wait(), 3);
  EXPECT_EQ(ReceiveAt(out_), "bye\r\n");
  EXPECT_EQ(Log(), "bye\r\n");
  EXPECT_FALSE(LinkExists());
}

}  // namespace
}  // namespace horavel
