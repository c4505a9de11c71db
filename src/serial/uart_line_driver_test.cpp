// The serial port on the UART driver, run on an emulated PC: what the
// program's serial operations do to the UART and the interrupt controller,
// and what reaches the far end of the line.
#include "serial/uart_line_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "serial/uart_registers.h"
#include "testkit/machine/emulated_pc.h"
#include "testkit/machine/fake_clock.h"

namespace horavel {
namespace {

using namespace uart;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kCom1Vector = 0x0C;
constexpr std::uint8_t kCom1Mask = 0x10;
// A writer that waits for a line that never drains ends the test here
// (the fake clock throws) instead of hanging it.
constexpr std::int64_t kPatienceMs = 3600 * 1000;

std::uint16_t Port(std::uint16_t base, std::uint16_t offset) { return static_cast<std::uint16_t>(base + offset); }

// What the vector pointed at before the program: the host's own handler.
struct HostHandler final : InterruptHandler {
  explicit HostHandler(PortIo& machine) : pc(machine) {}
  void Interrupt() override {
    // Lets a test prove that closing didn't let an interrupt of the program's slip through to the
    // host.
    ++calls;
    // Without the end of interrupt the controller would keep this line in service and hold back
    // further interrupts on it.
    pc.Out(pic::kCommandPort, pic::kEndOfInterrupt);
  }
  PortIo& pc;
  int calls = 0;
};

// Passes every access on to the machine and writes it down, as
// "in 3f9=00", "out 3fc 0b", "cli", "sti", "vector 0c". With a port to
// watch, a change of its ring counts is written down too, as "tx 3" or
// "rx 0", at the first access after it (or at Log): a change the program
// makes with interrupts disabled shows between its "cli" and "sti".
class PortTrace final : public PortIo {
 public:
  explicit PortTrace(PortIo& inner) : inner_(inner) {}
  void Watch(SerialPort& port) {
    watched_ = &port;
    rx_ = port.InputCount();
    tx_ = port.OutputCount();
  }
  std::uint8_t In(std::uint16_t port) override {
    std::uint8_t value = inner_.In(port);
    Note("in %03x=%02x", port, value);
    return value;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    Note("out %03x %02x", port, value);
    inner_.Out(port, value);
  }
  void DisableInterrupts() override {
    Note("cli");
    inner_.DisableInterrupts();
  }
  void EnableInterrupts() override {
    Note("sti");
    inner_.EnableInterrupts();
  }
  InterruptHandler* Vector(std::uint8_t number) override { return inner_.Vector(number); }
  void SetVector(std::uint8_t number, InterruptHandler* handler) override {
    Note("vector %02x", number, 0);
    inner_.SetVector(number, handler);
  }
  void Pause() override { inner_.Pause(); }

  // The log up to now, with a ring change since the last access.
  const std::vector<std::string>& Log() {
    NoteRings();
    return log;
  }

  std::vector<std::string> log;
  // Interrupt identification values read, in order.
  std::vector<std::uint8_t> Identifications(std::uint16_t base) const {
    std::vector<std::uint8_t> ids;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "in %03x=", base + kInterruptId);
    for (const std::string& line : log) {
      // The prefix for COM1 is "in 3fa=", seven characters, so substr(7) is the two hex digits:
      // "in 3fa=c4" gives 0xC4. The cut relies on port addresses of three digits.
      if (line.rfind(prefix, 0) == 0) ids.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(7), nullptr, 16)));
    }
    return ids;
  }

 private:
  void NoteRings() {
    if (!watched_) return;
    std::uint16_t rx = watched_->InputCount(), tx = watched_->OutputCount();
    if (rx != rx_) log.push_back("rx " + std::to_string(rx));
    if (tx != tx_) log.push_back("tx " + std::to_string(tx));
    rx_ = rx;
    tx_ = tx;
  }
  void Note(const char* format, unsigned a = 0, unsigned b = 0) {
    NoteRings();
    char line[32];
    std::snprintf(line, sizeof line, format, a, b);
    log.emplace_back(line);
  }
  PortIo& inner_;
  SerialPort* watched_ = nullptr;
  std::uint16_t rx_ = 0, tx_ = 0;
};

