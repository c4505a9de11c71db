#include "platform/console_session.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "platform/console_keyboard.h"
#include "platform/signal_endings.h"

namespace horavel {

namespace {

// A blank screen, and no autowrap so that a terminal narrower than 80 columns
// clips rows instead of scrolling the whole picture. The main screen is used,
// not the alternate one: what the visit showed last (the help screen, a
// start-up message) stays readable after the program ends, and the prompt
// comes back below the status row.
constexpr std::string_view kEnter = "\x1b[0m\x1b[2J\x1b[H\x1b[?7l";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";

// Everything the signal handler needs is fixed before the terminal is touched,
// so it only calls write and tcsetattr.
struct SavedState {
  int inFd = -1;
  int outFd = -1;
  bool restoreInput = false;
  bool restoreOutput = false;
  termios input{};
};

SavedState g_saved;
std::atomic<bool> g_active{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads g_active");
struct sigaction g_previousFatal[std::size(ConsoleSession::kFatalSignals)];
struct sigaction g_previousPipe;
bool g_atExitRegistered = false;

// Async-signal-safe.
void PutBack() {
  if (g_saved.restoreOutput) {
    const char* p = kLeave.data();
    std::size_t left = kLeave.size();
    for (int tries = 0; left > 0 && tries < 100; ++tries) {
      ssize_t n = ::write(g_saved.outFd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
  }
  if (g_saved.restoreInput) {
    while (::tcsetattr(g_saved.inFd, TCSANOW, &g_saved.input) < 0 && errno == EINTR) {
    }
  }
}

extern "C" void OnFatalSignal(int signal) {
  int savedErrno = errno;
  if (g_active.load()) PutBack();
  FatalSignalCleanUp(signal);
  // Die of the signal as if it had never been caught; it is blocked in here,
  // so it takes effect as the handler returns.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

extern "C" void OnExit() {
  if (g_active.load()) {
    PutBack();
    g_active.store(false);
  }
}

void MakeRaw(int inFd) {
  termios raw = g_saved.input;
  // ICRNL off keeps Enter as CR; IXON off makes ^S and ^Q keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Output processing stays as it was: the renderer never sends a line
  // feed, and a stray diagnostic on stderr stays readable.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  while (::tcsetattr(inFd, TCSANOW, &raw) < 0 && errno == EINTR) {
  }
}

}  // namespace

ConsoleSession::ConsoleSession(int inFd, int outFd) {
  if (g_active.load()) throw std::logic_error("a console session is already active");
  outputIsTerminal_ = ConsoleKeyboard::IsTerminal(outFd);
  inputIsTerminal_ = ConsoleKeyboard::IsTerminal(inFd);

  g_saved = SavedState{};
  g_saved.inFd = inFd;
  g_saved.outFd = outFd;
  g_saved.restoreOutput = outputIsTerminal_;
  if (inputIsTerminal_ && ::tcgetattr(inFd, &g_saved.input) < 0) inputIsTerminal_ = false;
  g_saved.restoreInput = inputIsTerminal_;

  if (!g_atExitRegistered) {
    std::atexit(OnExit);
    g_atExitRegistered = true;
  }
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &fatal, &g_previousFatal[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &g_previousPipe);
  g_active.store(true);

  if (outputIsTerminal_) WriteFully(outFd, kEnter);
  if (inputIsTerminal_) MakeRaw(inFd);
}

ConsoleSession::~ConsoleSession() { Restore(); }

void ConsoleSession::Restore() {
  if (restored_) return;
  restored_ = true;
  // Cleared only after the terminal is back, so a signal arriving meanwhile
  // still finds something to restore (doing it twice is harmless).
  if (g_active.load()) PutBack();
  g_active.store(false);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &g_previousFatal[i], nullptr);
  }
  ::sigaction(SIGPIPE, &g_previousPipe, nullptr);
}

void ConsoleSession::Pause() {
  if (restored_ || paused_) return;
  paused_ = true;
  if (outputIsTerminal_) WriteFully(g_saved.outFd, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[2J\x1b[H");
  if (inputIsTerminal_) {
    while (::tcsetattr(g_saved.inFd, TCSANOW, &g_saved.input) < 0 && errno == EINTR) {
    }
  }
}

void ConsoleSession::Resume() {
  if (restored_ || !paused_) return;
  paused_ = false;
  if (inputIsTerminal_) MakeRaw(g_saved.inFd);
  if (outputIsTerminal_) WriteFully(g_saved.outFd, kEnter);
}

void ConsoleSession::GiveUpOutput() {
  if (restored_ || !outputIsTerminal_) return;
  WriteFully(g_saved.outFd, "\x1b[0m\x1b[?7h\x1b[?25h");
  g_saved.restoreOutput = false;
  outputIsTerminal_ = false;
}

std::vector<int> Console::Descriptors() const {
  std::vector<int> terminals;
  if (session && session->InputIsTerminal()) terminals.push_back(inFd);
  if (session && session->OutputIsTerminal() && outFd != inFd) terminals.push_back(outFd);
  return terminals;
}

Console OpenConsole(int inFd, int outFd) {
  Console console;
  console.inFd = inFd;
  console.outFd = outFd;
  console.session = std::make_unique<ConsoleSession>(inFd, outFd);
  if (console.session->OutputIsTerminal()) {
    console.renderer = std::make_unique<ConsoleRenderer>(outFd);
    console.renderer->SetSigpipeIgnored(true);
  }
  if (console.session->InputIsTerminal()) {
    console.keyboard = std::make_unique<ConsoleKeyboard>(inFd);
  } else {
    console.keyboard = std::make_unique<NoKeyboard>();
  }
  return console;
}

}  // namespace horavel
