// Horavel: the time bank a BBS starts while a caller is online.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_session.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/line_identity.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/signal_endings.h"
#include "platform/system_shell.h"
#include "serial/device_line_driver.h"
#include "visit/command_tail.h"
#include "visit/startup.h"

namespace {

// A closed standard descriptor would be the next one a file gets, and a
// message meant for it would land in that file: give each its own null.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// The descriptors the host says the caller is on; none for a port.
std::vector<int> CallerDescriptors(const horavel::CommandTail& tail) {
  if (tail.hostLine == horavel::HostLine::kHandle) return {tail.handle};
  if (tail.hostLine == horavel::HostLine::kStdio) return {STDIN_FILENO, STDOUT_FILENO};
  return {};
}

bool OnCallersLine(int fd, const std::vector<int>& caller) {
  for (int line : caller)
    if (horavel::SameLine(fd, line)) return true;
  return false;
}

// The console's keyboard for as long as there is a console: the waits and
// the events keep this one, and after Remove it gives no keys and nothing to
// wait on.
class ConsoleKeyboard final : public horavel::Keyboard {
 public:
  explicit ConsoleKeyboard(horavel::Keyboard& keys) : keys_(&keys) {}
  void Remove() { keys_ = &none_; }
  std::optional<std::string> PollKey() override { return keys_->PollKey(); }
  int WaitFd() const override { return keys_->WaitFd(); }
  int WaitLimitMs() const override { return keys_->WaitLimitMs(); }
  void NothingWaiting() override { keys_->NothingWaiting(); }

 private:
  horavel::NoKeyboard none_;
  horavel::Keyboard* keys_;
};

// The operator's console. With the caller on a port: standard input and
// output, as they are (they give way once the port's device turns out to be
// their own terminal). With the caller on the host's descriptors: standard
// input and output when they are a terminal and not his line; else the
// controlling terminal, unless that is his line too; else none (headless).
// `terminal` is the descriptor of a controlling terminal the console took,
// else -1.
horavel::Console OpenOperatorsConsole(const std::vector<int>& caller, int& terminal) {
  terminal = -1;
  bool standardIsTerminal = isatty(STDIN_FILENO) || isatty(STDOUT_FILENO);
  if (caller.empty() || (standardIsTerminal && !OnCallersLine(STDIN_FILENO, caller) &&
                         !OnCallersLine(STDOUT_FILENO, caller))) {
    return horavel::OpenConsole(STDIN_FILENO, STDOUT_FILENO);
  }
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && !OnCallersLine(tty, caller)) {
    terminal = tty;
    return horavel::OpenConsole(tty, tty);
  }
  if (tty >= 0) close(tty);
  return horavel::OpenConsole(-1, -1);
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  horavel::InstallEndingSignalHandlers();

  // The host passes its options as one command tail.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  const std::vector<int> caller = CallerDescriptors(horavel::ParseCommandTail(tail));
  int consoleTerminal = -1;
  horavel::Console console = OpenOperatorsConsole(caller, consoleTerminal);
  horavel::ScreenModel screen;
  horavel::SystemClock clock;
  // Every file of the bank is reached from the directory the host started
  // the program in.
  horavel::PosixFiles files(".");
  std::vector<char> cwd(4096);
  std::string directoryName = getcwd(cwd.data(), cwd.size()) ? cwd.data() : "the current directory";
  horavel::SystemShell shell([&console] { console.session->Pause(); },
                             [&console] {
                               console.session->Resume();
                               if (console.renderer) console.renderer->Invalidate();
                             });
  shell.SetTerminal(consoleTerminal);
  horavel::DeviceLineDriver line(clock);
  ConsoleKeyboard keyboard(*console.keyboard);
  // The line itself is watched too: a key wakes the program at once.
  horavel::PollInputWait wait(clock, keyboard, {line.ReceiveFd()}, {horavel::EndingSignalFd()}, &line);
  horavel::Platform platform{screen, console.Presenter(), keyboard, clock, files, shell, line};
  platform.wait = &wait;
  platform.echoWhenHeadless = true;
  platform.echoToStandardOutput = !OnCallersLine(STDOUT_FILENO, caller);
  platform.echoToStandardError = !OnCallersLine(STDERR_FILENO, caller);
  platform.directoryName = directoryName;
  // A port whose device is the console's own terminal leaves no console.
  platform.consoleDescriptors = console.Descriptors();
  platform.dropConsole = [&console, &keyboard] {
    keyboard.Remove();
    console.session->GiveUpOutput();
  };
  return horavel::RunProgram(platform, tail);
}
