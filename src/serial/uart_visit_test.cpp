// Whole visits with the caller on the emulated UART, selected by "com1 uart"
// in horavel.cfg, beside the same visits on the scripted line: the caller
// must get the same bytes, whatever the line's speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "serial/device_line_driver.h"
#include "serial/emulated_pc.h"
#include "serial/uart_registers.h"
#include "visit/startup.h"
#include "visit/visit_harness.h"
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
void PrepareVisit(VisitHarness& h, const std::string& comSetting) {
  std::vector<std::string> config = {"newuserfile newuser.txt", "accountlimit 0", "maxdepositlimit 60",
                                     "maxwithdrawlimit 60", "bars 34", "title 43", "prompts 46"};
  if (!comSetting.empty()) config.push_back(comSetting);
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
  Platform platform{h.screen, nullptr, h.keyboard, h.clock, h.files, h.shell, line};
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(h.dir);
  h.clock.SetLimitMs(h.clock.MonotonicMs() + 3600 * 1000);
  int status = -1;
  try {
    status = RunProgram(platform, tail);
  } catch (const std::runtime_error& stuck) {
    ADD_FAILURE() << stuck.what();
    h.realFiles.CloseAll();
  }
  h.clock.SetLimitMs(-1);
  std::filesystem::current_path(previous);
  return status;
}

TEST(UartVisit, CallerGetsTheSameBytesAsOnTheScriptedLine) {
  VisitHarness scripted;
  PrepareVisit(scripted, "");
  std::string typed;
  for (const Answer& a : kAnswers) typed += a.keys;
  scripted.line.Send(typed);
  ASSERT_EQ(scripted.Run("/COM1"), kExitNormal);
  const std::string& expected = scripted.line.Sent();
  ASSERT_NE(expected.find("9\b \b"), std::string::npos) << "the mistake was erased";
  ASSERT_NE(expected.find("Thank-you for dropping in"), std::string::npos) << "the visit went to its end";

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
    EmulatedPc pc(h.clock);
    EmulatedUart& com1 = pc.InstallUart(kCom1, 4, c.chip, LineFrame::AtSpeed(c.bitsPerSecond));
    // The host BBS set the line up and left DTR raised.
    auto divisor = static_cast<std::uint16_t>(kBaseRate / c.bitsPerSecond);
    pc.Out(Port(kLineControl), kDivisorLatch);
    pc.Out(Port(kData), static_cast<std::uint8_t>(divisor & 0xFF));
    pc.Out(Port(kInterruptEnable), static_cast<std::uint8_t>(divisor >> 8));
    pc.Out(Port(kLineControl), 0x03);
    pc.Out(Port(kInterruptId), c.fifoControl);
    pc.Out(Port(kModemControl), kDtr | kRts);
    HostHandler host(pc);
    pc.SetVector(0x0C, &host);
    for (const Answer& a : kAnswers) com1.Line().SendAfter(a.prompt, a.keys);
    DeviceLineDriver line(h.clock, [&](const UartPort& where) -> std::unique_ptr<PortIo> {
      return where.base == kCom1 ? pc.Lend() : nullptr;
    });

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
    EXPECT_EQ(pc.Vector(0x0C), &host);
    EXPECT_TRUE(com1.Dtr());
    EXPECT_EQ(pc.Pic().InService(), 0);
  }
}

}  // namespace
}  // namespace horavel
