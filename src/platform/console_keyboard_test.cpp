/*
 * Drives the console keyboard through a pipe and a clock the test moves by hand, so the ESC wait
 * is checked without sleeping. Bytes go in with Type, keys come out one to a PollKey, and an empty
 * result means no whole key is ready. A last test tells a pseudo-terminal from a pipe.
 */
#include "platform/console_keyboard.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace horavel {
namespace {

using namespace std::chrono_literals;

struct PipeEnds {
  PipeEnds() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~PipeEnds() {
    ::close(readFd);
    // A test that closes the write end early sets it to -1, so it is not closed twice.
    if (writeFd >= 0) ::close(writeFd);
  }
  int readFd = -1, writeFd = -1;
};

class ConsoleKeyboardTest : public ::testing::Test {
 protected:
  void Type(std::string_view bytes) {
    ASSERT_EQ(::write(pipe_.writeFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  PipeEnds pipe_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1h;
  // Declared last: its initialiser takes the pipe's read end, which must exist by then.
  ConsoleKeyboard keyboard_{pipe_.readFd, [this] { return now_; }};
};

TEST_F(ConsoleKeyboardTest, DecodesWhatArrives) {
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
  Type("a\x1b[A\x7f");
  EXPECT_EQ(keyboard_.PollKey(), "a");
  EXPECT_EQ(keyboard_.PollKey(), ExtendedKey(scan::kUp));
  EXPECT_EQ(keyboard_.PollKey(), "\b");
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
}

TEST_F(ConsoleKeyboardTest, LoneEscapeWaitsForTheRestOfASequence) {
  Type("\x1b");
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
  now_ += ConsoleKeyboard::kEscapeWait - 1ms;
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
  // The rest arrives in a later read: still one key.
  Type("[B");
  // 79 ms have now passed since the ESC, over the 50 ms wait, but PollKey reads before it checks
  // the time, so the sequence still joins up.
  now_ += 30ms;
  EXPECT_EQ(keyboard_.PollKey(), ExtendedKey(scan::kDown));

  Type("\x1b");
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
  now_ += ConsoleKeyboard::kEscapeWait;
  EXPECT_EQ(keyboard_.PollKey(), "\x1b");
  Type("x");
  EXPECT_EQ(keyboard_.PollKey(), "x");
}

TEST_F(ConsoleKeyboardTest, LongBurstComesOutWholeAndInOrder) {
  std::string burst;
  for (int i = 0; i < 5000; ++i) burst.push_back(static_cast<char>('a' + i % 26));
  Type(burst);
  std::string got;
  // One poll reads at most 16 times 256 bytes, 4096, so the last 904 come only after those keys
  // are taken.
  for (int polls = 0; polls < 10000; ++polls) {
    auto key = keyboard_.PollKey();
    if (!key) break;
    got += *key;
  }
  EXPECT_EQ(got, burst);
}

TEST_F(ConsoleKeyboardTest, ClosedInputGivesNoKeys) {
  Type("q");
  ::close(pipe_.writeFd);
  pipe_.writeFd = -1;
  EXPECT_EQ(keyboard_.PollKey(), "q");
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
  EXPECT_EQ(keyboard_.PollKey(), std::nullopt);
}

TEST(ConsoleKeyboardIsTerminal, TellsTerminalsFromOtherFiles) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(ConsoleKeyboard::IsTerminal(slave));
  EXPECT_FALSE(ConsoleKeyboard::IsTerminal(fds[0]));
  EXPECT_FALSE(ConsoleKeyboard::IsTerminal(-1));
  for (int fd : {master, slave, fds[0], fds[1]}) ::close(fd);
}

}  // namespace
}  // namespace horavel
