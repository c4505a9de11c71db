/*
 * Programs run here in tmux panes of a fixed size, and tests type into them and check what the
 * screen shows. Everything goes through RunCommand, which starts one tmux process per request and
 * collects its output; TmuxServer adds the arguments that select a private server, and TmuxPane
 * adds its session as the target. The waiting methods poll: each round captures the screen afresh
 * and tests it until a condition holds or the patience runs out. A TmuxPane refers to its server,
 * which has to outlive it.
 */
#include "testkit/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace horavel {

namespace {

// Shared by all servers of this process, so that each gets a number of its own in its name.
std::atomic<int> serverCount{0};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// For a row of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// whole text is erased.
std::string WithoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Reads the SGR numbers of "ESC [ ... m" into the colours of the cells that
// follow; anything else in the sequence is passed over.
void ApplySgr(const std::string& params, PaneCell& pen) {
  // An empty part counts as 0 and an empty sequence as a single 0, because "ESC [ m" is a reset.
  std::vector<int> numbers;
  std::istringstream in(params);
  std::string part;
  while (std::getline(in, part, ';')) numbers.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
  if (numbers.empty()) numbers.push_back(0);
  // Numbers apply from left to right: "0;1;33;44" resets, passes over the 1, then sets foreground
  // 33 and background 44. In "38;5;196;44" the 5 and the 196 are skipped and only background 44 is
  // set.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) {
      pen.foreground = pen.background = -1;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      pen.foreground = n;
    } else if (n == 39) {
      pen.foreground = -1;
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
      pen.background = n;
    } else if (n == 49) {
      pen.background = -1;
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      // 256-colour and true-colour forms: their arguments are no SGR codes.
      i += numbers[i + 1] == 5 ? 2 : 4;
    }
  }
}

}  // namespace

// Runs argv[0], looked up on the PATH, with no input and with both output streams in one text, so
// error messages land in `output` too. argv must have at least one entry. The call blocks until
// the output is closed and the command has ended.
CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int out[2];
  // The child's two pipe ends close on exec; the copies made by dup2 at 1 and 2 do not carry the
  // flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which live until the call is over.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read below would never see end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }
  // The output is drained before the wait: a command that fills the pipe would otherwise block on
  // its write while this process waits for it to end.
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by a signal gives 200 plus its number, so signal 9 gives 209.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
  return result;
}

bool TmuxAvailable() { return RunCommand({"tmux", "-V"}).status == 0; }

// The process id keeps test programs running side by side apart, the counter the servers within
// one. Nothing is started yet; the first pane's call does that.
TmuxServer::TmuxServer()
    : name_("horavel-" + std::to_string(getpid()) + "-" + std::to_string(serverCount++)) {}

// tmux leaves its socket behind when it is killed, one file per test run.
TmuxServer::~TmuxServer() {
  // The path has to be asked for before the kill, while there is still a server to answer.
  std::string socket = Tmux({"display-message", "-p", "#{socket_path}"}).output;
  Tmux({"kill-server"});
  if (!socket.empty() && socket.back() == '\n') socket.pop_back();
  std::error_code ignored;
  // The output may be an error text instead of a path, so a file is removed only if its name is
  // this server's.
  if (std::filesystem::path(socket).filename() == name_) std::filesystem::remove(socket, ignored);
}

// The -L name selects a socket apart from the user's own tmux, and /dev/null as configuration
// keeps the user's settings out.
CommandResult TmuxServer::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"tmux", "-L", name_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

