// Other nodes of the BBS, for tests of what several nodes do to one bank:
// everything a visit runs on (fake clock, scripted keyboard and line,
// screen, files on the shared directory), built in a forked process, with
// pipes that start the nodes together or stop one at a known point.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/program_end.h"
#include "testkit/machine/fake_clock.h"
#include "testkit/machine/fakes.h"
#include "testkit/machine/scripted_line.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"

namespace horavel {

struct Node {
  explicit Node(const std::filesystem::path& dir) : files(dir.string()) {
    platform.directoryName = dir.string();
    clock.SetLimitMs(3600 * 1000);
  }
  FakeClock clock;
  ScriptedKeyboard keyboard{clock};
  ScriptedLine line{clock};
  ScreenModel screen;
  PosixFiles files;
  // Passes everything through unless a test tells it to fail or crash.
  FaultyFiles faulty{files};
  FakeShell shell;
  // The fake clock jumps to the next scripted key or action.
  ScriptedInputWait wait{clock, keyboard, line};
  Platform platform{screen, nullptr, keyboard, clock, faulty, shell, line, false, ".", 60000, &wait};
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

// A pipe that one side waits on until the other writes a byte.
struct Signal {
  int fds[2] = {-1, -1};
  Signal() { EXPECT_EQ(pipe(fds), 0); }
  ~Signal() {
    close(fds[0]);
    close(fds[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Give() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  bool Wait() const {
    char byte;
    return read(fds[0], &byte, 1) == 1;
  }
};

// Where a node stops: it tells `ready` and waits for `go`.
struct Gate {
  const Signal& ready;
  const Signal& go;
};

// Starts a node in a child process; its local caller types `before`, and
// with a gate, stops there and then types `after`.
inline pid_t StartNode(const VisitHarness& bank, const std::string& tail, const std::string& before,
                       const Gate* gate = nullptr, const std::string& after = "") {
  pid_t pid = fork();
  if (pid != 0) return pid;
  Node node(bank.dir);
  ScriptedKeyboard& keyboard = node.keyboard;
  keyboard.TypeText(before);
  if (gate) {
    // Without the test process, the gate gives way and the node ends.
    close(gate->ready.fds[0]);
    close(gate->go.fds[1]);
    keyboard.Do(
        [gate] {
          gate->ready.Give();
          if (!gate->go.Wait()) _exit(90);
        },
        1000);
    keyboard.TypeText(after, 1000);
  }
  _exit(RunProgram(node.platform, tail));
}

inline void Finish(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitNormal) << status;
}

}  // namespace horavel
