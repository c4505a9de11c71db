// The operating system's command interpreter on the operator's terminal.
#pragma once

#include <functional>
#include <string>

#include "platform/shell.h"

namespace horavel {

class SystemShell final : public Shell {
 public:
  // `before` gives the terminal back as it was before the program (so the
  // shell gets a normal terminal), `after` takes it again and redraws.
  SystemShell(std::function<void()> before = {}, std::function<void()> after = {})
      : before_(std::move(before)), after_(std::move(after)) {}

  // Runs the operator's interactive shell and waits for it to end. While it
  // runs, ^C and ^\ typed in it reach the shell, not this program.
  void RunInteractive() override;

  // $SHELL, else the login shell from the password database, else /bin/sh.
  static std::string ShellPath();

  // The operator's terminal when it is not the program's standard input and
  // output (they carry the caller): the shell gets it as its own 0, 1 and 2.
  void SetTerminal(int fd) { terminal_ = fd; }

 private:
  int terminal_ = -1;
  std::function<void()> before_;
  std::function<void()> after_;
};

}  // namespace horavel
