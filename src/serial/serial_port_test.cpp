#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace horavel {
namespace {

// A line side without a thread: it moves bytes whenever the port calls it.
class FakeLine final : public LineDriver {
 public:
  bool attachWorks = true;
  bool drainOnWake = true;  // false: only Service() moves bytes, like a polled line
  bool carrier = true;
  std::string waiting;  // already on the line when it is taken
  int attaches = 0;
  int detaches = 0;
  std::string sent;
  std::vector<std::uint8_t> lineControls;
  std::vector<std::uint16_t> divisors;
  std::vector<bool> dtr;

  bool Attach(int, const std::string&, SerialPort& serial) override {
    ++attaches;
    if (!attachWorks) return false;
    serial_ = &serial;
    // This runs inside Open, before the port counts as open. LineReceived does not ask whether the
    // port is open, so the bytes are kept.
    for (char c : waiting) serial.LineReceived(static_cast<std::uint8_t>(c));
    return true;
  }
  // Drains whatever drainOnWake says, so output still queued on a polled line reaches `sent` when
  // the port closes. The drain must come before serial_ is cleared, because Drain does nothing
  // without a port.
  void Detach() override {
    Drain();
    ++detaches;
    serial_ = nullptr;
  }
  // Queue wakes the line when a byte is the first in the ring, so with drainOnWake set the ring is
  // emptied after each byte and never fills. The polled setting is the one that makes a long write
  // meet a full ring.
  void TransmitQueued() override {
    if (drainOnWake) Drain();
  }
  void Service() override { Drain(); }
  bool Carrier() override { return carrier; }
  void SetDtr(bool raised) override { dtr.push_back(raised); }
  void SetLineControl(std::uint8_t value) override { lineControls.push_back(value); }
  void SetDivisor(std::uint16_t divisor) override { divisors.push_back(divisor); }

  bool TouchedByProgram() const { return !sent.empty() || !lineControls.empty() || !divisors.empty() || !dtr.empty(); }

 private:
  // Takes blocks of up to 16 bytes until the port has none left: 40 queued bytes come as 16, 16
  // and 8, then 0 ends the loop. Appending just the first n bytes keeps leftovers of the previous
  // block out of `sent`.
  void Drain() {
    if (!serial_) return;
    std::array<std::uint8_t, 16> block{};
    while (std::size_t n = serial_->LineTakeForSend(block)) sent.append(block.begin(), block.begin() + n);
  }
  SerialPort* serial_ = nullptr;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void OpenPort() { ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened); }
  // An empty answer means the ring is used up, though in UTF-8 the decoder may still hold half a
  // character. A zero byte comes back as a string of length one and does not end the loop.
  std::string ReadAll() {
    std::string got;
    for (std::string c = port.ReadChar(); !c.empty(); c = port.ReadChar()) got += c;
    return got;
  }

  FakeLine line;
  // Declared after `line` and so destroyed before it: the port's destructor may still call Detach
  // on the driver.
  SerialPort port{line};
};

