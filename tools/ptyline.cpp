// Stands in for the caller's end of the serial line: makes a pseudo-terminal
// whose slave side the program takes as its line, and relays between the
// master side and this terminal (or a script's standard input and output).
// With --open it relays to a line that exists already instead, such as the
// caller's line that horavel-host links for a second terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr char kHangUpKey = 0x1D;  // Ctrl-]
constexpr char kDelete = 0x7F;
constexpr char kBackspace = 0x08;

const char kUsage[] =
    "Usage: horavel-ptyline [--utf8] [--link PATH] [--log FILE] [--run COMMAND [ARG...]]\n"
    "       horavel-ptyline [--utf8] [--log FILE] --open PATH\n"
    "\n"
    "Makes a pseudo-terminal that stands in for a caller's serial line and puts\n"
    "you, or a script, at the caller's end of it. The line's path is printed on\n"
    "standard error; give it to the program, e.g. as \"com1 PATH\" in horavel.cfg.\n"
    "\n"
    "  --open PATH   relay to the terminal device PATH instead of a new line\n"
    "                (horavel-host --caller link=PATH makes one); closing it\n"
    "                is the caller's hang-up there\n"
    "  --link PATH   also make PATH a symbolic link to the line (an old link\n"
    "                there is replaced); it is removed again on exit\n"
    "  --log FILE    copy every byte the program sends into FILE\n"
    "  --utf8        show the code page 437 characters the program sends (frames,\n"
    "                blocks) as UTF-8, for a terminal that is not in CP437; the\n"
    "                log still gets the bytes as they came; leave it off when\n"
    "                horavel.cfg says \"charset utf-8\": the program sends UTF-8\n"
    "                itself then\n"
    "  --run CMD...  start CMD (all words after --run) once the line exists,\n"
    "                with standard input from /dev/null; ptyline ends when CMD\n"
    "                ends and exits with its status\n"
    "  --help        show this text\n"
    "\n"
    "What you type goes down the line as it is, except that Delete is sent as\n"
    "Backspace (8); what the program sends is shown as it comes, ANSI colours\n"
    "included. Ctrl-] hangs up and ends. When standard input is not a terminal\n"
    "its bytes are sent unchanged, and its end only stops the sending.\n"
    "\n"
    "The line stays up while programs open and close it, as a modem connection\n"
    "stays up while doors come and go. Without --run, ptyline ends on Ctrl-],\n"
    "when the line is hung up from the far side, or on SIGINT, SIGTERM or SIGHUP.\n";

struct Options {
  bool utf8 = false;
  std::string open;
  std::string link;
  std::string log;
  std::vector<std::string> command;
};

// Set once by main() from --utf8.
bool gShowUtf8 = false;

// Written only from main(); the handlers only write to the pipe.
int gSignalPipe[2] = {-1, -1};
bool gTerminalRaw = false;
termios gTerminalSaved{};

void RestoreTerminal() {
  if (!gTerminalRaw) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminalSaved);
  gTerminalRaw = false;
}

void OnSignal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Reports the failed step with errno's text; returns the exit status for it.
int Fail(const char* what) {
  std::fprintf(stderr, "horavel-ptyline: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Blocking write of everything, even to a descriptor that is non-blocking.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    if (arg == "--run") {
      options.command.assign(argv + i + 1, argv + argc);
      if (options.command.empty()) {
        std::fprintf(stderr, "horavel-ptyline: --run needs a command\n");
        return false;
      }
      return true;
    }
    if (arg == "--utf8") {
      options.utf8 = true;
      continue;
    }
    if ((arg == "--link" || arg == "--log" || arg == "--open") && i + 1 < argc) {
      (arg == "--link" ? options.link : arg == "--log" ? options.log : options.open) = argv[++i];
      continue;
    }
    if (arg == "--link" || arg == "--log" || arg == "--open") {
      std::fprintf(stderr, "horavel-ptyline: %s needs a value\n", argv[i]);
    } else {
      std::fprintf(stderr, "horavel-ptyline: unknown option %s\n", argv[i]);
    }
    return false;
  }
  return true;
}

bool MakeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "horavel-ptyline: %s exists and is not a link; not replacing it\n", link.c_str());
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) == 0) return true;
  Fail(link.c_str());
  return false;
}

