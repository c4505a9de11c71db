/*
 * Checks the console renderer by replaying its output into a small terminal model and comparing
 * that with the screen model, cell by cell. The fixture draws into a pipe, empties it after each
 * Present and applies the bytes to the one Terminal, which keeps its cells between frames, so a
 * change the renderer leaves out shows up as a mismatch. The fixture's clock is moved by hand for
 * the throttling. The last two tests use pipes whose reader is gone or slow.
 */
#include "platform/console_renderer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "platform/cp437.h"

namespace horavel {
namespace {

using namespace std::chrono_literals;

// PC colour to ANSI, written out independently of the renderer.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kAnsiBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// A strict model of the terminal: it understands exactly the sequences the
// renderer may send and fails the test on any other byte, any control
// character, any C1 character and any malformed UTF-8.
class Terminal {
 public:
  // -1 means no colour set since the reset, so a cell drawn before a colour sequence can never
  // match.
  struct Cell {
    char32_t codePoint = U'?';
    int foreground = -1;
    int background = -1;
  };

  // The row set and the colour count start afresh with each frame; cells, cursor and colours carry
  // over, as on a real terminal.
  void Apply(std::string_view out) {
    rowsWritten.clear();
    colourChanges = 0;
    std::size_t i = 0;
    while (i < out.size()) {
      auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B) {
        i = Sequence(out, i);
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int{b} << " at " << i;
        ++i;
      } else {
        i = Character(out, i);
      }
    }
  }

  Cell cells[kScreenRows][kScreenColumns];
  int row = 1, column = 1;
  bool cursorVisible = true;
  std::set<int> rowsWritten;
  int colourChanges = 0;

 private:
  std::size_t Sequence(std::string_view out, std::size_t i) {
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      ADD_FAILURE() << "ESC not starting a CSI sequence at " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    std::string params;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?')) params += out[j++];
    if (j >= out.size()) {
      ADD_FAILURE() << "unfinished sequence at " << i;
      return j;
    }
    char final = out[j];
    if (final == 'H') {
      int r = 0, c = 0;
      if (std::sscanf(params.c_str(), "%d;%d", &r, &c) != 2 || r < 1 || r > kScreenRows || c < 1 ||
          c > kScreenColumns) {
        ADD_FAILURE() << "bad cursor position '" << params << "'";
      }
      row = r;
      column = c;
    } else if (final == 'm') {
      Sgr(params);
    } else if ((final == 'h' || final == 'l') && params == "?25") {
      cursorVisible = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected sequence '" << params << final << "'";
    }
    return j + 1;
  }

  // A lone 0 resets the colours and is not counted; 93;44 sets foreground 93 and background 44 and
  // counts once.
  void Sgr(const std::string& params) {
    if (params == "0") {
      foreground_ = background_ = -1;
      return;
    }
    ++colourChanges;
    std::size_t start = 0;
    // The last number has no semicolon after it: its end is taken as the size, and start then
    // moves past the size, which stops the loop.
    while (start <= params.size()) {
      std::size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      int n = std::atoi(params.substr(start, end - start).c_str());
      if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        foreground_ = n;
      } else if (n >= 40 && n <= 47) {
        background_ = n;
      } else {
        ADD_FAILURE() << "unexpected SGR '" << params << "'";
      }
      start = end + 1;
    }
  }