TEST(SerialPortOpen, Results) {
  struct Case {
    const char* name;
    std::int16_t port;
    bool attachWorks;
    std::int16_t expected;
  } cases[] = {
      {"port 0", 0, true, kSerialNoPort},     {"port 5", 5, true, kSerialNoPort},
      {"COM1", 1, true, kSerialOpened},       {"COM4", 4, true, kSerialOpened},
      {"line missing", 2, false, kSerialNoPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLine line;
    line.attachWorks = c.attachWorks;
    SerialPort port(line);
    // No open result has the value -1, so a path that forgot to store its answer would show.
    std::int16_t reported = -1;
    EXPECT_EQ(port.Open(c.port, 1024, 128, "/dev/line", &reported), c.expected);
    EXPECT_EQ(reported, c.expected);
    EXPECT_EQ(port.IsOpen(), c.expected == kSerialOpened);
  }
}

TEST_F(SerialPortTest, SecondOpenKeepsTheLineItHas) {
  OpenPort();
  std::int16_t reported = -1;
  // The check for an open port comes before the port number and the driver are looked at, hence no
  // second Attach.
  EXPECT_EQ(port.Open(2, 1024, 128, "", &reported), kSerialAlreadyOpen);
  EXPECT_EQ(reported, kSerialAlreadyOpen);
  EXPECT_EQ(line.attaches, 1);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, BytesReceivedWhileTakingTheLineAreKept) {
  // Open empties the rings before Attach and must not do so again afterwards, or these two bytes
  // would be lost.
  line.waiting = "hi";
  OpenPort();
  EXPECT_EQ(ReadAll(), "hi");
}

TEST_F(SerialPortTest, ReopenStartsWithEmptyRings) {
  OpenPort();
  port.LineReceived('a');
  // Close leaves the unread byte in the receive ring; it is the next Open, setting up the rings
  // afresh, that discards it.
  port.Close();
  OpenPort();
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(port.ReadChar(), "");
}

TEST(SerialPortWrite, WhatReachesTheLine) {
  std::string longText;
  for (int i = 0; i < 1000; ++i) longText += static_cast<char>('!' + i % 90);
  struct Case {
    const char* name;
    bool line;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty write", false, "", ""},
      {"empty line", true, "", ""},
      {"one char", false, "x", "x"},
      {"one line", true, "x", "x\r\n"},
      {"longer than the ring", false, longText, longText},
      {"line longer than the ring", true, longText, longText + "\r\n"},
  };
  for (bool drainOnWake : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (drainOnWake ? ", woken line" : ", polled line"));
      FakeLine line;
      line.drainOnWake = drainOnWake;
      SerialPort port(line);
      ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
      if (c.line) {
        port.WriteLine(c.text);
      } else {
        port.Write(c.text);
      }
      // The comparison has to wait for Close, since a polled line may hold the end of the text in
      // the ring until Detach.
      port.Close();
      EXPECT_EQ(line.sent, c.expected);
    }
  }
}

TEST_F(SerialPortTest, FullReceiveRingDropsNewBytesAndKeepsOrder) {
  OpenPort();
  std::string stored;
  for (int i = 0; i < 1024; ++i) {
    // The pattern repeats every 251 bytes, which does not divide the ring's 1024, so bytes read
    // from a wrong offset would not pass for the right ones.
    stored += static_cast<char>(i % 251);
    port.LineReceived(static_cast<std::uint8_t>(i % 251));
  }
  port.LineReceived(0xEE);  // no room: dropped
  EXPECT_EQ(port.InputCount(), 1024);

  EXPECT_EQ(port.ReadChar(), stored.substr(0, 1));
  port.LineReceived(0x77);  // room again
  EXPECT_EQ(ReadAll(), stored.substr(1) + "\x77");
}

TEST_F(SerialPortTest, SpeedBecomesDivisor) {
  struct Case {
    std::int32_t bps;
    std::vector<std::uint16_t> divisors;
  } cases[] = {
      {2400, {48}}, {57600, {2}}, {300, {384}}, {1, {}}, {0, {}}, {-9600, {}}, {65536, {}}, {115200, {}},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    // The port stays open from case to case, so without this an empty expectation could not show
    // that SetSpeed left the driver alone. Speeds below 2 or from 65536 up set no divisor; 2400
    // gives 115200 / 2400 = 48.
    line.divisors.clear();
    port.SetSpeed(c.bps);
    EXPECT_EQ(line.divisors, c.divisors);
  }
}

TEST(SerialPortLineControl, Values) {
  struct Case {
    std::int16_t parity, dataBits, stopBits;
    std::uint8_t expected;
  } cases[] = {
      {kParityEven, 7, 1, 0x1A}, {kParityNone, 8, 1, 0x03},  {kParityNone, 8, 2, 0x07},
      {kParityOdd, 5, 1, 0x08},  {kParityEven, 5, 1, 0x18},  {kParityMark, 5, 1, 0x28},
      {kParitySpace, 5, 1, 0x38}, {kParityNone, 6, 1, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << "/" << c.dataBits << "/" << c.stopBits);
    // Even parity with 7 data bits and 1 stop bit: 7 - 5 = 2, the stop bit adds 0, and parity adds
    // (1 << 4) + 8 = 24, which makes 26 or 0x1A. A second stop bit adds 4, so 8 bits without
    // parity go from 0x03 to 0x07.
    EXPECT_EQ(SerialPort::LineControlValue(c.parity, c.dataBits, c.stopBits), c.expected);
  }
}

