// What the program writes on a line side that gathers: kept together until
// the program waits or the gathering is full, then offered to the line in one
// piece, and what the line does not take at once sent through the ring, in
// the order written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace horavel {
namespace {

// A line side that gathers, without a thread: the writer's direct writes
// take up to `takes` bytes each (the first few calls only, when `takesFor`
// is set), and the ring is emptied whenever the port waits for room or the
// test asks, as the line thread would.
class GatheringLine final : public LineDriver {
 public:
  std::size_t takes = SIZE_MAX;
  int takesFor = -1;  // direct writes that take anything; -1: all of them
  std::string sent;   // everything on the line, in the order it got there
  std::size_t mostWaiting = 0;  // the most the port held when the writer waited
  std::vector<std::size_t> direct;  // the size of each direct write that took bytes

  bool Attach(int, const std::string&, SerialPort& serial) override {
    serial_ = &serial;
    return true;
  }
  void Detach() override {
    Drain();
    serial_ = nullptr;
  }
  void TransmitQueued() override { ++wakes; }
  int wakes = 0;
  void Service() override {
    if (serial_) mostWaiting = std::max<std::size_t>(mostWaiting, serial_->OutputCount());
    Drain();
  }
  bool GathersOutput() const override { return true; }
  std::size_t SendNow(std::span<const std::uint8_t> bytes) override {
    if (takesFor == 0) return 0;
    if (takesFor > 0) --takesFor;
    std::size_t n = std::min(takes, bytes.size());
    sent.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    direct.push_back(n);
    return n;
  }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void SetLineControl(std::uint8_t) override {}
  void SetDivisor(std::uint16_t) override {}

  void Drain() {
    FinishBlock();
    if (!serial_) return;
    std::array<std::uint8_t, 256> block{};
    while (std::size_t n = serial_->LineTakeForSend(block)) sent.append(block.begin(), block.begin() + n);
  }
  // The line thread takes a block and has not yet written it.
  void TakeBlock() {
    std::array<std::uint8_t, 256> block{};
    inFlight.assign(block.begin(), block.begin() + serial_->LineTakeForSend(block));
  }
  void FinishBlock() {
    sent += inFlight;
    inFlight.clear();
  }
  std::string inFlight;

 private:
  SerialPort* serial_ = nullptr;
};

std::string Row(int i) { return "Patron number " + std::to_string(i) + std::string(40, '.'); }

TEST(OutputGathering, WhatIsWrittenGoesToTheLineInOnePieceWhenTheProgramWaits) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  std::string screen;
  for (int i = 0; i < 20; ++i) {
    port.WriteLine(Row(i));
    screen += Row(i) + "\r\n";
  }
  EXPECT_EQ(line.sent, "") << "nothing before the program waits";
  EXPECT_EQ(port.OutputCount(), screen.size());
  port.SendWritten();
  EXPECT_EQ(line.sent, screen);
  EXPECT_EQ(line.direct, std::vector<std::size_t>{screen.size()});
  EXPECT_EQ(port.OutputCount(), 0);
}

TEST(OutputGathering, MoreThanTheGatheringHoldsGoesOutWhileItIsWritten) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  std::string text;
  for (std::size_t i = 0; text.size() < 2 * SerialPort::kGatherBytes + 100; ++i) text += Row(static_cast<int>(i));
  port.Write(text);
  EXPECT_EQ(line.direct, (std::vector<std::size_t>{SerialPort::kGatherBytes, SerialPort::kGatherBytes}));
  port.SendWritten();
  EXPECT_EQ(line.sent, text);
}

