// Whole visits with the caller on the emulated UART, selected by "com1 uart"
// in horavel.cfg, beside the same visit on the scripted line and on a pty:
// the caller must get the same bytes, whatever the line's speed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include "serial/caller_charset.h"
#include "serial/device_line_driver.h"
#include "serial/uart_registers.h"
#include "testkit/machine/emulated_pc.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using namespace uart;

constexpr std::uint16_t kCom1 = 0x3F8;

std::uint16_t Port(std::uint16_t offset) { return static_cast<std::uint16_t>(kCom1 + offset); }

// What the host BBS had on COM1's vector.
struct HostHandler final : InterruptHandler {
  explicit HostHandler(PortIo& machine) : pc(machine) {}
  void Interrupt() override { pc.Out(pic::kCommandPort, pic::kEndOfInterrupt); }
  PortIo& pc;
};

// A new patron reads the rules (two pauses), deposits with a typing
// mistake, looks at the statistics, withdraws and quits.
void PrepareVisit(VisitHarness& h, const std::string& comSetting, const std::string& charsetSetting = "") {
  std::vector<std::string> config = {"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60",
                                     "maxwithdrawlimit 60", "bars 34", "title 43", "prompts 46"};
  if (!comSetting.empty()) config.push_back(comSetting);
  if (!charsetSetting.empty()) config.push_back(charsetSetting);
  h.WriteConfig(config);
  std::string rules;
  for (int i = 1; i <= 20; ++i) rules += "Rule " + std::to_string(i) + " of the bank\r\n";
  h.WriteFile("newuser.txt", rules);
  h.WriteCaller("Ann Smith", 45, true);
}

struct Answer {
  const char* prompt;
  const char* keys;
};
const Answer kAnswers[] = {
    {"Press ANY key", "x"},
    {"Press ANY key", "x"},
    {"minutes in your account.", "d"},
    {"deposit be? ", "29\b0\r"},
    {"minutes in your account.", "s"},
    {"Press ANY key", "x"},
    {"minutes in your account.", "w"},
    {"withdrawl be? ", "5\r"},
    {"minutes in your account.", "q"},
};

// VisitHarness::Run, with the caller's line on `line`.
int RunOver(VisitHarness& h, LineDriver& line, const std::string& tail) {
  Platform platform{h.screen, nullptr, h.keyboard, h.clock, h.files, h.shell, line, false, h.dir.string()};
  h.clock.SetLimitMs(h.clock.MonotonicMs() + 3600 * 1000);
  int status = -1;
  try {
    status = RunProgram(platform, tail);
  } catch (const FakeClockStuck& stuck) {
    ADD_FAILURE() << stuck.what;
    h.realFiles.CloseAll();
  }
  h.clock.SetLimitMs(-1);
  return status;
}

// The host's COM1 as the BBS leaves it: 8N1 at `bitsPerSecond`, DTR raised,
// its own handler on the vector.
struct HostPc {
  HostPc(VisitHarness& h, std::int32_t bitsPerSecond, UartChip chip = UartChip::k16450, std::uint8_t fifo = 0)
      : pc(h.clock), com1(pc.InstallUart(kCom1, 4, chip, LineFrame::AtSpeed(bitsPerSecond))), host(pc) {
    auto divisor = static_cast<std::uint16_t>(kBaseRate / bitsPerSecond);
    pc.Out(Port(kLineControl), kDivisorLatch);
    pc.Out(Port(kData), static_cast<std::uint8_t>(divisor & 0xFF));
    pc.Out(Port(kInterruptEnable), static_cast<std::uint8_t>(divisor >> 8));
    pc.Out(Port(kLineControl), 0x03);
    pc.Out(Port(kInterruptId), fifo);
    pc.Out(Port(kModemControl), kDtr | kRts);
    pc.SetVector(0x0C, &host);
  }
  DeviceLineDriver Line(Clock& clock) {
    return DeviceLineDriver(clock, [this](const UartPort& where) -> std::unique_ptr<PortIo> {
      return where.base == kCom1 ? pc.Lend() : nullptr;
    });
  }
  EmulatedPc pc;
  EmulatedUart& com1;
  HostHandler host;
};

// The built program as a process of its own, with a pty as the caller's
// line; the caller answers each prompt once it has come. Gives what the
// caller received, or stops at a deadline.
std::string VisitOverPty(VisitHarness& h, int& status) {
  int master = -1, slave = -1;
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) return "openpty failed";
  PrepareVisit(h, std::string("com1 ") + name);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(h.dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(HORAVEL_BINARY, HORAVEL_BINARY, "/COM1", static_cast<char*>(nullptr));
    _exit(121);
  }
  std::string received;
  std::size_t next = 0, scanned = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool exited = false;
  status = -1;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Once the program has ended, only what is still in the pty is left.
    if (poll(&p, 1, exited ? 0 : 50) > 0) {
      char block[4096];
      ssize_t n = read(master, block, sizeof block);
      if (n > 0) received.append(block, static_cast<std::size_t>(n));
    } else if (exited) {
      break;
    }
    if (next < std::size(kAnswers)) {
      std::size_t at = received.find(kAnswers[next].prompt, scanned);
      if (at != std::string::npos) {
        scanned = at + std::string(kAnswers[next].prompt).size();
        std::string keys = kAnswers[next++].keys;
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      }
    }
    int wstatus = 0;
    if (!exited && waitpid(pid, &wstatus, WNOHANG) == pid) {
      exited = true;
      status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
  }
  close(slave);
  close(master);
  return received;
}