// What the host BBS left on the port before starting the program.
struct HostState {
  std::int32_t bitsPerSecond = 2400;
  std::uint8_t lineControl = 0x03;
  std::uint8_t ier = 0x00;
  // 0x03, without OUT2: opening has to add that bit before the UART's interrupts can reach the
  // controller.
  std::uint8_t mcr = kDtr | kRts;
  // Bit 4 is set, so COM1's line starts out masked. Opening turns 0xB8 into 0xA8, and closing must
  // turn it back.
  std::uint8_t mask = 0xB8;
  std::uint8_t fifoControl = 0;  // 0: FIFOs off
};

class UartPortTest : public ::testing::Test {
 protected:
  UartPortTest() {
    clock.SetLimitMs(kPatienceMs);
    trace.Watch(port);
  }
  void Install(const HostState& host, UartChip chip = UartChip::k16450) {
    com1 = &pc.InstallUart(kCom1, 4, chip, LineFrame::AtSpeed(host.bitsPerSecond, host.lineControl));
    auto divisor = static_cast<std::uint16_t>(kBaseRate / host.bitsPerSecond);
    pc.Out(Port(kCom1, kLineControl), kDivisorLatch);
    pc.Out(Port(kCom1, kData), static_cast<std::uint8_t>(divisor & 0xFF));
    pc.Out(Port(kCom1, kInterruptEnable), static_cast<std::uint8_t>(divisor >> 8));
    pc.Out(Port(kCom1, kLineControl), host.lineControl);
    if (host.fifoControl) pc.Out(Port(kCom1, kInterruptId), host.fifoControl);
    pc.Out(Port(kCom1, kModemControl), host.mcr);
    pc.Out(Port(kCom1, kInterruptEnable), host.ier);
    pc.Out(pic::kMaskPort, host.mask);
    pc.SetVector(kCom1Vector, &hostHandler);
    trace.log.clear();
  }
  void OpenPort() { ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened); }
  LineModel& FarEnd() { return com1->Line(); }
  // Runs the machine until the far end has `count` bytes, within a minute.
  bool FarEndReceives(std::size_t count) {
    return pc.RunUntil([&] { return FarEnd().Received().size() >= count; }, 60000);
  }
  bool PortReceives(std::size_t count) {
    return pc.RunUntil([&] { return port.InputCount() >= count; }, 60000);
  }
  std::string ReadAll() {
    std::string got;
    for (std::string c = port.ReadChar(); !c.empty(); c = port.ReadChar()) got += c;
    return got;
  }

  FakeClock clock;
  EmulatedPc pc{clock};
  EmulatedUart* com1 = nullptr;
  HostHandler hostHandler{pc};
  PortTrace trace{pc};
  UartLineDriver driver{trace, clock};
  SerialPort port{driver};
};

