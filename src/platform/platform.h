// The services of the machine the program runs on, bundled so that a visit
// can run on the real ones or on fakes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/screen_model.h"
#include "platform/screen_presenter.h"
#include "platform/shell.h"

namespace horavel {

class LineDriver;

struct Platform {
  ScreenModel& screen;
  ScreenPresenter* presenter;  // null when the console is headless
  Keyboard& keyboard;
  Clock& clock;
  Files& files;
  Shell& shell;
  LineDriver& line;
  // Without a console, messages that end start-up also go to standard output
  // and standard error, so that a sysop who runs the program by hand sees them.
  bool echoWhenHeadless = false;
  void EchoWhenHeadless(std::FILE* stream, std::string_view text) const {
    if (presenter || !echoWhenHeadless) return;
    if ((stream == stdout && !echoToStandardOutput) || (stream == stderr && !echoToStandardError)) return;
    std::fprintf(stream, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  // The BBS directory the program was started in, for messages; the files
  // themselves are reached through `files`.
  std::string directoryName = ".";
  // How long a node waits for another to let go of the patron file's lock.
  int lockWaitMs = 5000;
  // How the program waits for input; without one it sleeps in short steps.
  InputWait* wait = nullptr;
  // Off for a stream that is the caller's line (/STDIO): what the operator
  // should read must not reach the caller.
  bool echoToStandardOutput = true;
  bool echoToStandardError = true;
  // The terminals of the operator's console (none when headless), and what
  // takes the console away: once the caller's line is open, a console on
  // that same terminal gives way to it and the visit goes on headless.
  std::vector<int> consoleDescriptors = {};
  std::function<void()> dropConsole = {};
};

}  // namespace horavel