TEST(UartVisit, CallerGetsTheSameBytesAsOnTheScriptedLineAndAPty) {
  VisitHarness scripted;
  PrepareVisit(scripted, "");
  std::string typed;
  for (const Answer& a : kAnswers) typed += a.keys;
  scripted.line.Send(typed);
  ASSERT_EQ(scripted.Run("/COM1"), kExitNormal);
  const std::string& expected = scripted.line.Sent();
  ASSERT_NE(expected.find("9\b \b"), std::string::npos) << "the mistake was erased";
  ASSERT_NE(expected.find("Thank-you for dropping in"), std::string::npos) << "the visit went to its end";
  {
    VisitHarness overPty;
    int status = -1;
    std::string got = VisitOverPty(overPty, status);
    EXPECT_EQ(status, kExitNormal);
    EXPECT_TRUE(got == expected) << "a pty gave " << got.size() << " bytes of " << expected.size();
  }

  struct Case {
    const char* name;
    std::int32_t bitsPerSecond;
    UartChip chip;
    std::uint8_t fifoControl;  // what the host left in the FIFO control register
  } cases[] = {
      {"2400 bit/s, 16450", 2400, UartChip::k16450, 0},
      {"115200 bit/s, 16450", 115200, UartChip::k16450, 0},
      {"115200 bit/s, 16550A with FIFOs on", 115200, UartChip::k16550A, 0xC1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitHarness h;
    PrepareVisit(h, "com1 uart");
    HostPc host(h, c.bitsPerSecond, c.chip, c.fifoControl);
    EmulatedPc& pc = host.pc;
    EmulatedUart& com1 = host.com1;
    for (const Answer& a : kAnswers) com1.Line().SendAfter(a.prompt, a.keys);
    DeviceLineDriver line = host.Line(h.clock);

    std::int64_t start = h.clock.MonotonicMs();
    ASSERT_EQ(RunOver(h, line, "/COM1"), kExitNormal);
    EXPECT_TRUE(com1.Line().DoneSending()) << "every answer was given";
    EXPECT_TRUE(com1.Line().Received() == expected) << "got " << com1.Line().Received().size() << " bytes of "
                                                    << expected.size();
    EXPECT_EQ(com1.Line().Garbled(), 0);
    // The bytes really went at the line's speed: 10 bits each.
    EXPECT_GE(h.clock.MonotonicMs() - start, static_cast<std::int64_t>(expected.size()) * 10 * 1000 / c.bitsPerSecond);
    EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 15);
    EXPECT_EQ(h.ReadCaller().MinutesLeft(), scripted.ReadCaller().MinutesLeft());
    EXPECT_EQ(pc.Vector(0x0C), &host.host);
    EXPECT_TRUE(com1.Dtr());
    EXPECT_EQ(pc.Pic().InService(), 0);
  }
}

// A UTF-8 caller at 2400 bit/s: the UART carries the translated bytes, at
// the line's pace for every byte of them, and his "\u00E9" for the first
// pause comes in two bytes some milliseconds apart.
TEST(UartVisit, AUtf8CallerGetsTheTranslatedBytesAtTheLinesPace) {
  std::string cp437Keys, utf8Keys;
  for (const Answer& a : kAnswers) cp437Keys += a.keys;
  cp437Keys[0] = '\x82';
  AppendForCaller(utf8Keys, cp437Keys, CallerCharset::kUtf8);
  VisitHarness scripted;
  PrepareVisit(scripted, "");
  scripted.line.Send(cp437Keys);
  ASSERT_EQ(scripted.Run("/COM1"), kExitNormal);
  std::string expected;
  AppendForCaller(expected, scripted.line.Sent(), CallerCharset::kUtf8);
  ASSERT_GT(expected.size(), scripted.line.Sent().size() + 200) << "frames and blocks take three bytes each";

  VisitHarness h;
  PrepareVisit(h, "com1 uart", "charset utf-8");
  HostPc host(h, 2400);
  EmulatedUart& com1 = host.com1;
  std::size_t typed = 0;
  for (const Answer& a : kAnswers) {
    std::string keys = a.keys;
    if (typed++ == 0) keys = "\xC3\xA9";
    com1.Line().SendAfter(a.prompt, keys);
  }
  DeviceLineDriver line = host.Line(h.clock);
  std::int64_t start = h.clock.MonotonicMs();
  ASSERT_EQ(RunOver(h, line, "/COM1"), kExitNormal);
  EXPECT_TRUE(com1.Line().DoneSending());
  EXPECT_TRUE(com1.Line().Received() == expected) << "got " << com1.Line().Received().size() << " bytes of "
                                                  << expected.size();
  EXPECT_EQ(com1.Line().Garbled(), 0);
  EXPECT_GE(h.clock.MonotonicMs() - start, static_cast<std::int64_t>(expected.size()) * 10 * 1000 / 2400);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 15);
}

TEST(UartVisit, ADroppedCarrierDetectIsALostCarrier) {
  VisitHarness h;
  PrepareVisit(h, "com1 uart");
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 5, "03-05-2026")});
  HostPc host(h, 2400);
  DeviceLineDriver line = host.Line(h.clock);
  // The caller has hung up: the modem dropped DCD.
  host.com1.Line().SetCarrier(false);
  EXPECT_EQ(RunOver(h, line, "/COM1"), kExitCarrierLost);
  EXPECT_EQ(h.LogTexts().back(), "User dropped carrier while online.");
  EXPECT_EQ(h.ReadCaller().MinutesLeft(), 45) << "nothing written back";
  EXPECT_TRUE(host.com1.Dtr()) << "DTR stays raised for the host";
}

}  // namespace
}  // namespace horavel