TEST_F(SerialPortTest, ParityLetterReachesTheLine) {
  struct Case {
    const char* letter;
    std::uint8_t expected;  // 7 data bits, 1 stop bit
  } cases[] = {
      {"e", 0x1A}, {"E", 0x1A}, {"Even", 0x1A}, {"o", 0x0A}, {"M", 0x2A},
      {"s", 0x3A}, {"N", 0x02}, {"", 0x02},     {"x", 0x02},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    line.lineControls.clear();
    // Just the first character counts, in either case, so "Even" works like "e". An empty string
    // is treated as an unknown letter and means no parity.
    port.SetLineByLetter(c.letter, 7, 1);
    EXPECT_EQ(line.lineControls, std::vector<std::uint8_t>{c.expected});
  }
}

TEST_F(SerialPortTest, CarrierAndDtrGoToTheLine) {
  OpenPort();
  EXPECT_TRUE(port.Carrier());
  line.carrier = false;
  EXPECT_FALSE(port.Carrier());
  port.SetDtr(false);
  port.SetDtr(true);
  EXPECT_EQ(line.dtr, (std::vector<bool>{false, true}));
}

TEST(SerialPortClosed, OperationsDoNothing) {
  for (bool openedBefore : {false, true}) {
    SCOPED_TRACE(openedBefore ? "closed after use" : "never opened");
    FakeLine line;
    SerialPort port(line);
    if (openedBefore) {
      ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
      port.Close();
    }
    line.sent.clear();
    port.Close();
    port.Write("abc");
    port.WriteLine("abc");
    port.SetDtr(true);
    port.SetLine(kParityEven, 7, 1);
    port.SetLineByLetter("E", 7, 1);
    port.SetSpeed(2400);
    // LineReceived does not look at whether the port is open, but ReadChar does and returns
    // nothing.
    port.LineReceived('q');
    EXPECT_FALSE(line.TouchedByProgram());
    EXPECT_EQ(port.ReadChar(), "");
    EXPECT_FALSE(port.Carrier());
    EXPECT_FALSE(port.IsOpen());
    // A second Close returns before it reaches the driver, so the count stays at one.
    EXPECT_EQ(line.detaches, openedBefore ? 1 : 0);
  }
}

// A UTF-8 caller: the port sends the program's CP437 in UTF-8 and reads the
// caller's UTF-8 back into CP437; the line below sees only the bytes on the
// wire.
TEST(SerialPortUtf8, WritesReachTheLineInUtf8) {
  // 58 characters of three UTF-8 bytes each make 174 bytes. As 16 is not a multiple of 3, a full
  // ring can cut a character in two.
  const std::string frame = "\xC9" + std::string(56, '\xCD') + "\xBB";
  std::string utf8Frame = "\u2554";
  for (int i = 0; i < 56; ++i) utf8Frame += "\u2550";
  utf8Frame += "\u2557";
  for (bool drainOnWake : {true, false}) {
    SCOPED_TRACE(drainOnWake ? "woken line" : "polled line");
    FakeLine line;
    line.drainOnWake = drainOnWake;
    SerialPort port(line);
    // Set before Open on purpose: opening resets the decoder but keeps the character set.
    port.SetCharset(CallerCharset::kUtf8);
    // A transmit ring far smaller than the encoded frame: the writer waits
    // for room between the bytes of one character too.
    ASSERT_EQ(port.Open(1, 1024, 16), kSerialOpened);
    port.WriteLine(frame);
    port.Write("\x1b[0;31m\xB2\xB2");
    port.Write("\b");
    port.Write("x");
    port.Close();
    EXPECT_EQ(line.sent, utf8Frame + "\r\n\x1b[0;31m\u2593\u2593\bx");
  }
}

TEST_F(SerialPortTest, Cp437StaysTheDefault) {
  OpenPort();
  port.Write("\xC9\xB2");
  // In UTF-8 these two bytes would be one character; in CP437 they are two keys.
  port.LineReceived(0xC3);
  port.LineReceived(0xA9);
  EXPECT_EQ(ReadAll(), "\xC3\xA9");
  port.Close();
  EXPECT_EQ(line.sent, "\xC9\xB2");
}

