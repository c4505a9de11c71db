// The emulated PC's UART and interrupt controller, register by register, as
// the chips behave: nothing here goes through the program's driver.
#include "testkit/machine/emulated_uart.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "serial/uart_registers.h"
#include "testkit/machine/emulated_pc.h"
#include "testkit/machine/fake_clock.h"

namespace horavel {
namespace {

using namespace uart;

// Drives the emulated chips with plain port reads and writes and compares what the registers, the
// interrupt handler and the far end of the line show. Time moves only on a fake clock: a test
// advances it, and the machine catches up at its next port access or in CatchUp, so every wait is
// worked out from the bits in a frame and the line speed. The far end is reached through Line(),
// which sends bytes to the UART and keeps those it received. Tests of interrupts also put a
// counting handler on the vector and open the controller's mask.
constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint8_t kVector = 0x0C;

// Adding two 16-bit values gives an int, so the sum is cast back to a port number.
std::uint16_t Port(std::uint16_t base, std::uint16_t offset) { return static_cast<std::uint16_t>(base + offset); }

// Counts its calls and ends each interrupt, leaving the UART as it is.
struct CountingHandler final : InterruptHandler {
  explicit CountingHandler(EmulatedPc& machine) : pc(machine) {}
  // The UART is not read here, so its interrupt line stays raised after the call; a test that
  // wants a new edge must read the data register itself.
  void Interrupt() override {
    ++calls;
    if (endInterrupt) pc.Out(pic::kCommandPort, pic::kEndOfInterrupt);
  }
  EmulatedPc& pc;
  int calls = 0;
  // When false, the line stays in service at the controller, which holds back its next request
  // until the test writes the end-of-interrupt command.
  bool endInterrupt = true;
};

class EmulatedUartTest : public ::testing::Test {
 protected:
  std::uint8_t In(std::uint16_t offset) { return pc.In(static_cast<std::uint16_t>(kBase + offset)); }
  void Out(std::uint16_t offset, std::uint8_t value) { pc.Out(static_cast<std::uint16_t>(kBase + offset), value); }
  // The latch bit turns the first two registers into the low and high divisor bytes. The format
  // goes last and must have that bit clear, since writing it brings the data and interrupt enable
  // registers back. Divisor 48 is written as 48 and 0, giving 115200 / 48 = 2400 bit/s.
  void SetDivisor(std::uint16_t divisor, std::uint8_t format) {
    Out(kLineControl, kDivisorLatch);
    Out(kData, static_cast<std::uint8_t>(divisor & 0xFF));
    Out(kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
    Out(kLineControl, format);
  }
  // Passes time on the clock, for the machine to catch up with at its next access.
  void Wait(int ms) { clock.Advance(ms); }

  // The order of these three members matters: the PC is built on the clock, and the UART is
  // installed in the PC.
  FakeClock clock;
  EmulatedPc pc{clock};
  EmulatedUart& com1 = pc.InstallUart(kBase, 4, UartChip::k16450, LineFrame::AtSpeed(2400));
};

TEST_F(EmulatedUartTest, IdentificationGivesTheHighestSourceAndEachIsClearedItsOwnWay) {
  SetDivisor(48, 0x03);
  com1.Line().Send("ab");  // the second overruns the first: a line status and a received byte
  // A frame of 10 bits at 2400 bit/s takes about 4.17 ms, so both bytes are in after 8.4 ms.
  Wait(10);
  com1.Line().SetCarrier(false);
  // All four sources are already waiting when they are enabled, so the identification register has
  // to rank them: line status, received byte, transmitter empty, modem status.
  Out(kInterruptEnable, kEnableReceived | kEnableTransmitEmpty | kEnableLineStatus | kEnableModemStatus);

  EXPECT_EQ(In(kInterruptId), kIdLineStatus);
  EXPECT_EQ(In(kLineStatus) & kLineErrors, kOverrun);
  EXPECT_EQ(In(kInterruptId), kIdReceived);
  EXPECT_EQ(In(kData), 'b');
  EXPECT_EQ(In(kInterruptId), kIdTransmitEmpty);  // reading it here clears it
  EXPECT_EQ(In(kInterruptId), kIdModemStatus);
  // The carrier bit itself is absent because the carrier dropped; only its change bit is set,
  // beside the DSR and CTS that are still up.
  EXPECT_EQ(In(kModemStatus), kCarrierChanged | kDsr | kCts);
  EXPECT_EQ(In(kInterruptId), kIdNonePending);
  EXPECT_EQ(In(kModemStatus), kDsr | kCts) << "the change bit is cleared by the read";

  // Writing the transmit register clears a transmitter-empty interrupt too,
  // and it comes back once the byte has moved on to the shift register.
  Out(kInterruptEnable, 0);
  // Enabling this source while the holding register is empty raises its interrupt at once, so the
  // write of 'x' has one to clear.
  Out(kInterruptEnable, kEnableTransmitEmpty);
  Out(kData, 'x');
  EXPECT_EQ(In(kInterruptId), kIdTransmitEmpty) << "the holding register emptied into the shift register";
  Out(kData, 'y');
  EXPECT_EQ(In(kInterruptId), kIdNonePending) << "holding register full while 'x' shifts out";
  EXPECT_EQ(In(kLineStatus) & (kTransmitHoldingEmpty | kTransmitterIdle), 0);
  // 'x' needs 4.17 ms, so after 5 ms it is out and 'y' is shifting; after 10 ms both are out and
  // the transmitter is idle.
  Wait(5);
  EXPECT_EQ(In(kInterruptId), kIdTransmitEmpty) << "'y' went on to the shift register";
  Wait(5);
  EXPECT_EQ(In(kLineStatus) & (kTransmitHoldingEmpty | kTransmitterIdle), kTransmitHoldingEmpty | kTransmitterIdle);
  EXPECT_EQ(com1.Line().Received(), "xy");
}

TEST_F(EmulatedUartTest, DivisorLatchTakesOverTheFirstTwoRegisters) {
  Out(kInterruptEnable, kEnableModemStatus);
  Out(kLineControl, kDivisorLatch | 0x1A);
  Out(kData, 0x80);
  // With the latch on, this is the high divisor byte: 0x01 and 0x80 make 0x180 = 384, or 300
  // bit/s. The interrupt enable value set earlier must survive underneath.
  Out(kInterruptEnable, 0x01);
  EXPECT_EQ(In(kData), 0x80);
  EXPECT_EQ(In(kInterruptEnable), 0x01);
  Out(kLineControl, 0x1A);
  EXPECT_EQ(In(kInterruptEnable), kEnableModemStatus);
  EXPECT_EQ(com1.Divisor(), 0x180);
  // At 300 bit/s a 10-bit frame takes 33.3 ms, so a byte sent by mistake would have left by now.
  Wait(100);
  EXPECT_EQ(com1.Line().Received(), "") << "a divisor byte is not sent";
  EXPECT_EQ(In(kLineStatus) & kTransmitterIdle, kTransmitterIdle);
}

TEST_F(EmulatedUartTest, ByteTakesItsFrameAtTheDivisorsSpeedBothWays) {
  struct Case {
    const char* name;
    std::uint16_t divisor;
    std::uint8_t format;   // line control
    std::int64_t sampled;  // the first whole millisecond after the middle of the first stop bit
    std::int64_t sent;     // ... after the last stop bit
  } cases[] = {
      {"300 8N1: 10 bits", 384, 0x03, 32, 34},   {"300 8N2: 11 bits", 384, 0x07, 32, 37},
      {"300 7E1: 10 bits", 384, 0x1A, 32, 34},   {"300 8O2: 12 bits", 384, 0x0F, 35, 40},
      {"300 6N1: 8 bits", 384, 0x01, 25, 27},    {"300 5N1.5: 7.5 bits", 384, 0x04, 22, 25},
      {"1200 8N1", 96, 0x03, 8, 9},              {"115200 8N1", 1, 0x03, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock time;
    EmulatedPc machine(time);
    LineFrame frame(c.format, c.divisor);
    EmulatedUart& uart = machine.InstallUart(kBase, 4, UartChip::k16450, frame);
    machine.Out(kBase + kLineControl, kDivisorLatch);
    machine.Out(kBase + kData, static_cast<std::uint8_t>(c.divisor & 0xFF));
    machine.Out(kBase + kInterruptEnable, static_cast<std::uint8_t>(c.divisor >> 8));
    machine.Out(kBase + kLineControl, c.format);
    machine.Out(kBase, 'S');
    // Both directions start at time zero, so one clock serves for both expected times.
    uart.Line().Send("R");
    ASSERT_TRUE(machine.RunUntil([&] { return (machine.In(kBase + kLineStatus) & kDataReady) != 0; }, 1000));
    EXPECT_EQ(time.MonotonicMs(), c.sampled);
    // Short frames lose the upper bits: with 5 data bits 'R', 0x52, arrives as 0x12 and 'S', 0x53,
    // as 0x13.
    EXPECT_EQ(machine.In(kBase + kData), 'R' & frame.DataMask());
    ASSERT_TRUE(machine.RunUntil([&] { return !uart.Line().Received().empty(); }, 1000));
    EXPECT_EQ(time.MonotonicMs(), c.sent);
    EXPECT_EQ(machine.In(kBase + kLineStatus) & kTransmitterIdle, kTransmitterIdle);
    EXPECT_EQ(uart.Line().Received(), std::string(1, static_cast<char>('S' & frame.DataMask())));
  }
}

TEST_F(EmulatedUartTest, MismatchedFramesGarbleBothWays) {
  struct Case {
    const char* name;
    LineFrame farEnd;
  } cases[] = {{"other speed", LineFrame(0x03, 12)}, {"other parity", LineFrame(0x1B, 48)}, {"7 bits", LineFrame(0x02, 48)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock time;
    EmulatedPc machine(time);
    EmulatedUart& uart = machine.InstallUart(kBase, 4, UartChip::k16450, c.farEnd);
    machine.Out(kBase + kLineControl, kDivisorLatch);
    machine.Out(kBase + kData, 48);
    machine.Out(kBase + kInterruptEnable, 0);
    machine.Out(kBase + kLineControl, 0x03);
    machine.Out(kBase, 'S');
    uart.Line().Send("R");
    time.Advance(100);
    // A garbled byte still counts as received, with the framing error beside it; its value is left
    // unchecked.
    EXPECT_EQ(machine.In(kBase + kLineStatus) & (kDataReady | kFramingError), kDataReady | kFramingError);
    EXPECT_EQ(uart.Line().Received(), "");
    EXPECT_EQ(uart.Line().Garbled(), 1);
  }
}

TEST(EmulatedUartFifo, ModeSetsTheUpperIdentificationBitsTriggersAndTimesOut) {
  FakeClock clock;
  EmulatedPc pc(clock);
  EmulatedUart& fifo = pc.InstallUart(kBase, 4, UartChip::k16550A, LineFrame::AtSpeed(9600));
  EmulatedUart& plain = pc.InstallUart(0x2F8, 3, UartChip::k16450, LineFrame::AtSpeed(9600));
  for (std::uint16_t base : {kBase, std::uint16_t{0x2F8}}) {
    // Written, this offset is the FIFO control register; read, it is the interrupt identification.
    pc.Out(Port(base, kInterruptId), 0x81);  // FIFOs on, trigger at 8 bytes
    pc.Out(Port(base, kInterruptEnable), kEnableReceived);
  }
  EXPECT_TRUE(fifo.FifosOn());
  EXPECT_FALSE(plain.FifosOn()) << "a 16450 has no FIFO control register";
  EXPECT_EQ(pc.In(0x2F8 + kInterruptId), kIdNonePending);
  EXPECT_EQ(pc.In(kBase + kInterruptId), kIdFifos | kIdNonePending);

  // 9600 8N1: a byte every 1.04 ms. Seven bytes stay below the trigger
  // until four characters' time has passed without one.
  fifo.Line().Send("1234567");
  clock.Advance(8);
  EXPECT_EQ(pc.In(kBase + kLineStatus) & kDataReady, kDataReady);
  EXPECT_EQ(pc.In(kBase + kInterruptId), kIdFifos | kIdNonePending);
  // The seventh byte is in at about 7.3 ms and four characters take 4.2 ms more, so the timeout
  // falls due near 11.5 ms, before these 12.
  clock.Advance(4);
  EXPECT_EQ(pc.In(kBase + kInterruptId), kIdFifos | kIdTimeout | kIdReceived);
  EXPECT_EQ(pc.In(kBase + kData), '1');
  EXPECT_EQ(pc.In(kBase + kInterruptId), kIdFifos | kIdNonePending) << "a read starts the timeout again";

  // Sixteen fit; the seventeenth is lost to an overrun, the sixteen stay.
  fifo.Line().Send("89abcdefghijk");
  // Six bytes were left, so ten of these thirteen fit and 'i', 'j' and 'k' are lost. They take
  // 13.5 ms, so the line has also been quiet past the timeout, yet being over the trigger is what
  // gets reported.
  clock.Advance(20);
  EXPECT_EQ(pc.In(kBase + kInterruptId), kIdFifos | kIdReceived);
  EXPECT_EQ(pc.In(kBase + kLineStatus) & kOverrun, kOverrun);
  std::string got;
  while (pc.In(kBase + kLineStatus) & kDataReady) got += static_cast<char>(pc.In(kBase + kData));
  EXPECT_EQ(got, "23456789abcdefgh");
}

TEST(EmulatedPcInterrupts, TakenOnlyThroughOut2AnUnmaskedLineAndEnabledInterrupts) {
  struct Case {
    const char* name;
    bool out2, masked, disabled;
  } cases[] = {
      {"all open", true, false, false},
      {"OUT2 off", false, false, false},
      {"line masked", true, true, false},
      {"interrupts disabled", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    EmulatedPc pc(clock);
    EmulatedUart& uart = pc.InstallUart(kBase, 4);
    CountingHandler handler(pc);
    pc.SetVector(kVector, &handler);
    pc.Out(pic::kMaskPort, c.masked ? 0xFF : 0xEF);
    pc.Out(kBase + kModemControl, c.out2 ? (kDtr | kRts | kOut2) : (kDtr | kRts));
    if (c.disabled) pc.DisableInterrupts();
    pc.Out(kBase + kInterruptEnable, kEnableReceived);
    uart.Line().Send("a");
    clock.Advance(5);
    pc.CatchUp();
    bool open = c.out2 && !c.masked && !c.disabled;
    // The handler leaves the byte unread, yet one call is all there is, because the controller
    // acts on the rising edge and not on the level.
    EXPECT_EQ(handler.calls, open ? 1 : 0);
    // What held it back lets it through now; one that never reached the
    // controller is not remembered.
    pc.EnableInterrupts();
    // A masked or disabled request stays latched in the controller and is delivered here. With
    // OUT2 off no edge ever got that far, so the count stays at zero.
    pc.Out(pic::kMaskPort, 0xEF);
    EXPECT_EQ(handler.calls, c.out2 ? 1 : 0);
  }
}

TEST(EmulatedPcInterrupts, EdgeTriggeredLineWantsAnEndOfInterruptAndANewEdge) {
  FakeClock clock;
  EmulatedPc pc(clock);
  EmulatedUart& uart = pc.InstallUart(kBase, 4);  // 9600 bit/s at both ends
  CountingHandler handler(pc);
  handler.endInterrupt = false;
  pc.SetVector(kVector, &handler);
  pc.Out(pic::kMaskPort, 0xEF);
  pc.Out(kBase + kModemControl, kOut2);
  pc.Out(kBase + kInterruptEnable, kEnableReceived);

  uart.Line().Send("a");
  clock.Advance(5);
  pc.CatchUp();
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(pc.Pic().InService(), 0x10);
  pc.In(kBase + kData);  // the line drops
  uart.Line().Send("b");
  clock.Advance(5);
  pc.CatchUp();
  EXPECT_EQ(handler.calls, 1) << "line 4 is still in service";
  pc.Out(pic::kCommandPort, pic::kEndOfInterrupt);
  EXPECT_EQ(handler.calls, 2) << "the request from 'b' waited for the end of the first";
  // The second call did not end its interrupt either; without this, a missing third call would
  // prove nothing about the edge.
  pc.Out(pic::kCommandPort, pic::kEndOfInterrupt);

  // A line that never dropped raises nothing more: 'c' and 'd' come while
  // 'b' is still unread.
  uart.Line().Send("cd");
  clock.Advance(5);
  pc.CatchUp();
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(pc.In(kBase + kData), 'd');
  EXPECT_EQ(pc.In(kBase + kLineStatus) & kLineErrors, kOverrun);
  EXPECT_EQ(pc.UnhandledInterrupts(), 0);
}

TEST(EmulatedPcPorts, NothingAnswersWhereNoUartIs) {
  FakeClock clock;
  EmulatedPc pc(clock);
  pc.InstallUart(kBase, 4);
  // Includes the neighbours of COM1's eight registers, 0x3F7 and 0x400. Zero is written first, so
  // reading 0xFF shows that nothing kept it.
  for (std::uint16_t port : std::initializer_list<std::uint16_t>{0x2F8, 0x2F9, 0x3E8, 0x2EE, 0x3F7, 0x400, 0x22}) {
    pc.Out(port, 0);
    EXPECT_EQ(pc.In(port), 0xFF) << std::hex << port;
  }
  EXPECT_EQ(pc.In(kBase + kScratch), 0x00);
  pc.Out(kBase + kScratch, 0x5A);
  EXPECT_EQ(pc.In(kBase + kScratch), 0x5A);
}

TEST(EmulatedUartLoopback, SendsToItselfAndShowsItsOwnModemOutputs) {
  FakeClock clock;
  EmulatedPc pc(clock);
  EmulatedUart& uart = pc.InstallUart(kBase, 4, UartChip::k16450, LineFrame::AtSpeed(9600));
  CountingHandler handler(pc);
  pc.SetVector(kVector, &handler);
  pc.Out(pic::kMaskPort, 0xEF);
  pc.Out(kBase + kModemControl, kLoopback | kOut2 | kDtr);
  pc.Out(kBase + kInterruptEnable, kEnableReceived);
  // Loopback feeds the outputs back as inputs: DTR shows as DSR and OUT2 as carrier. RTS was left
  // off, so CTS is clear.
  EXPECT_EQ(pc.In(kBase + kModemStatus) & 0xF0, kCarrier | kDsr);
  EXPECT_FALSE(uart.Dtr()) << "the modem outputs are held off in loopback";
  pc.Out(kBase + kData, 'L');
  uart.Line().Send("F");
  clock.Advance(5);
  EXPECT_EQ(pc.In(kBase + kData), 'L');
  EXPECT_EQ(pc.In(kBase + kLineStatus) & kDataReady, 0) << "the far end's byte does not get in";
  EXPECT_EQ(uart.Line().Received(), "");
  EXPECT_EQ(handler.calls, 0) << "with OUT2 held off, the interrupt does not leave the card";
}

}  // namespace
}  // namespace horavel