void RemoveLink(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  char buf[4096];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // Only our own link: another ptyline may have taken the name since.
  if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

pid_t StartCommand(const std::vector<std::string>& command) {
  std::vector<char*> args;
  for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child != 0) {
    if (child < 0) Fail("fork");
    return child;
  }
  // Signals we only catch or ignore here must reach the command as usual.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE}) signal(sig, SIG_DFL);
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) close(null);
  }
  execvp(args[0], args.data());
  std::fprintf(stderr, "horavel-ptyline: %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

class Session {
 public:
  Session(int master, int logFd, pid_t child, bool keyboard)
      : master_(master), log_(logFd), child_(child), keyboard_(keyboard) {}

  // Relays until the session ends; returns the exit status.
  int Run() {
    int stopSignal = 0;
    while (!stopSignal && (child_ > 0 || (child_ == 0 && master_ >= 0))) {
      pollfd fds[3] = {{gSignalPipe[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
      if (master_ >= 0) {
        fds[1] = {master_, static_cast<short>(POLLIN | (toLine_.empty() ? 0 : POLLOUT)), 0};
        // Take more input only once the last is on the line, so a program
        // that does not read holds the script back instead of our memory.
        if (inputOpen_ && toLine_.empty()) fds[2] = {STDIN_FILENO, POLLIN, 0};
      }
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        Fail("poll");
        break;
      }
      if (fds[0].revents & POLLIN) stopSignal = TakeSignals();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) FromLine();
      if (master_ >= 0 && (fds[1].revents & POLLOUT)) ToLine();
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) FromInput();
    }
    if (stopSignal) return Stop(stopSignal);
    // What the command sent just before it ended is still waiting.
    if (master_ >= 0) {
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
      while (master_ >= 0 && FromLine()) {
      }
    }
    return childStatus_;
  }

 private:
  int TakeSignals() {
    unsigned char sigs[64];
    ssize_t n = read(gSignalPipe[0], sigs, sizeof sigs);
    int stop = 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (sigs[i] == SIGCHLD) {
        Reap(WNOHANG);
      } else {
        stop = sigs[i];
      }
    }
    return stop;
  }

  void Reap(int flags) {
    int status = 0;
    if (child_ > 0 && waitpid(child_, &status, flags) == child_) {
      childStatus_ = ExitStatus(status);
      child_ = -1;
    }
  }

  // False once nothing more is waiting (or the line has gone).
  bool FromLine() {
    char block[4096];
    ssize_t n = read(master_, block, sizeof block);
    if (n > 0) {
      std::string_view bytes(block, static_cast<std::size_t>(n));
      if (log_ >= 0 && !WriteAll(log_, bytes)) {
        Fail("log");
        log_ = -1;
      }
      std::string shown;
      if (gShowUtf8) {
        // Only the upper half differs from ASCII; ANSI sequences pass as they are.
        for (char c : bytes) {
          auto b = static_cast<std::uint8_t>(c);
          if (b < 0x80) shown.push_back(c);
          else horavel::cp437::AppendUtf8(shown, b);
        }
        bytes = shown;
      }
      if (!WriteAll(STDOUT_FILENO, bytes)) HangUp();
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // EIO: the line was hung up from the far side
    if (child_ == 0) std::fprintf(stderr, "\r\nhoravel-ptyline: the line was hung up\r\n");
    HangUp();
    return false;
  }

  void FromInput() {
    char block[1024];
    ssize_t n = read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      inputOpen_ = false;
      // A keyboard that is gone cannot type Ctrl-] any more.
      if (keyboard_) HangUp();
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char c = block[i];
      if (keyboard_ && c == kHangUpKey) {
        ToLine();
        HangUp();
        return;
      }
      // A BBS terminal program set to ^H sends Backspace for the key.
      toLine_ += keyboard_ && c == kDelete ? kBackspace : c;
    }
    ToLine();
  }

  void ToLine() {
    while (!toLine_.empty()) {
      ssize_t n = write(master_, toLine_.data(), toLine_.size());
      if (n > 0) {
        toLine_.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // full: poll says when there is room; a dead line shows on read
      }
    }
  }

  // Closing the master is what a caller's hang-up looks like from the
  // program's side: its reads fail and its carrier goes.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    inputOpen_ = false;
    toLine_.clear();
    RestoreTerminal();
    if (child_ > 0) std::fprintf(stderr, "horavel-ptyline: hung up; waiting for the command to end\n");
  }

  int Stop(int sig) {
    RestoreTerminal();
    if (child_ > 0) {
      kill(child_, sig);
      for (int i = 0; i < 200 && child_ > 0; ++i) {
        Reap(WNOHANG);
        if (child_ > 0) poll(nullptr, 0, 10);
      }
      if (child_ > 0) {
        kill(child_, SIGKILL);
        Reap(0);
      }
    }
    return 128 + sig;
  }

  int master_;
  int log_;
  pid_t child_;  // 0: none was started; -1: it has ended
  bool keyboard_;
  bool inputOpen_ = true;
  std::string toLine_;
  int childStatus_ = 0;
};

