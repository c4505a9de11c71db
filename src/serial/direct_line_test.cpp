// The program's own thread on a host's line: it writes what it has gathered
// straight to the device while the line thread has nothing on its way, and
// reads the caller's keys itself when its wait finds them. The line thread
// takes over whatever the device does not take at once, and the bytes keep
// their order both ways; a full line still holds the writer back.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "serial/serial_port.h"
#include "serial/tty_line_driver.h"
#include "testkit/machine/pty_reader.h"

namespace horavel {
namespace {

using namespace std::chrono_literals;

// XON and XOFF stay with the host's flow control; every other byte counts.
std::string Pattern(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::string bytes;
  while (bytes.size() < n) {
    char c = static_cast<char>(anyByte(random));
    if (c != '\x11' && c != '\x13') bytes += c;
  }
  return bytes;
}

// For state no descriptor announces (the port's rings): looks again as soon
// as the other threads have had a turn, until `kPtyPatience` has passed.
template <typename Pred>
bool WaitFor(Pred pred) {
  auto deadline = PtyDeadlineIn();
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class DirectLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    // Only the port's own descriptor keeps the line open from now on.
    close(slave);
    ASSERT_EQ(port_.Open(1, 1024, 128, name), kSerialOpened);
  }
  void TearDown() override {
    port_.Close();
    HangUp();
  }
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // The writer waits on a full line: the ring is full behind what the line
  // thread could not write.
  bool WriterHeldBack() {
    return WaitFor([&] { return port_.OutputCount() >= 128; });
  }

  int master_ = -1;
  TtyLineDriver line_;
  SerialPort port_{line_};
};

TEST_F(DirectLineTest, ScreensReachAReaderWhoPausesWholeAndInOrder) {
  PtyCollector farEnd(master_);
  farEnd.Pause();
  const std::string text = Pattern(300000, 7);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size(); at += 1500) {
      port_.Write(std::string_view(text).substr(at, 1500));
      if (at % 4500 == 0) port_.SendWritten();
    }
    written = true;
  });
  ASSERT_TRUE(WriterHeldBack());
  EXPECT_FALSE(written) << "a full line holds the writer back";
  farEnd.Resume();
  writer.join();
  port_.Close();
  EXPECT_EQ(farEnd.WaitUntil([&](const std::string& got) { return got.size() >= text.size(); }), PtyReadEnd::kMarker);
  EXPECT_TRUE(farEnd.Received() == text);
}

TEST_F(DirectLineTest, WhatIsLeftGatheredReachesTheCallerWithoutTheProgramWaiting) {
  port_.Write("Please wait...");
  std::string got;
  EXPECT_EQ(ReadPtyUntil(master_, got, "Please wait..."), PtyReadEnd::kMarker);
  EXPECT_EQ(got, "Please wait...");
}

TEST_F(DirectLineTest, AHangUpEndsTheWaitOfAWriterOnAFullLine) {
  std::atomic<bool> written{false};
  std::thread writer([&] {
    port_.Write(Pattern(1 << 20, 8));
    written = true;
  });
  ASSERT_TRUE(WriterHeldBack());
  EXPECT_FALSE(written);
  HangUp();
  EXPECT_TRUE(WaitFor([&] { return written.load(); }));
  writer.join();
  EXPECT_FALSE(port_.Carrier());
}

TEST_F(DirectLineTest, AWriteThatMakesNoProgressForTheStallLimitGivesTheLineUp) {
  SystemClock clock;
  constexpr int kLimitMs = 200;
  port_.SetStallLimit(clock, kLimitMs);
  const std::int64_t start = clock.MonotonicMs();
  port_.Write(Pattern(1 << 20, 9));
  EXPECT_GE(clock.MonotonicMs() - start, kLimitMs);
  EXPECT_TRUE(port_.HungUp());
  EXPECT_FALSE(port_.Carrier());
}

// The caller types in pieces of every size; the program's thread, woken by
// its wait, and the line thread both read the line, and every key comes out
// once, in the order typed.
TEST_F(DirectLineTest, KeysReadOnEitherThreadKeepTheirOrder) {
  SystemClock clock;
  NoKeyboard keyboard;
  PollInputWait wait(clock, keyboard, {line_.ReceiveFd()}, {}, &line_);
  const std::string typed = Pattern(60000, 10);
  std::atomic<std::size_t> read{0};
  std::thread caller([&] {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pieceSize(1, 300);
    for (std::size_t at = 0; at < typed.size();) {
      std::size_t n = std::min(pieceSize(random), typed.size() - at);
      // One piece at a time: the receive ring never overflows.
      if (!WaitFor([&] { return read.load() >= at; })) return;
      ASSERT_EQ(write(master_, typed.data() + at, n), static_cast<ssize_t>(n));
      at += n;
    }
  });
  std::string got;
  const auto deadline = PtyDeadlineIn();
  while (got.size() < typed.size() && std::chrono::steady_clock::now() < deadline) {
    wait.Until(clock.MonotonicMs() + 1000);
    for (std::string key = port_.ReadChar(); !key.empty(); key = port_.ReadChar()) got += key;
    read = got.size();
  }
  caller.join();
  EXPECT_EQ(got.size(), typed.size());
  EXPECT_TRUE(got == typed);
}

TEST_F(DirectLineTest, AWaitThatFindsTheLineEndedWatchesItNoMore) {
  SystemClock clock;
  NoKeyboard keyboard;
  PollInputWait wait(clock, keyboard, {line_.ReceiveFd()}, {}, &line_);
  EXPECT_GE(line_.WatchFd(), 0);
  HangUp();
  const std::int64_t start = clock.MonotonicMs();
  wait.Until(start + 60000);
  EXPECT_LT(clock.MonotonicMs() - start, 10000) << "the end wakes the wait";
  EXPECT_TRUE(WaitFor([&] { return port_.HungUp(); }));
  EXPECT_EQ(line_.WatchFd(), -1);
}

}  // namespace
}  // namespace horavel
