// Another node of the BBS, for tests of what several nodes do to one bank:
// everything a visit runs on (fake clock, scripted keyboard and line,
// screen, files on the shared directory), to be built in a forked process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fakes.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "serial/scripted_line.h"

namespace horavel {

template <typename KeyboardType = ScriptedKeyboard>
struct Node {
  explicit Node(const std::filesystem::path& dir) : files(dir.string()) {
    platform.directoryName = dir.string();
    clock.SetLimitMs(3600 * 1000);
    // The fake clock jumps to the next scripted key; other keyboards wait
    // in small steps.
    if constexpr (std::is_same_v<KeyboardType, ScriptedKeyboard>) {
      wait.emplace(clock, keyboard, line);
      platform.wait = &*wait;
    }
  }
  FakeClock clock;
  KeyboardType keyboard{clock};
  ScriptedLine line{clock};
  ScreenModel screen;
  PosixFiles files;
  FakeShell shell;
  std::optional<ScriptedInputWait> wait;
  Platform platform{screen, nullptr, keyboard, clock, files, shell, line, false, ".", 60000, nullptr};
};

// Children that start together: each waits for the go that StartAll gives.
class StartingLine {
 public:
  StartingLine() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~StartingLine() { StartAll(); }
  // In the child: waits for the go. False when the test went away.
  bool WaitForGo() {
    close(fds_[1]);
    char go;
    return read(fds_[0], &go, 1) >= 0;
  }
  void StartAll() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[0] = fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Waits for each child; true when every one exited with `status`.
inline bool AllExitedWith(const std::vector<pid_t>& children, int status) {
  bool all = true;
  for (pid_t pid : children) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    all = all && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == status;
  }
  return all;
}

}  // namespace horavel
