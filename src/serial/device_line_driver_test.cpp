// The program's line driver: the comN setting picks the UART driver or the
// host's serial device.
#include "serial/device_line_driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "serial/serial_port.h"
#include "testkit/machine/emulated_pc.h"
#include "testkit/machine/fake_clock.h"

namespace horavel {
namespace {

// Checks which of two drivers a device name leads to, and that the chosen one carries the bytes.
// The UART cases get their port access from a factory passed to the constructor, so an emulated PC
// or a null pointer takes the place of real ports, while the last case opens a pseudo-terminal by
// its path. Apart from the name check, the tests go through a SerialPort and compare its open
// results, its problem texts and the bytes at the far end.
TEST(DeviceLineDriver, TheWordUartSelectsTheUart) {
  struct Case {
    const char* device;
    bool uart;
  } cases[] = {{"uart", true}, {"UART", true}, {"Uart", true}, {"uart0", false}, {"/dev/uart", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(DeviceLineDriver::NamesUart(c.device), c.uart) << c.device;
}

TEST(DeviceLineDriver, UartRunsOnThePortsOfThePortsAddress) {
  FakeClock clock;
  EmulatedPc pc(clock);
  EmulatedUart& com2 = pc.InstallUart(0x2F8, 3, UartChip::k16450, LineFrame::AtSpeed(9600));
  std::vector<std::uint16_t> asked;
  DeviceLineDriver line(clock, [&](const UartPort& where) -> std::unique_ptr<PortIo> {
    asked.push_back(where.base);
    return pc.Lend();
  });
  SerialPort port(line);

  EXPECT_EQ(port.Open(1, 1024, 128, "uart"), kSerialNoPort) << "no UART at COM1's address";
  EXPECT_EQ(port.OpenProblem(), "no UART answers at 0x3F8");
  ASSERT_EQ(port.Open(2, 1024, 128, "uart"), kSerialOpened);
  EXPECT_EQ(port.OpenProblem(), "");
  // The factory is asked once for each open, even when no chip then answers at that address.
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{0x3F8, 0x2F8}));
  EXPECT_NE(pc.Vector(0x0B), nullptr);
  port.WriteLine("hi");
  com2.Line().Send("k");
  ASSERT_TRUE(pc.RunUntil([&] { return port.InputCount() == 1; }, 1000));
  EXPECT_EQ(port.ReadChar(), "k");
  port.Close();
  EXPECT_EQ(com2.Line().Received(), "hi\r\n");
  EXPECT_EQ(pc.Vector(0x0B), nullptr);
  EXPECT_EQ(com2.InterruptEnable(), 0);
}

TEST(DeviceLineDriver, WithoutThePortsTheUartDoesNotAnswer) {
  FakeClock clock;
  DeviceLineDriver line(clock, [](const UartPort&) -> std::unique_ptr<PortIo> { return nullptr; });
  SerialPort port(line);
  EXPECT_EQ(port.Open(1, 1024, 128, "uart"), kSerialNoPort);
  EXPECT_EQ(port.OpenProblem(), "the PC's UART ports cannot be had (they need x86 Linux and root)");
  EXPECT_FALSE(port.Carrier());
  // A device of the host's that is not there says why, through the same driver.
  EXPECT_EQ(port.Open(1, 1024, 128, "/nonexistent/horavel-line"), kSerialNoPort);
  EXPECT_EQ(port.OpenProblem(), "No such file or directory");
}

TEST(DeviceLineDriver, AnyOtherNameIsTheHostsSerialDevice) {
  int master = -1, slave = -1;
  char name[256] = {};
  termios raw{};
  // Raw mode keeps the terminal from changing bytes on the way, such as LF into CR LF.
  cfmakeraw(&raw);
  ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
  FakeClock clock;
  bool portsAsked = false;
  DeviceLineDriver line(clock, [&](const UartPort&) -> std::unique_ptr<PortIo> {
    portsAsked = true;
    return nullptr;
  });
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128, name), kSerialOpened);
  port.Write("tty");
  port.Close();
  std::string got;
  char block[16];
  // One read may return fewer than three bytes, so they are gathered; the 10 s poll limit ends the
  // loop if none come.
  while (got.size() < 3) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(master, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "tty");
  EXPECT_FALSE(portsAsked);
  // Held open until the bytes are read: once the last slave descriptor closes, Linux reports a
  // hang-up on the master.
  close(slave);
  close(master);
}

}  // namespace
}  // namespace horavel