// Signals end the relay through the pipe, as they end the session.
bool CatchSignals() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NOCLDSTOP;  // no SA_RESTART: a blocked write must notice
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool MakeKeyboardRaw() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &gTerminalSaved) != 0) return false;
  termios raw = gTerminalSaved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) gTerminalRaw = true;
  std::atexit(RestoreTerminal);
  return true;
}

// What both kinds of relay set up first: the display mode, the log of the
// line's bytes and the signals. Non-zero is the exit status of a failure.
int StartRelay(const Options& options, int& logFd) {
  gShowUtf8 = options.utf8;
  if (!options.log.empty()) {
    logFd = open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) return Fail(options.log.c_str());
  }
  if (!CatchSignals()) return Fail("pipe");
  return 0;
}

// --open: this terminal relayed to an existing line, whose own settings are
// put back when the relay ends.
int RelayToDevice(const Options& options) {
  int device = open(options.open.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device < 0) return Fail(options.open.c_str());
  termios saved{};
  if (!isatty(device) || tcgetattr(device, &saved) != 0) {
    std::fprintf(stderr, "horavel-ptyline: %s is not a terminal line\n", options.open.c_str());
    close(device);
    return 1;
  }
  termios line = saved;
  cfmakeraw(&line);
  tcsetattr(device, TCSANOW, &line);
  int logFd = -1;
  if (int failed = StartRelay(options, logFd)) return failed;
  bool keyboard = isatty(STDIN_FILENO) != 0;
  std::fprintf(stderr, "horavel-ptyline: on the line %s\n", options.open.c_str());
  if (keyboard) std::fprintf(stderr, "horavel-ptyline: Ctrl-] hangs up\n");
  if (keyboard) MakeKeyboardRaw();
  // The session closes its descriptor on a hang-up; this one gives the line
  // its settings back when it is still there.
  int settings = fcntl(device, F_DUPFD_CLOEXEC, 0);
  int status = Session(device, logFd, 0, keyboard).Run();
  RestoreTerminal();
  if (settings >= 0) {
    tcsetattr(settings, TCSANOW, &saved);
    close(settings);
  }
  return status;
}

int Main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, options, help)) {
    std::fputs("Try horavel-ptyline --help\n", stderr);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options.open.empty()) {
    if (!options.link.empty() || !options.command.empty()) {
      std::fputs("horavel-ptyline: --open relays to a line that exists: no --link or --run with it\n", stderr);
      return 2;
    }
    return RelayToDevice(options);
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return Fail("pty");
  const char* name = ptsname(master);
  if (!name) return Fail("ptsname");
  std::string slave = name;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // We keep a descriptor of the slave for as long as we run. Linux reports a
  // hang-up on the master as soon as the last slave descriptor closes, and
  // goes on reporting it: a program that opens the line, closes it and opens
  // it again (a check at start-up, a restart) would look like a caller who
  // dropped the line, and bytes typed in between would be lost. Held open,
  // the line lives as long as we do, and it keeps the raw settings below.
  int hold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hold < 0) return Fail(slave.c_str());
  // A modem line neither echoes nor edits: the pty's own line discipline
  // must not do it for the program before the program takes the line.
  termios line{};
  if (tcgetattr(hold, &line) == 0) {
    cfmakeraw(&line);
    tcsetattr(hold, TCSANOW, &line);
  }

  int logFd = -1;
  if (int failed = StartRelay(options, logFd)) return failed;

  if (!options.link.empty() && !MakeLink(options.link, slave)) return 1;
  bool keyboard = isatty(STDIN_FILENO) != 0;
  std::fprintf(stderr, "horavel-ptyline: the line is %s%s%s%s\n", slave.c_str(),
               options.link.empty() ? "" : " (also ", options.link.c_str(), options.link.empty() ? "" : ")");
  if (keyboard) std::fprintf(stderr, "horavel-ptyline: Ctrl-] hangs up\n");

  if (keyboard) MakeKeyboardRaw();

  pid_t child = 0;
  if (!options.command.empty()) {
    child = StartCommand(options.command);
    if (child < 0) {
      RestoreTerminal();
      RemoveLink(options.link, slave);
      return 1;
    }
  }
  int status = Session(master, logFd, child, keyboard).Run();
  RestoreTerminal();
  RemoveLink(options.link, slave);
  close(hold);
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
