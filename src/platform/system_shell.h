// The operating system's command interpreter on the operator's terminal.
#pragma once

#include "platform/shell.h"

namespace horavel {

class SystemShell final : public Shell {
 public:
  // Starts /bin/sh on the program's own terminal and waits for it to end.
  void RunInteractive() override;
};

}  // namespace horavel
