// Real terminals for end-to-end tests: a private tmux server per test, with
// detached sessions of exactly 80x25, each running one command in its pane.
// Keys go in with send-keys; the screen comes back with capture-pane.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace horavel {

// What a finished command printed on standard output and error, and its exit
// status (200 + the signal for one that was killed, -1 when it never ran).
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

bool TmuxAvailable();

constexpr std::chrono::seconds kScreenPatience{20};
// Between two captures of a screen that is not there yet; short enough to
// see a change at once, long enough not to keep a core busy with tmux. A
// wait of a minute or more captures less often.
constexpr std::chrono::milliseconds kCaptureInterval{15};

// One tmux server under a name of its own (tmux -L), started without any
// configuration file so that nobody's settings change what the tests see.
// The destructor kills it with everything still running in it.
class TmuxServer {
 public:
  TmuxServer();
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Runs one tmux command (with its arguments) on this server.
  CommandResult Tmux(const std::vector<std::string>& args) const;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// One cell of a captured row: its character and its colours as SGR numbers
// (30-37 and 90-97 foreground, 40-47 and 100-107 background, -1 the default).
struct PaneCell {
  std::string glyph = " ";
  int foreground = -1;
  int background = -1;
};

// A detached session of 80x25 whose one pane runs `command` in `directory`
// with `environment` added to the server's. The pane stays on the screen after the command
// ends, so its last screen and its exit status can still be read.
class TmuxPane {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TmuxPane(const TmuxServer& server, std::string session, const std::vector<std::string>& command,
           const std::string& directory, const std::vector<std::pair<std::string, std::string>>& environment = {});

  const std::string& Session() const { return session_; }

  // Key names as tmux knows them: "F1", "F10", "Enter", "Escape", "BSpace", "C-c".
  void Keys(const std::vector<std::string>& names) const;
  // Text sent as it is, every character a key.
  void Type(const std::string& text) const;

  // The 25 rows as they show now, each without trailing blanks.
  std::vector<std::string> Rows() const;
  std::string Row(int row) const;  // counted from 1
  // One row with its colours, always 80 cells.
  std::vector<PaneCell> ColouredRow(int row) const;
  // The rows as one text, for failure messages.
  std::string ScreenText() const;

  // Waits until `text` shows somewhere on the screen (or, for WaitUntilGone,
  // nowhere), capturing it again and again; on the deadline the result fails
  // with the screen as it was.
  ::testing::AssertionResult WaitFor(const std::string& text,
                                     std::chrono::milliseconds patience = kScreenPatience) const;
  ::testing::AssertionResult WaitUntilGone(const std::string& text,
                                           std::chrono::milliseconds patience = kScreenPatience) const;
  // Waits until `text` shows on one given row, capturing the screen every
  // `interval`.
  ::testing::AssertionResult WaitForOnRow(int row, const std::string& text,
                                          std::chrono::milliseconds patience = kScreenPatience,
                                          std::chrono::milliseconds interval = kCaptureInterval) const;
  // Waits until the row shows something else than it does now.
  ::testing::AssertionResult WaitForRowChange(int row, std::chrono::milliseconds patience = kScreenPatience) const;
  // Waits until `below` shows on a row under the last row that holds
  // `above`: the next screen of a program that never clears its screens.
  ::testing::AssertionResult WaitForBelow(const std::string& above, const std::string& below,
                                          std::chrono::milliseconds patience = kScreenPatience) const;

  // The command's exit status once it has ended, nothing when it still runs
  // at the deadline.
  std::optional<int> WaitForExit(std::chrono::milliseconds patience = kScreenPatience) const;

 private:
  template <typename Done>
  ::testing::AssertionResult WaitUntil(Done done, const std::string& what, std::chrono::milliseconds patience,
                                       std::chrono::milliseconds interval = kCaptureInterval) const;
  std::string Target() const { return session_ + ":0.0"; }

  const TmuxServer& server_;
  std::string session_;
};

// How often `needle` stands on the screen's rows.
int CountOnScreen(const std::vector<std::string>& rows, const std::string& needle);
// The rows, numbered from 1, one a line: a screen as a failure shows it.
std::string NumberedRows(const std::vector<std::string>& rows);

}  // namespace horavel