TmuxPane::TmuxPane(const TmuxServer& server, std::string session, const std::vector<std::string>& command,
                   const std::string& directory,
                   const std::vector<std::pair<std::string, std::string>>& environment)
    : server_(server), session_(std::move(session)) {
  // The options come first, in the same call, so that they hold from the
  // pane's first moment: no status bar (all 25 rows are the pane's), one
  // terminal type, and a pane that stays when its command ends. No client
  // ever attaches, so the window keeps the size it is made with (tmux 3.3a
  // stops its server at "window-size manual" before any session exists).
  std::vector<std::string> args{"start-server", ";", "set-option", "-g", "status", "off", ";",
                                "set-option", "-g", "default-terminal", "screen", ";",
                                "set-option", "-g", "remain-on-exit", "on", ";",
                                "new-session", "-d", "-s", session_, "-x", std::to_string(kColumns),
                                "-y", std::to_string(kRows), "-c", directory};
  // Through env(1) rather than tmux's -e: tmux sets SHELL in a new pane to
  // its own default-shell, over whatever -e gave.
  if (!environment.empty()) {
    // env takes the assignments first and then the command: A=1 with the command "prog" runs "env
    // A=1 prog".
    args.push_back("env");
    for (const auto& [name, value] : environment) args.push_back(name + "=" + value);
  }
  args.insert(args.end(), command.begin(), command.end());
  CommandResult started = server_.Tmux(args);
  EXPECT_EQ(started.status, 0) << "tmux did not start " << command.front() << ": " << started.output;
  // The row and column arithmetic of the other methods rests on this size, so it is checked once
  // at the start.
  std::string size = server_.Tmux({"display-message", "-p", "-t", Target(), "#{pane_width}x#{pane_height}"}).output;
  EXPECT_EQ(size, std::to_string(kColumns) + "x" + std::to_string(kRows) + "\n");
}

// tmux reads these as key names, so "Enter" presses the key; Type passes -l, and there the same
// word is typed as five letters.
void TmuxPane::Keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args{"send-keys", "-t", Target()};
  args.insert(args.end(), names.begin(), names.end());
  CommandResult sent = server_.Tmux(args);
  EXPECT_EQ(sent.status, 0) << sent.output;
}

void TmuxPane::Type(const std::string& text) const {
  CommandResult sent = server_.Tmux({"send-keys", "-t", Target(), "-l", text});
  EXPECT_EQ(sent.status, 0) << sent.output;
}

std::vector<std::string> TmuxPane::Rows() const {
  std::vector<std::string> rows = SplitLines(server_.Tmux({"capture-pane", "-p", "-t", Target()}).output);
  // Padding to kRows keeps every row number from 1 to kRows valid for the callers, even if tmux
  // gave fewer lines.
  rows.resize(kRows);
  for (auto& row : rows) row = WithoutTrailingBlanks(row);
  return rows;
}

// Rows count from 1; a number outside the screen makes at() throw. Each call captures the whole
// screen again.
std::string TmuxPane::Row(int row) const { return Rows().at(static_cast<std::size_t>(row - 1)); }

std::vector<PaneCell> TmuxPane::ColouredRow(int row) const {
  std::string line = std::to_string(row - 1);
  std::string out =
      server_.Tmux({"capture-pane", "-p", "-e", "-N", "-t", Target(), "-S", line, "-E", line}).output;
  std::vector<PaneCell> cells;
  PaneCell pen;
  for (std::size_t i = 0; i < out.size() && out[i] != '\n';) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      // A sequence ends at its first byte from @ to ~, which digits and semicolons are not. Only
      // those ending in m set colours; others are skipped whole.
      std::size_t end = out.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      if (end == std::string::npos) break;
      if (out[end] == 'm') ApplySgr(out.substr(i + 2, end - i - 2), pen);
      i = end + 1;
      continue;
    }
    auto b = static_cast<unsigned char>(out[i]);
    // The first byte of a UTF-8 character tells its length: a box-drawing line starts with E2 and
    // takes 3 bytes, which together make one cell.
    std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    PaneCell cell = pen;
    cell.glyph = out.substr(i, length);
    cells.push_back(cell);
    i += length;
  }
  // tmux leaves off the blanks at the end that were never written.
  cells.resize(kColumns);
  return cells;
}

std::string TmuxPane::ScreenText() const { return NumberedRows(Rows()); }

std::string NumberedRows(const std::vector<std::string>& rows) {
  std::ostringstream text;
  // Rows 1 to 9 get a blank in front so that the bars line up with those of the two-digit rows.
  for (std::size_t i = 0; i < rows.size(); ++i) text << (i < 9 ? " " : "") << i + 1 << '|' << rows[i] << '\n';
  return text.str();
}

// Matches may overlap, so "aa" counts twice in "aaa". Text that runs over from one row to the next
// is not found.
int CountOnScreen(const std::vector<std::string>& rows, const std::string& needle) {
  int count = 0;
  for (const auto& row : rows) {
    for (auto at = row.find(needle); at != std::string::npos; at = row.find(needle, at + 1)) ++count;
  }
  return count;
}