TEST_F(SerialPortTest, Utf8ReadsKeepACharacterAcrossArrivalsUntilInputIsFlushed) {
  port.SetCharset(CallerCharset::kUtf8);
  OpenPort();
  port.LineReceived(0xC3);
  // The read takes 0xC3 off the ring and leaves it in the decoder. When 0xA9 follows, the pair is
  // U+00E9, which is 0x82 in CP437.
  EXPECT_EQ(port.ReadChar(), "");
  port.LineReceived(0xA9);
  port.LineReceived('n');
  EXPECT_EQ(port.ReadChar(), "\x82");
  EXPECT_EQ(port.ReadChar(), "n");

  // Broken bytes in front of a key are passed over in the same read.
  for (int b : {0x80, 0xFF, 0xE2, 0x82, 0xAC, 0xC0, 0xAF}) port.LineReceived(static_cast<std::uint8_t>(b));
  port.LineReceived('q');
  // One call takes all eight bytes. 0xE2 0x82 0xAC is a well-formed character, the euro sign, but
  // CP437 has no code for it, so it yields no key either.
  EXPECT_EQ(port.ReadChar(), "q");

  port.LineReceived(0xC3);
  EXPECT_EQ(port.ReadChar(), "");
  // The ring is already empty here; what matters is that the flush also resets the decoder, which
  // leaves 0xA9 as a stray byte that gives no key.
  port.FlushInput();
  port.LineReceived(0xA9);
  port.LineReceived('z');
  EXPECT_EQ(ReadAll(), "z");

  // A half character left when the port closed is not finished by the next
  // visit's first byte.
  port.LineReceived(0xC3);
  EXPECT_EQ(port.ReadChar(), "");
  port.Close();
  OpenPort();
  port.LineReceived(0xA9);
  // Had the decoder kept 0xC3 over the reopening, this would read "\x82".
  EXPECT_EQ(ReadAll(), "");
}

// A line that pours a flood into the receive ring in pieces of random size
// whenever the ring has been emptied, as a reader thread would.
class FloodLine final : public LineDriver {
 public:
  explicit FloodLine(std::string flood) : flood_(std::move(flood)) {}
  bool Attach(int, const std::string&, SerialPort& serial) override {
    serial_ = &serial;
    return true;
  }
  void Detach() override { serial_ = nullptr; }
  void TransmitQueued() override {}
  void Service() override {
    // Refilling an empty ring with at most 700 bytes keeps within the 1024 the test opens it with,
    // so no byte is dropped. A drop would make the keys differ from those of the decoder alone.
    if (!serial_ || serial_->InputCount() > 0) return;
    std::size_t n = std::min(flood_.size() - next_, std::uniform_int_distribution<std::size_t>(1, 700)(random_));
    for (std::size_t i = 0; i < n; ++i) serial_->LineReceived(static_cast<std::uint8_t>(flood_[next_++]));
  }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void SetLineControl(std::uint8_t) override {}
  void SetDivisor(std::uint16_t) override {}
  // True once the whole flood has been handed to the port, not once it has been read; the reading
  // loop therefore checks InputCount as well.
  bool Done() const { return next_ == flood_.size(); }

 private:
  std::string flood_;
  std::size_t next_ = 0;
  std::mt19937 random_{42};
  SerialPort* serial_ = nullptr;
};

// The expected keys come from the same decoder class fed without a port, so this checks that
// rings, refills and characters split between pieces change nothing, not that the decoding itself
// is right.
TEST(SerialPortUtf8, AFloodOfRandomBytesReadsLikeTheDecoderAlone) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::string flood(1 << 20, '\0');
  for (char& c : flood) c = static_cast<char>(anyByte(random));
  std::string expected;
  CallerUtf8Decoder decoder;
  for (char c : flood)
    if (auto key = decoder.Feed(static_cast<std::uint8_t>(c))) expected.push_back(static_cast<char>(*key));

  FloodLine line(flood);
  SerialPort port(line);
  port.SetCharset(CallerCharset::kUtf8);
  ASSERT_EQ(port.Open(1, 1024, 128), kSerialOpened);
  std::string keys;
  // Every read takes at least one byte while any is left, so this ends.
  while (!line.Done() || port.InputCount() > 0) {
    // An empty key is no sign of the end here: a piece may finish in the middle of a character or
    // hold nothing that makes a key.
    std::string key = port.ReadChar();
    ASSERT_LE(key.size(), 1u);
    keys += key;
  }
  EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace horavel
