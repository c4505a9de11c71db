// Horavel: the time bank a BBS starts while a caller is online.
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/system_shell.h"
#include "platform/terminal_session.h"
#include "serial/device_line_driver.h"
#include "visit/startup.h"

int main(int argc, char** argv) {
  // The host passes its options as one command tail.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  horavel::Console console = horavel::OpenConsole(STDIN_FILENO, STDOUT_FILENO);
  horavel::ScreenModel screen;
  horavel::SystemClock clock;
  horavel::PosixFiles files;
  horavel::SystemShell shell;
  horavel::DeviceLineDriver line(clock);
  horavel::Platform platform{screen, console.Presenter(), *console.keyboard, clock, files, shell, line};
  platform.echoWhenHeadless = true;
  return horavel::RunProgram(platform, tail);
}