template <typename Done>
::testing::AssertionResult TmuxPane::WaitUntil(Done done, const std::string& what, std::chrono::milliseconds patience,
                                               std::chrono::milliseconds interval) const {
  auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<std::string> rows;
  for (;;) {
    rows = Rows();
    // The screen is tested before the deadline, so there is at least one look even with no
    // patience, and one more after the last sleep.
    if (done(rows)) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(interval);
  }
  // `rows` still holds the last capture, the very screen that failed the test.
  return ::testing::AssertionFailure() << "pane " << session_ << ": " << what << " within "
                                       << patience.count() << " ms; the screen:\n"
                                       << NumberedRows(rows);
}

::testing::AssertionResult TmuxPane::WaitFor(const std::string& text, std::chrono::milliseconds patience) const {
  // Text already on the screen when the call begins counts as well.
  return WaitUntil([&](const auto& rows) { return CountOnScreen(rows, text) > 0; }, "\"" + text + "\" did not show",
                   patience);
}

::testing::AssertionResult TmuxPane::WaitUntilGone(const std::string& text,
                                                   std::chrono::milliseconds patience) const {
  // This holds at once if the text has not appeared yet, so a test that means "came and went"
  // waits for it to show first.
  return WaitUntil([&](const auto& rows) { return CountOnScreen(rows, text) == 0; },
                   "\"" + text + "\" stayed on the screen", patience);
}

::testing::AssertionResult TmuxPane::WaitForOnRow(int row, const std::string& text, std::chrono::milliseconds patience,
                                                  std::chrono::milliseconds interval) const {
  return WaitUntil(
      [&](const auto& rows) { return rows.at(static_cast<std::size_t>(row - 1)).find(text) != std::string::npos; },
      "\"" + text + "\" did not show on row " + std::to_string(row), patience, interval);
}

::testing::AssertionResult TmuxPane::WaitForRowChange(int row, std::chrono::milliseconds patience) const {
  // The comparison is with the row as it is when the call begins; a change shown before that is
  // part of the old state.
  const std::string before = Row(row);
  return WaitUntil([&](const auto& rows) { return rows.at(static_cast<std::size_t>(row - 1)) != before; },
                   "row " + std::to_string(row) + " stayed \"" + before + "\"", patience);
}

::testing::AssertionResult TmuxPane::WaitForBelow(const std::string& above, const std::string& below,
                                                  std::chrono::milliseconds patience) const {
  // Index of the lowest row with the text, or -1 if no row has it.
  auto lastRowWith = [](const std::vector<std::string>& rows, const std::string& text) {
    int found = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(text) != std::string::npos) found = static_cast<int>(i);
    return found;
  };
  return WaitUntil(
      [&](const auto& rows) {
        // The lowest rows are compared: with `above` at indexes 3 and 10, `below` at 5 does not
        // count but at 12 does. The same row is not below.
        int top = lastRowWith(rows, above);
        return top >= 0 && lastRowWith(rows, below) > top;
      },
      "\"" + below + "\" did not show below \"" + above + "\"", patience);
}

// Gives the exit status, or 200 plus the signal number as RunCommand does; nullopt means the
// command's end was not seen in time.
std::optional<int> TmuxPane::WaitForExit(std::chrono::milliseconds patience) const {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // A pane is dead from the moment its terminal closes; the status follows
    // once tmux has reaped the command.
    std::string state = server_
                            .Tmux({"display-message", "-p", "-t", Target(),
                                   "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pid}"})
                            .output;
    std::vector<std::string> fields;
    std::istringstream in(state.substr(0, state.find('\n')));
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    // "1:0::4321" is a pane that ended with status 0, and "1::9:4321" one ended by signal 9,
    // giving 209. An answer that is cut short is filled up with empty fields, so the indexes below
    // stay valid.
    fields.resize(4);
    // An empty field becomes -1, which keeps a status that tmux does not know yet from passing for
    // exit status 0.
    auto number = [](const std::string& text) { return text.empty() ? -1 : std::atoi(text.c_str()); };
    if (fields[0] == "1" && number(fields[1]) >= 0) return number(fields[1]);
    if (fields[0] == "1" && number(fields[2]) > 0) return 200 + number(fields[2]);
    // tmux built with libutempter runs utempter's own SIGCHLD handler while
    // it takes the closed terminal off the utmp records; a command that ends
    // just then is never reaped. Another SIGCHLD makes tmux look again.
    if (fields[0] == "1" && number(fields[3]) > 0) kill(number(fields[3]), SIGCHLD);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kCaptureInterval);
  }
}

}  // namespace horavel