  std::size_t Character(std::string_view out, std::size_t i) {
    auto b = static_cast<unsigned char>(out[i]);
    // The lead byte gives the length; 0 marks bytes that cannot lead, such as a stray continuation
    // byte, or C0 and C1, which would only start overlong forms.
    int length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (length == 0 || i + length > out.size()) {
      ADD_FAILURE() << "malformed UTF-8 at " << i;
      return i + 1;
    }
    // Keeps the lead byte's payload bits, then each further byte adds six: in hex, E2 96 88 goes
    // 2, 96, 2588, the full block.
    char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
      auto c = static_cast<unsigned char>(out[i + k]);
      if ((c & 0xC0) != 0x80) {
        ADD_FAILURE() << "malformed UTF-8 at " << i;
        return i + 1;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Well-formed UTF-8 can still carry these, and a terminal may obey them as controls.
    if (cp >= 0x80 && cp <= 0x9F) ADD_FAILURE() << "C1 control U+" << std::hex << std::uint32_t{cp};
    if (column > kScreenColumns) {
      ADD_FAILURE() << "drawing past the last column on row " << row;
    } else {
      cells[row - 1][column - 1] = Cell{cp, foreground_, background_};
      rowsWritten.insert(row);
    }
    // No wrap here: after column 80 the renderer must place the cursor again before it draws more.
    ++column;
    return i + length;
  }

  int foreground_ = -1, background_ = -1;
};

void ExpectMirrors(const Terminal& terminal, const ScreenModel& screen) {
  int mismatches = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      const auto& cell = screen.At(r, c);
      const auto& shown = terminal.cells[r - 1][c - 1];
      bool same = shown.codePoint == cp437::ToUnicode(cell.glyph) &&
                  shown.foreground == kAnsiForeground[cell.attribute & 15] &&
                  shown.background == kAnsiBackground[(cell.attribute >> 4) & 7];
      // The count grows only for a cell that differs, and just the first five are reported, so a
      // badly wrong screen stays readable.
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "row " << r << " column " << c << ": glyph " << int{cell.glyph} << " attribute "
                      << int{cell.attribute} << " shown as U+" << std::hex << std::uint32_t{shown.codePoint} << std::dec << " "
                      << shown.foreground << "/" << shown.background;
      }
    }
  }
  EXPECT_EQ(terminal.row, screen.CursorRow());
  // After a full row the model's cursor may stand at 81, which the renderer sends as 80.
  EXPECT_EQ(terminal.column, std::min(screen.CursorColumn(), kScreenColumns));
  EXPECT_EQ(terminal.cursorVisible, screen.CursorVisible());
}

class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readFd = fds[0];
    writeFd = fds[1];
    // Room for several full frames, so the test can read after drawing.
    EXPECT_GE(::fcntl(writeFd, F_SETPIPE_SZ, 1 << 20), 1 << 18);
    ::fcntl(readFd, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  // The read end does not block, so the loop stops once the pipe is empty; an empty result means
  // the renderer sent nothing.
  std::string Take() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(readFd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  void CloseRead() {
    if (readFd >= 0) ::close(readFd);
    readFd = -1;
  }
  void CloseWrite() {
    if (writeFd >= 0) ::close(writeFd);
    writeFd = -1;
  }
  int readFd = -1, writeFd = -1;
};

struct FakeTime {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  ConsoleRenderer::TimeSource Source() {
    // Holds a pointer to this object, so a change to now is seen by the renderer, and the object
    // must outlive it.
    return [this] { return now; };
  }
};

class ConsoleRendererTest : public ::testing::Test {
 protected:
  // Presents and applies what was written to the terminal model.
  std::string Present(bool force) {
    renderer.Present(screen, force);
    std::string out = pipe.Take();
    terminal.Apply(out);
    return out;
  }

  Pipe pipe;
  FakeTime time;
  ConsoleRenderer renderer{pipe.writeFd, time.Source()};
  ScreenModel screen;
  Terminal terminal;
};

TEST_F(ConsoleRendererTest, EveryByteShowsAsItsGlyphInItsColours) {
  // Each byte in its own colour, so all 128 attributes appear too.
  for (int b = 0; b < 256; ++b) {
    // The low four bits are the foreground, the next three the background: byte 0x9E gets 14 on 1.
    // Bytes from 128 up repeat the first 128 colours.
    screen.SetColour(b & 15, (b >> 4) & 7);
    screen.Write(std::string(1, static_cast<char>(b)));
  }
  std::set<int> glyphs, attributes;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      glyphs.insert(screen.At(r, c).glyph);
      attributes.insert(screen.At(r, c).attribute);
    }
  }
  // CR, LF, TAB and BEL act on the model instead of being stored.
  ASSERT_EQ(glyphs.size(), 252u);
  // A colour lost with a byte that is not stored comes round again 128 later: 10 stores nothing,
  // 138 is stored in the same colour.
  ASSERT_EQ(attributes.size(), 128u);

  std::string out = Present(true);
  ExpectMirrors(terminal, screen);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
}