// However much the line takes at once, the bytes reach it in order, and
// whole: what it does not take goes through the ring, and the writer writes
// directly again only once the ring and the line have nothing of its left.
TEST(OutputGathering, BytesTheLineDoesNotTakeAtOnceFollowThroughTheRingInOrder) {
  struct Case {
    const char* name;
    std::size_t takes;
    int takesFor;
  } cases[] = {
      {"takes everything", SIZE_MAX, -1},
      {"takes 10 bytes a write", 10, -1},
      {"leaves the last bytes of a screen in the ring", 1700, -1},
      {"takes a little, then nothing", 7, 2},
      {"takes nothing", SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatheringLine line;
    line.takes = c.takes;
    line.takesFor = c.takesFor;
    SerialPort port(line);
    ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
    std::string written;
    for (int screen = 0; screen < 6; ++screen) {
      for (int i = 0; i < 30; ++i) {
        std::string row = Row(screen * 100 + i);
        port.WriteLine(row);
        written += row + "\r\n";
      }
      port.SendWritten();
      if (screen % 2 == 1) line.Drain();  // the line thread catches up only now and then
    }
    port.Close();
    EXPECT_EQ(line.sent, written);
  }
}

TEST(OutputGathering, ABlockTheLineThreadHasTakenStaysAheadOfWhatIsWrittenNext) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  line.takesFor = 0;
  port.Write("first screen ");
  port.SendWritten();
  line.TakeBlock();
  ASSERT_EQ(line.inFlight, "first screen ");
  line.takesFor = -1;
  port.Write("second screen");
  port.SendWritten();
  line.Drain();
  EXPECT_EQ(line.sent, "first screen second screen");
}

// Once a line has not taken what it was handed, the writer runs no further
// ahead of it than the ring; once it takes a handing over whole, whole
// screens go out again.
TEST(OutputGathering, ALineThatFallsBehindKeepsTheWriterCloseToIt) {
  GatheringLine line;
  line.takesFor = 1;
  line.takes = 10;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  std::string written(SerialPort::kGatherBytes + 1, 'x');
  port.Write(written);  // the first full gathering finds the line behind
  line.mostWaiting = 0;
  for (int i = 0; i < 200; ++i) {
    port.Write(Row(i));
    written += Row(i);
  }
  EXPECT_LE(line.mostWaiting, 2u * 128u);
  line.takesFor = -1;
  line.takes = SIZE_MAX;
  line.Drain();
  for (int screen = 0; screen < 2; ++screen) {
    for (int i = 0; i < 30; ++i) {
      port.Write(Row(i));
      written += Row(i);
    }
    port.SendWritten();
  }
  port.Close();
  EXPECT_EQ(line.sent, written);
  EXPECT_GT(line.direct.back(), 128u) << "a whole screen again";
}

TEST(OutputGathering, HeldOutputIsNotWrittenDirectlyAndComesAfterWhatWasGathered) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  port.Write("before ");
  port.HoldOutput();
  port.Write("held");
  port.SendWritten();
  EXPECT_TRUE(line.direct.empty());
  port.ReleaseOutput();
  port.SendWritten();
  port.Close();
  EXPECT_EQ(line.sent, "before held");
}

TEST(OutputGathering, ClosingSendsWhatIsGathered) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  port.WriteLine("Thank-you for dropping in");
  port.Close();
  EXPECT_EQ(line.sent, "Thank-you for dropping in\r\n");
}

// The line thread is woken when a gathering begins that it would otherwise
// look at too late, and only then: screens that follow one another closely
// cost it no wake-up each.
TEST(OutputGathering, ALineThreadThatWouldLookTooLateIsWokenForANewGathering) {
  GatheringLine line;
  SerialPort port(line);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  EXPECT_EQ(port.LineWaitMs(), -1) << "nothing gathered: asleep for good";
  port.Write("first");
  EXPECT_EQ(line.wakes, 1);
  int wait = port.LineWaitMs();
  EXPECT_GE(wait, 0);
  EXPECT_LE(wait, SerialPort::kGatherDelayMs);
  port.SendWritten();
  port.Write("second");
  EXPECT_EQ(line.wakes, 1) << "the line thread looks in time already";
  port.SendWritten();
  // With nothing gathered it lingers longer than a gathering may wait.
  EXPECT_GT(port.LineWaitMs(), SerialPort::kGatherDelayMs);
  port.Write("third");
  EXPECT_EQ(line.wakes, 2);
  EXPECT_LE(port.LineWaitMs(), SerialPort::kGatherDelayMs);
  port.Close();
  EXPECT_EQ(line.sent, "firstsecondthird");
}

}  // namespace
}  // namespace horavel
