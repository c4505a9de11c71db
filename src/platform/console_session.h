// Puts the operator's terminal into the state the program needs and always
// puts it back: on destruction, at exit, and when a crash signal arrives.
#pragma once

#include <csignal>
#include <memory>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen_presenter.h"
#include "platform/console_renderer.h"

namespace horavel {

// Only one session can be active at a time; the signal handlers restore
// that one.
class ConsoleSession {
 public:
  // If outFd is a terminal: alternate screen, cleared, no autowrap. If inFd is
  // a terminal: raw input without echo, ^C and friends arrive as keys, reads
  // return at once. SIGPIPE is ignored while the session lasts.
  // Throws std::logic_error if another session is active.
  ConsoleSession(int inFd, int outFd);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Puts everything back now; later calls and the destructor do nothing.
  void Restore();

  // For a shell of the operator's: the terminal as it was before the
  // program, cleared, until Resume takes it again (also cleared; the screen
  // is then drawn anew).
  void Pause();
  void Resume();

  // The output terminal is no console after all (it carries the caller):
  // it gets its colours, wrapping and cursor back now, and nothing more from
  // the session. The input's settings still go back at the end.
  void GiveUpOutput();

  bool InputIsTerminal() const { return inputIsTerminal_; }
  bool OutputIsTerminal() const { return outputIsTerminal_; }

  // Signals of a crash, after which the terminal is put back before the
  // program dies of them; SIGABRT covers uncaught exceptions and failed
  // assertions. The signals that stop a visit on purpose (TERM, HUP, INT...)
  // end it the ordinary way, which puts the terminal back as well.
  static constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

 private:
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  bool restored_ = false;
  bool paused_ = false;
};

// The operator's console. Members are destroyed in reverse order, so the
// session, declared first, puts the terminal back last.
struct Console {
  std::unique_ptr<ConsoleSession> session;
  std::unique_ptr<ConsoleRenderer> renderer;  // null when the output is no terminal
  std::unique_ptr<Keyboard> keyboard;          // a NoKeyboard when the input is no terminal

  ScreenPresenter* Presenter() const { return renderer.get(); }
  // The terminals the console reads and draws on; none when headless.
  std::vector<int> Descriptors() const;

  int inFd = -1;
  int outFd = -1;
};

Console OpenConsole(int inFd, int outFd);

}  // namespace horavel