TEST_F(ConsoleRendererTest, ColourIsSentOnlyWhenItChanges) {
  Present(true);
  EXPECT_EQ(terminal.colourChanges, 1) << "a blank screen in one colour";

  screen.Locate(2, 1);
  screen.SetColour(14, 1);
  screen.Write("abcd");
  screen.SetColour(7, 0);
  screen.Write("e");
  Present(true);
  EXPECT_EQ(terminal.rowsWritten, std::set<int>{2});
  EXPECT_EQ(terminal.colourChanges, 2);
  ExpectMirrors(terminal, screen);
}

TEST_F(ConsoleRendererTest, RedrawsOnlyDirtyRows) {
  Present(true);
  EXPECT_EQ(terminal.rowsWritten.size(), 25u) << "the first drawing paints everything";

  screen.Locate(5, 10);
  screen.Write("five");
  screen.Locate(12, 1);
  screen.Write("twelve");
  Present(true);
  EXPECT_EQ(terminal.rowsWritten, (std::set<int>{5, 12}));
  ExpectMirrors(terminal, screen);
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_FALSE(screen.RowDirty(r));

  // Even a forced present sends nothing, not even the cursor, while the model's revision is the
  // one last drawn.
  EXPECT_EQ(Present(true), "") << "nothing changed";

  // A row with one changed cell sends that cell alone.
  screen.Locate(12, 3);
  screen.Write("W");
  std::string one = Present(true);
  EXPECT_NE(one.find("\x1b[12;3HW"), std::string::npos) << one;
  EXPECT_EQ(one.find("twelve"), std::string::npos);
  screen.Locate(12, 3);
  screen.Write("e");
  Present(true);

  screen.Locate(20, 33);
  Present(true);
  EXPECT_TRUE(terminal.rowsWritten.empty());
  ExpectMirrors(terminal, screen);

  screen.SetCursorVisible(false);
  Present(true);
  ExpectMirrors(terminal, screen);

  screen.Locate(24, 1);
  for (int i = 0; i < 30; ++i) screen.WriteLine("line " + std::to_string(i));
  Present(true);
  // Every row that scrolled and changed; the last one stays blank as it was.
  EXPECT_EQ(terminal.rowsWritten.size(), 23u);
  EXPECT_EQ(terminal.rowsWritten.count(24), 0u);
  EXPECT_EQ(terminal.rowsWritten.count(25), 0u) << "the status row does not scroll";
  ExpectMirrors(terminal, screen);

  renderer.Invalidate();
  // The model has not changed, but an invalidated renderer skips the revision check.
  Present(true);
  EXPECT_EQ(terminal.rowsWritten.size(), 25u);
}

TEST_F(ConsoleRendererTest, ThrottlesUnforcedPresents) {
  struct Step {
    std::chrono::milliseconds advance;
    bool change;
    bool force;
    bool drawn;
  };
  // The steps share one renderer and clock, so their order matters. The forced drawing also
  // restarts the interval: 29 ms after it is too soon, one more makes 30 and is due.
  const Step steps[] = {
      {0ms, false, false, true},    // the first drawing is never held back
      {10ms, true, false, false},   // too soon
      {0ms, false, true, true},     // forced: shows the held-back change
      {29ms, true, false, false},   // still too soon
      {1ms, false, false, true},    // due: shows it
      {40ms, false, false, false},  // due, but nothing to show
      {0ms, true, false, true},     // the idle interval counts: drawn at once
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    time.now += step.advance;
    if (step.change) screen.Write("x");
    std::string out = Present(step.force);
    EXPECT_EQ(!out.empty(), step.drawn);
    if (step.drawn) ExpectMirrors(terminal, screen);
    if (!step.drawn && step.change) {
      // A held-back change must stay marked dirty, or the next drawing would pass over its row.
      EXPECT_TRUE(screen.RowDirty(screen.CursorRow()));
    }
  }
}