// Test bytes that show up loss and reordering. Since 7 is odd, i * 7 alone would repeat every 256
// bytes, and a gap of exactly that length would go unnoticed. The i / 251 term shifts the
// sequence: byte 0 is 0x00, but byte 256 is 0x01. A shorter pattern is the beginning of a longer
// one.
std::string Pattern(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Each ring costs 16 bytes more than its size: 1024 takes 1040 and 128 takes 144. With 1040 + 128
// free, the receive ring fits and the transmit ring is 16 bytes short, so the failed opening has
// to give the first ring back.
TEST(UartPortOpen, Results) {
  struct Case {
    const char* name;
    std::int16_t port;
    std::size_t freeMemory;
    std::int16_t expected;
  } cases[] = {
      {"COM1", 1, 4096, kSerialOpened},
      {"port 0", 0, 4096, kSerialNoPort},
      {"port 5", 5, 4096, kSerialNoPort},
      {"no UART at COM2's address", 2, 4096, kSerialNoPort},
      {"no room for the receive ring", 1, 1024, kSerialNoMemory},
      {"room for the receive ring only", 1, 1040 + 128, kSerialNoMemory},
      {"room for both, to the byte", 1, 1040 + 144, kSerialOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    EmulatedPc pc(clock);
    EmulatedUart& com1 = pc.InstallUart(kCom1, 4);
    // A value other than 0, because the UART check writes 0 here. Only then does the comparison
    // after a failed opening show that Abandon put the saved value back.
    pc.Out(Port(kCom1, kInterruptEnable), kEnableModemStatus);
    HostHandler host(pc);
    pc.SetVector(kCom1Vector, &host);
    RingMemoryBudget memory(c.freeMemory);
    UartLineDriver driver(pc, clock);
    SerialPort port(driver, memory);

    std::int16_t reported = -1;
    EXPECT_EQ(port.Open(c.port, 1024, 128, "", &reported), c.expected);
    EXPECT_EQ(reported, c.expected);
    EXPECT_EQ(port.IsOpen(), c.expected == kSerialOpened);
    if (c.expected != kSerialOpened) {
      EXPECT_EQ(memory.Free(), c.freeMemory) << "a failed opening keeps no memory";
      EXPECT_EQ(com1.InterruptEnable(), kEnableModemStatus) << "and leaves the UART as it was";
      EXPECT_EQ(pc.Vector(kCom1Vector), &host);
      continue;
    }
    EXPECT_EQ(memory.Free(), c.freeMemory - 1040 - 144);
    // The second attempt must be refused without disturbing the first: the vector still points at
    // the driver afterwards.
    EXPECT_EQ(port.Open(1, 1024, 128, "", &reported), kSerialAlreadyOpen);
    EXPECT_EQ(reported, kSerialAlreadyOpen);
    EXPECT_EQ(pc.Vector(kCom1Vector), &driver);
  }
}

TEST_F(UartPortTest, OpenAndCloseTouchTheRegistersInTheirOrder) {
  Install({});
  OpenPort();
  EXPECT_EQ(trace.log, (std::vector<std::string>{
                           // The UART check.
                           "in 3f9=00", "out 3f9 00", "in 3f9=00",
                           // The handler goes on the vector under cli, then the UART is set up with the line masked.
                           "cli", "vector 0c", "sti",
                           "cli", "in 021=b8", "out 021 b8", "in 3fc=03", "out 3fc 0b", "out 3f9 01", "in 021=b8",
                           "out 021 a8", "sti"}));
  trace.log.clear();
  port.Close();
  EXPECT_EQ(trace.log, (std::vector<std::string>{
                           // Nothing is left to send.
                           "in 3fd=60",
                           // DTR as it is now, on what the host had; the rest under cli.
                           "in 3fc=0b", "out 3fc 03", "out 3f9 00", "cli", "in 021=a8", "out 021 b8", "vector 0c",
                           "sti"}));
}

// Modem control after closing is the DTR bit of the moment combined with what the host had. A host
// with 0x00 gets 0x01, as opening raised DTR. When DTR is dropped during the visit, a host that
// had it on gets 0x0B back, and one that had only RTS gets 0x02.
TEST(UartPortHandBack, ClosingRestoresWhatOpeningSavedAndLeavesDtrRaised) {
  struct Case {
    const char* name;
    HostState host;
    bool dropDtr;  // during the visit
    std::uint8_t mcrAfter;
  } cases[] = {
      {"host had DTR off", {.ier = 0x00, .mcr = 0x00, .mask = 0xB8}, false, kDtr},
      {"DTR dropped during the visit", {.ier = 0x05, .mcr = kDtr | kRts | kOut2, .mask = 0xA8}, true, 0x0B},
      {"DTR off before and at closing", {.ier = 0x0F, .mcr = kRts, .mask = 0x00}, true, kRts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    EmulatedPc pc(clock);
    EmulatedUart& com1 = pc.InstallUart(kCom1, 4);
    pc.Out(Port(kCom1, kModemControl), c.host.mcr);
    pc.Out(Port(kCom1, kInterruptEnable), c.host.ier);
    pc.Out(pic::kMaskPort, c.host.mask);
    HostHandler host(pc);
    pc.SetVector(kCom1Vector, &host);
    UartLineDriver driver(pc, clock);
    SerialPort port(driver);

    ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
    EXPECT_EQ(pc.Vector(kCom1Vector), &driver);
    EXPECT_EQ(com1.InterruptEnable(), kEnableReceived);
    EXPECT_EQ(com1.ModemControl(), kDtr | kRts | kOut2);
    EXPECT_EQ(pc.Pic().Mask(), c.host.mask & ~kCom1Mask);
    // Someone else's line changes meanwhile; closing must keep that.
    pc.Out(pic::kMaskPort, static_cast<std::uint8_t>(pc.In(pic::kMaskPort) ^ 0x01));
    if (c.dropDtr) port.SetDtr(false);
    port.Close();

    EXPECT_EQ(pc.Vector(kCom1Vector), &host);
    EXPECT_EQ(com1.InterruptEnable(), c.host.ier);
    EXPECT_EQ(pc.Pic().Mask(), c.host.mask ^ 0x01);
    EXPECT_EQ(com1.ModemControl(), c.mcrAfter);
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(pc.Pic().InService(), 0) << "every interrupt taken was ended";
  }
}

TEST_F(UartPortTest, TransmitterEmptyInterruptIsOnOnlyWhileTheRingHasBytes) {
  Install({});
  OpenPort();
  EXPECT_EQ(com1->InterruptEnable(), kEnableReceived);
  port.Write("cde");  // 'c' shifts out, 'd' waits in the holding register, 'e' in the ring
  EXPECT_EQ(port.OutputCount(), 1);
  EXPECT_EQ(com1->InterruptEnable(), kEnableReceived | kEnableTransmitEmpty);
  // After 'e' has gone to the UART, one more transmitter-empty interrupt finds the ring empty, and
  // that one clears the enable bit.
  ASSERT_TRUE(FarEndReceives(3));
  EXPECT_EQ(com1->InterruptEnable(), kEnableReceived) << "switched off once the ring ran dry";

  trace.log.clear();
  // The UART is idle now, so the whole cycle runs within this call: TransmitQueued sets the bit,
  // the handler takes the byte, and the next interrupt finds nothing to send. The byte itself is
  // still on the line, which is why the far end is awaited only later.
  port.Write("f");
  std::vector<std::string> ierWrites;
  for (const std::string& line : trace.log) {
    if (line.rfind("out 3f9", 0) == 0) ierWrites.push_back(line);
  }
  EXPECT_EQ(ierWrites, (std::vector<std::string>{"out 3f9 03", "out 3f9 01"}))
      << "on with the byte; off again once it is in the UART";
  ASSERT_TRUE(FarEndReceives(4));
  EXPECT_EQ(FarEnd().Received(), "cdef");
}

TEST_F(UartPortTest, EachQueuedByteIsStoredAndSwitchesTheTransmitterOnWithInterruptsDisabled) {
  Install({});
  OpenPort();
  trace.log.clear();
  port.Write("abcde");
  EXPECT_EQ(trace.Log(), (std::vector<std::string>{
                             // 'a': the handler is entered at once and puts it in the idle UART.
                             "cli", "tx 1", "in 3f9=01", "out 3f9 03", "sti",
                             "in 3fa=02", "in 3fd=60", "tx 0", "out 3f8 61",
                             "in 3fa=02", "in 3f9=03", "out 3f9 01", "in 3fa=01", "out 020 20",
                             // 'b' goes to the holding register behind 'a'.
                             "cli", "tx 1", "in 3f9=01", "out 3f9 03", "sti",
                             "in 3fa=02", "in 3fd=20", "tx 0", "out 3f8 62", "in 3fa=01", "out 020 20",
                             // The UART is full: the rest wait in the ring.
                             "cli", "tx 1", "in 3f9=03", "out 3f9 03", "sti",
                             "cli", "tx 2", "in 3f9=03", "out 3f9 03", "sti",
                             "cli", "tx 3", "in 3f9=03", "out 3f9 03", "sti"}));
  trace.log.clear();
  port.Write("XY");
  EXPECT_EQ(trace.Log(), (std::vector<std::string>{"cli", "tx 4", "in 3f9=03", "out 3f9 03", "sti",
                                                   "cli", "tx 5", "in 3f9=03", "out 3f9 03", "sti"}));
  ASSERT_TRUE(FarEndReceives(7));
  EXPECT_EQ(FarEnd().Received(), "abcdeXY");
}

TEST_F(UartPortTest, ReadingAndFlushingChangeTheRingsWithInterruptsDisabled) {
  Install({});
  OpenPort();
  FarEnd().Send("kl");
  ASSERT_TRUE(PortReceives(2));
  port.Write("abcde");
  trace.log.clear();
  struct Case {
    const char* name;
    std::function<void()> step;
    std::vector<std::string> trace;
  } cases[] = {
      {"read a byte", [&] { EXPECT_EQ(port.ReadChar(), "k"); }, {"cli", "rx 1", "sti"}},
      {"flush the input", [&] { port.FlushInput(); }, {"cli", "rx 0", "sti"}},
      {"flush the output", [&] { port.FlushOutput(); }, {"cli", "tx 0", "sti"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.step();
    EXPECT_EQ(trace.Log(), c.trace);
    trace.log.clear();
  }
}

TEST_F(UartPortTest, TransmitInterruptSendsOnlyWhenTheHoldingRegisterIsEmpty) {
  Install({});
  OpenPort();
  trace.log.clear();
  // The status lags: the interrupt comes, the holding register still shows busy.
  com1->ShowTransmitterBusy(true);
  port.Write("a");
  EXPECT_EQ(trace.Log(), (std::vector<std::string>{"cli", "tx 1", "in 3f9=01", "out 3f9 03", "sti",
                                                   // Nothing written: the byte stays queued.
                                                   "in 3fa=02", "in 3fd=00", "in 3fa=01", "out 020 20"}));
  trace.log.clear();
  com1->ShowTransmitterBusy(false);
  // Switching the interrupt off and on raises it again.
  pc.Out(Port(kCom1, kInterruptEnable), kEnableReceived);
  pc.Out(Port(kCom1, kInterruptEnable), kEnableReceived | kEnableTransmitEmpty);
  EXPECT_EQ(trace.Log(), (std::vector<std::string>{// The byte goes and the count drops.
                                                   "in 3fa=02", "in 3fd=60", "tx 0", "out 3f8 61",
                                                   // The ring is empty: the interrupt goes off.
                                                   "in 3fa=02", "in 3f9=03", "out 3f9 01", "in 3fa=01",
                                                   "out 020 20"}));
  ASSERT_TRUE(FarEndReceives(1));
  EXPECT_EQ(FarEnd().Received(), "a");
}

// With the FIFOs on, the identification register carries 0xC0 besides the source. The handler must
// mask it: compared whole, 0xC4 would match no case and the received byte would stay unread.
TEST(UartPortFifo, IdentificationInFifoModeIsServedByItsSourceBits) {
  FakeClock clock;
  clock.SetLimitMs(kPatienceMs);
  EmulatedPc pc(clock);
  EmulatedUart& com1 = pc.InstallUart(kCom1, 4, UartChip::k16550A, LineFrame::AtSpeed(115200));
  pc.Out(Port(kCom1, kLineControl), kDivisorLatch);
  pc.Out(Port(kCom1, kData), 1);
  pc.Out(Port(kCom1, kLineControl), 0x03);
  pc.Out(Port(kCom1, kInterruptId), 0x81);  // the host left the FIFOs on, trigger at 8
  PortTrace trace(pc);
  UartLineDriver driver(trace, clock);
  SerialPort port(driver);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);

  // 21 bytes are 8 + 8 + 5. The last five don't reach the trigger level, so they are announced by
  // the receive timeout.
  std::string in = Pattern(21);  // two triggers' worth and a remainder that times out
  std::string out = Pattern(300);
  com1.Line().Send(in);
  port.Write(out);
  ASSERT_TRUE(pc.RunUntil([&] { return port.InputCount() == in.size() && com1.Line().Received().size() == out.size(); },
                          1000));
  std::string got;
  for (std::string c = port.ReadChar(); !c.empty(); c = port.ReadChar()) got += c;
  EXPECT_EQ(got, in);
  EXPECT_EQ(com1.Line().Received(), out);
  std::vector<std::uint8_t> ids = trace.Identifications(kCom1);
  // In order: data received, receive timeout, transmitter empty and nothing pending. The timeout's
  // 0xCC & 0x06 is 0x04, so it's served as received data.
  for (std::uint8_t id : std::initializer_list<std::uint8_t>{0xC4, 0xCC, 0xC2, 0xC1}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << int{id};
  }
}

TEST_F(UartPortTest, FullReceiveRingDropsTheNextByteUntilOneIsRead) {
  Install({.bitsPerSecond = 115200});
  OpenPort();
  std::string sent = Pattern(1025);
  FarEnd().Send(sent);
  ASSERT_TRUE(pc.RunUntil([&] { return FarEnd().DoneSending(); }, 1000));
  EXPECT_EQ(port.InputCount(), 1024);
  // The driver enables neither line status interrupts nor sending here, so nothing has read this
  // register, and cleared an overrun, before this line.
  EXPECT_EQ(pc.In(Port(kCom1, kLineStatus)) & kOverrun, 0) << "the byte was dropped by the ring, not by the UART";

  EXPECT_EQ(port.ReadChar(), sent.substr(0, 1));
  FarEnd().Send("Z");
  ASSERT_TRUE(PortReceives(1024));
  // The byte at index 1024 is the one lost. Reading the first byte made room for exactly one more,
  // so "Z" follows directly on index 1023.
  EXPECT_EQ(ReadAll(), sent.substr(1, 1023) + "Z");
}

TEST_F(UartPortTest, FullTransmitRingHoldsTheWriterUntilTheLineHasDrainedIt) {
  Install({});
  OpenPort();
  // 2400 bit/s, 10 bits a byte: 4.17 ms each.
  port.Write(Pattern(100));
  EXPECT_EQ(clock.MonotonicMs(), 0) << "room in the ring: no wait";
  ASSERT_TRUE(FarEndReceives(100));

  std::int64_t start = clock.MonotonicMs();
  std::string text = Pattern(300);
  port.Write(text);
  std::int64_t waited = clock.MonotonicMs() - start;
  // The UART holds two, the ring 128: the rest had to leave first.
  EXPECT_GE(waited, (300 - 130) * 10 * 1000 / 2400);
  EXPECT_LE(waited, (300 - 128) * 10 * 1000 / 2400 + 2);
  EXPECT_EQ(port.OutputCount(), 128);
  std::size_t arrived = FarEnd().Received().size() - 100;
  EXPECT_GE(arrived, 300u - 130);
  EXPECT_EQ(FarEnd().Received().substr(100), text.substr(0, arrived));

  // About 130 bytes are still to go, some 540 ms. The driver's stall limit counts from the last
  // byte that left the ring, so a long queue on a moving line isn't cut short.
  port.Close();  // sends what is still queued before it lets go
  EXPECT_EQ(FarEnd().Received(), Pattern(100) + text);
}

// The cases run in order on one open port. Where a speed is refused, the divisor of the case
// before stays, which is why 1, 115200 and 65536 all expect the 384 set by 300 bit/s. That value,
// 0x180, also needs both divisor bytes.
TEST_F(UartPortTest, SpeedSetsTheDivisorAndKeepsTheFraming) {
  Install({});
  OpenPort();
  struct Case {
    std::int32_t bitsPerSecond;
    std::uint16_t divisor;  // after the call; 48 is the host's 2400
  } cases[] = {{2400, 48}, {57600, 2}, {300, 384}, {1, 384}, {115200, 384}, {65536, 384}, {19200, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitsPerSecond);
    port.SetSpeed(c.bitsPerSecond);
    EXPECT_EQ(com1->Divisor(), c.divisor);
    // Also shows that the latch bit is off again; left on, offsets 0 and 1 would still reach the
    // divisor instead of the data and interrupt enable registers.
    EXPECT_EQ(com1->LineControl(), 0x03);
    EXPECT_TRUE(pc.InterruptsEnabled());
  }
}

TEST_F(UartPortTest, SpeedChangeSetsTheDivisorWithInterruptsDisabled) {
  Install({});
  OpenPort();
  struct Case {
    std::int32_t bitsPerSecond;
    const char* low;
  } cases[] = {{2400, "out 3f8 30"}, {57600, "out 3f8 02"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitsPerSecond);
    trace.log.clear();
    port.SetSpeed(c.bitsPerSecond);
    EXPECT_EQ(trace.Log(),
              (std::vector<std::string>{"cli", "in 3fb=03", "out 3fb 83", c.low, "out 3f9 00", "out 3fb 03", "sti"}));
  }
}

// The expected values are sums of register bits. 7E1 is 0x02 for seven data bits, 0x08 for parity
// on and 0x10 for even: 0x1A. Mark and space add the stick bit, 0x20, giving 0x2A and 0x3A. An
// unknown letter such as "x" means no parity.
TEST_F(UartPortTest, ParityLettersReachTheLineControlRegister) {
  Install({});
  OpenPort();
  struct Case {
    const char* letter;
    std::int16_t dataBits, stopBits;
    std::uint8_t lineControl;
  } cases[] = {
      {"E", 7, 1, 0x1A}, {"e", 7, 1, 0x1A}, {"O", 7, 1, 0x0A}, {"m", 7, 1, 0x2A}, {"S", 7, 1, 0x3A},
      {"N", 8, 1, 0x03}, {"", 8, 2, 0x07},  {"x", 5, 1, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    port.SetLineByLetter(c.letter, c.dataBits, c.stopBits);
    EXPECT_EQ(com1->LineControl(), c.lineControl);
  }
  // The framing really is on the line: a far end at 7E1 hears 7E1.
  port.SetLineByLetter("E", 7, 1);
  // The far end must change its framing too, and the text fits in seven bits, so the byte count,
  // the text and the garbled count can all come out right.
  FarEnd().SetFrame(LineFrame::AtSpeed(2400, 0x1A));
  port.Write("7E1");
  ASSERT_TRUE(FarEndReceives(3));
  EXPECT_EQ(FarEnd().Received(), "7E1");
  EXPECT_EQ(FarEnd().Garbled(), 0);
}

TEST_F(UartPortTest, CarrierFollowsTheLinesDcd) {
  Install({});
  // While closed, the driver answers false without touching the UART, as it has no port address to
  // read from.
  EXPECT_FALSE(port.Carrier()) << "closed";
  OpenPort();
  EXPECT_TRUE(port.Carrier());
  // Opening doesn't enable modem status interrupts. The driver reads the register at each call, so
  // a change shows without the machine having to run.
  FarEnd().SetCarrier(false);
  EXPECT_FALSE(port.Carrier());
  FarEnd().SetCarrier(true);
  EXPECT_TRUE(port.Carrier());
}

}  // namespace
}  // namespace horavel
