// Nodes of one BBS for tests: each node a process of its own on the same
// bank directory, stopped at a known point by a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "terminal/program_end.h"
#include "testkit/acting_keyboard.h"
#include "testkit/node.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"

namespace horavel {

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
  Node<ActingKeyboard> node(bank.dir);
  ActingKeyboard& keyboard = node.keyboard;
  keyboard.Type(before);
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
    keyboard.Type(after, 1000);
  }
  _exit(RunProgram(node.platform, tail));
}

inline void Finish(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitNormal) << status;
}

}  // namespace horavel