// Whatever the mix of changes and presents, the terminal ends up showing the
// model: nothing is lost to dirty tracking or throttling.
TEST_F(ConsoleRendererTest, MirrorsAnySequenceOfChanges) {
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937 random(12345);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 400; ++round) {
    switch (pick(0, 9)) {
      case 0: screen.Locate(pick(1, 25), pick(1, 80)); break;
      case 1: screen.SetCursorVisible(pick(0, 1) == 1); break;
      case 2: if (pick(0, 20) == 0) screen.Clear(); break;
      case 3: screen.NewLine(); break;
      case 4: screen.CursorLeft(); break;
      // Picks 5 to 9, half the rounds on average, write text drawn from all byte values, control
      // bytes included.
      default: {
        screen.SetColour(pick(0, 15), pick(0, 7));
        std::string text;
        for (int k = pick(1, 120); k > 0; --k) text.push_back(static_cast<char>(pick(0, 255)));
        screen.Write(text);
      }
    }
    // Steps of 0 to 40 ms fall on both sides of the 30 ms interval.
    time.now += std::chrono::milliseconds(pick(0, 40));
    bool force = pick(0, 3) == 0;
    Present(force);
    // An unforced present may have been held back, leaving the terminal behind the model.
    if (force) ExpectMirrors(terminal, screen);
    if (HasFailure()) return;
  }
  Present(true);
  ExpectMirrors(terminal, screen);
}

TEST(ConsoleRendererOutput, ClosedTerminalNeitherCrashesNorStopsTheProgram) {
  // SIGPIPE keeps its default action here: a write that raised it would end
  // the test program.
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  ASSERT_EQ(current.sa_handler, SIG_DFL);

  ScreenModel screen;
  Pipe pipe;
  pipe.CloseRead();
  ConsoleRenderer renderer(pipe.writeFd);
  // The first write fails with EPIPE and marks the renderer broken; the next two presents must
  // return without writing.
  for (int i = 0; i < 3; ++i) {
    screen.Write("still running");
    renderer.Present(screen, true);
  }
  ConsoleRenderer noTerminal(-1);
  noTerminal.Present(screen, true);

  EXPECT_FALSE(WriteFully(pipe.writeFd, "x"));
  EXPECT_EQ(errno, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A signal still pending here would mean the write had left its SIGPIPE behind.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A terminal that takes the frame in small pieces (a full non-blocking pipe
// here) still gets all of it, in order.
TEST(ConsoleRendererOutput, SlowTerminalGetsTheWholeFrame) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string received;
  // Must run while the frame is drawn: with nobody emptying the pipe, the renderer gives up after
  // a second.
  std::thread reader([&] {
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });

  ScreenModel screen;
  for (int b = 0; b < 2000; ++b) {
    // A new colour for each cell makes the frame several times the pipe's 4096 bytes.
    screen.SetColour(b % 16, (b / 16) % 8);
    screen.Write(std::string(1, static_cast<char>(0xB0 + b % 48)));
  }
  ConsoleRenderer renderer(fds[1]);
  renderer.Present(screen, true);
  ::close(fds[1]);
  // The close above gives the reader its end of file; only after the join may received be read
  // here.
  reader.join();
  ::close(fds[0]);

  ASSERT_GT(received.size(), 4096u * 4);
  Terminal terminal;
  terminal.Apply(received);
  ExpectMirrors(terminal, screen);
}

}  // namespace
}  // namespace horavel
