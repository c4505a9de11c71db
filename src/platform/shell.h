// The operating system's command interpreter, started for the operator.
#pragma once

namespace horavel {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs an interactive shell on the operator's terminal and waits for it.
  virtual void RunInteractive() = 0;
};

}  // namespace horavel
