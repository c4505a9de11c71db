/*
 * Starts the program in a child process and relays its line until it ends. Relay is the centre:
 * one poll loop moves bytes through the queues toProgram_ and toCaller_, passes signals on, plays
 * the script and enforces the deadlines. Any hang-up, by caller, script or deadline, goes through
 * HangUp, which starts the countdown to stopping the program. Run then reaps the child, drains its
 * last output and only after that judges the steps the script had left.
 */
#include "visit_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace horavel::host {

namespace {

constexpr std::chrono::seconds kEndAfterHangUp{10};
constexpr std::chrono::seconds kKillAfterStop{5};

// Gives `from` the number `to` in a child about to exec, kept across the exec.
void Place(int from, int to) {
  if (from < 0) return;
  if (from == to) {
    // dup2 onto the same number does nothing and would leave a close-on-exec flag set, so the flag
    // is cleared by hand.
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

}  // namespace

// The parent returns with the child's pid, or -1 when fork failed. The child never returns: it
// becomes the program or leaves with 127 through _exit, which skips the host's exit handlers and
// the stdio buffers copied by the fork.
pid_t VisitRun::Start(const std::vector<std::string>& command, const std::string& dir) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "horavel-host: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
    _exit(127);
  }
  Place(line_.childIn.Get(), STDIN_FILENO);
  Place(line_.childOut.Get(), STDOUT_FILENO);
  Place(line_.childHandle.Get(), kHandleDescriptor);
  // Nothing of the host's, nor of whoever started it, reaches the program
  // but its standard descriptors and its line.
  unsigned first = line_.childHandle.Valid() ? kHandleDescriptor + 1 : 3;
  syscall(SYS_close_range, first, ~0U, 0U);
  signal(SIGPIPE, SIG_DFL);
  // The signal mask survives an exec, so without this the program would start with the host's mask
  // in place of the one meant for it.
  sigprocmask(SIG_SETMASK, &originalMask_, nullptr);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // execv does not search PATH, so the first word has to be a usable path. It is looked up after
  // the chdir, which makes a relative one relative to dir.
  execv(argv[0], argv.data());
  std::fprintf(stderr, "horavel-host: cannot start %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

VisitEnd VisitRun::Run(const std::vector<std::string>& command, const std::string& dir) {
  VisitEnd end;
  pid_t child = Start(command, dir);
  if (child < 0) {
    std::fprintf(stderr, "horavel-host: cannot start the program: %s\n", std::strerror(errno));
    return end;
  }
  end.started = true;
  // While the host still held the child's ends open, reading the line would not show that the
  // program had closed it.
  line_.CloseChildEnds();
  lineOpen_ = line_.Relayed();
  callerOpen_ = caller_.link != nullptr;
  Relay(child);
  // After a normal return from Relay the child has ended and this only reaps it. When Relay gave
  // up on an error, this waits for the program to end.
  waitpid(child, &end.waitStatus, 0);
  // What the program sent just before it ended is still on its way.
  if (lineOpen_) FromProgram(true);
  Flush();
  FinishScript();
  end.scriptFailure = failure_;
  return end;
}

// Returns when the pidfd becomes readable, which means that the child has ended, or on an error.
// The child is left unreaped for Run.
void VisitRun::Relay(pid_t child) {
  Fd ended(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  if (!ended.Valid()) {
    std::fprintf(stderr, "horavel-host: cannot watch the program: %s\n", std::strerror(errno));
    return;
  }
  // A script may begin with a send, which must not wait for output. A leading expect gets its
  // deadline here, so the first poll already has a timeout.
  AdvanceScript(std::chrono::steady_clock::now());
  for (;;) {
    // poll skips entries with descriptor -1 and leaves their revents zero, so each slot keeps its
    // meaning whether or not it is in use.
    pollfd fds[5] = {{ended.Get(), POLLIN, 0}, {signalFd_, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (lineOpen_) {
      fds[2] = {line_.ReadFd(), POLLIN, 0};
      if (!toProgram_.empty()) {
        if (line_.WriteFd() == line_.ReadFd())
          fds[2].events |= POLLOUT;
        else
          fds[4] = {line_.WriteFd(), POLLOUT, 0};
      }
    }
    // Keys are taken from the caller only once the last ones are on the line.
    if (callerOpen_)
      fds[3] = {caller_.link->Master(),
                static_cast<short>((toProgram_.empty() ? POLLIN : 0) | (toCaller_.empty() ? 0 : POLLOUT)), 0};
    int timeout = -1;
    if (auto until = NextDeadline()) {
      // Rounded up to whole milliseconds: with 0.4 ms left, rounding down would give a timeout of
      // 0 and the loop would spin until the deadline passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    if (poll(fds, 5, timeout) < 0 && errno != EINTR) {
      std::fprintf(stderr, "horavel-host: poll: %s\n", std::strerror(errno));
      return;
    }
    // Output may still be unread at this point; Run drains it after the wait.
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLIN) TakeSignals(child);
    if (lineOpen_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) FromProgram(false);
    if (callerOpen_ && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) FromCaller();
    Flush();
    auto now = std::chrono::steady_clock::now();
    // Comes before the deadline check, so that text read in this pass can satisfy an expect before
    // it is judged late.
    AdvanceScript(now);
    CheckDeadlines(child, now);
  }
}

// Reads one block per wake-up, or with draining set goes on until nothing is waiting or the line
// has closed.
void VisitRun::FromProgram(bool draining) {
  char block[4096];
  for (;;) {
    ssize_t n = read(line_.ReadFd(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // End of file or EIO: the program's side of the line is closed, and
      // keys still waiting for it have nowhere to go.
      lineOpen_ = false;
      toProgram_.clear();
      return;
    }
    std::string_view bytes(block, static_cast<std::size_t>(n));
    if (caller_.logFd >= 0) WriteAll(caller_.logFd, bytes);
    // The whole output is kept, because searchFrom_ is an offset into it and an expected text may
    // arrive split over several reads.
    if (caller_.script) stream_.append(bytes);
    if (callerOpen_) toCaller_.append(bytes);
    if (!draining) return;
  }
}

void VisitRun::FromCaller() {
  char block[4096];
  ssize_t n = read(caller_.link->Master(), block, sizeof block);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // EIO: the caller closed his end of his line, which is his hanging up.
    callerOpen_ = false;
    toCaller_.clear();
    std::fprintf(stderr, "\r\nhoravel-host: the caller hung up\r\n");
    HangUp(std::chrono::steady_clock::now());
    return;
  }
  std::string_view keys(block, static_cast<std::size_t>(n));
  if (!caller_.telnetEnter) {
    toProgram_.append(keys);
    return;
  }
  for (char key : keys) {
    toProgram_ += key;
    // An Enter after "ok" thus goes out as 6F 6B 0D 00.
    if (key == '\r') toProgram_ += '\0';
  }
}

void VisitRun::Flush() {
  // A write may take only part of the queue, so just the accepted bytes are removed. On a full
  // line the rest stays, and Relay asks for POLLOUT.
  while (lineOpen_ && !toProgram_.empty()) {
    ssize_t n = write(line_.WriteFd(), toProgram_.data(), toProgram_.size());
    if (n > 0) {
      toProgram_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) toProgram_.clear();  // nobody reads the line any more
      break;
    }
  }
  while (callerOpen_ && !toCaller_.empty()) {
    ssize_t n = write(caller_.link->Master(), toCaller_.data(), toCaller_.size());
    if (n > 0)
      toCaller_.erase(0, static_cast<std::size_t>(n));
    else if (!(n < 0 && errno == EINTR))
      break;
  }
}

void VisitRun::TakeSignals(pid_t child) {
  signalfd_siginfo info{};
  // signalFd_ must be non-blocking: the loop ends on a read that finds no further signal, and a
  // blocking one would stall the relay.
  while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    // The BBS stops its door the way it was asked to stop.
    kill(child, static_cast<int>(info.ssi_signo));
  }
}

// Takes as many steps as it can at once and stops at an expect whose text has not come yet. Later
// calls resume from step_.
void VisitRun::AdvanceScript(TimePoint now) {
  if (!caller_.script || !failure_.empty()) return;
  const std::vector<ScriptStep>& steps = *caller_.script;
  while (step_ < steps.size() && lineOpen_) {
    const ScriptStep& step = steps[step_];
    if (step.kind == ScriptStep::kSend) {
      toProgram_ += step.text;
      ++step_;
      Flush();
      continue;
    }
    if (step.kind == ScriptStep::kHangUp) {
      ++step_;
      HangUp(now);
      return;
    }
    std::size_t at = stream_.find(step.text, searchFrom_);
    if (at == std::string::npos) {
      // Set only on the first miss, so other output arriving meanwhile does not extend the wait.
      if (!expectUntil_) expectUntil_ = now + caller_.deadline;
      return;
    }
    // Searching resumes behind the match, so two equal expects need two occurrences: in "ok ok"
    // the first leaves the offset at 2 and the second matches at 3.
    searchFrom_ = at + step.text.size();
    expectUntil_.reset();
    ++step_;
  }
  if (step_ == steps.size() && !scriptEndUntil_ && lineOpen_) scriptEndUntil_ = now + caller_.deadline;
}

void VisitRun::CheckDeadlines(pid_t child, TimePoint now) {
  if (expectUntil_ && now >= *expectUntil_) {
    // step_ still points at the unmet expect, since AdvanceScript moves past it only when its text
    // is found.
    const ScriptStep& step = (*caller_.script)[step_];
    expectUntil_.reset();
    Fail("line " + std::to_string(step.line) + ": expect \"" + Printable(step.text) + "\": not seen within " +
         std::to_string(caller_.deadline.count()) + " seconds");
    HangUp(now);
  }
  if (scriptEndUntil_ && now >= *scriptEndUntil_) {
    scriptEndUntil_.reset();
    Fail("the program was still running " + std::to_string(caller_.deadline.count()) +
         " seconds after the script's last line");
    HangUp(now);
  }
  if (endUntil_ && now >= *endUntil_) {
    // A program that does not end on a hang-up is stopped as a BBS stops it.
    int signal = stopsSent_++ == 0 ? SIGTERM : SIGKILL;
    std::fprintf(stderr, "horavel-host: the program did not end after the hang-up: sending %s\n",
                 signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    kill(child, signal);
    endUntil_ = signal == SIGTERM ? std::optional(now + kKillAfterStop) : std::nullopt;
  }
}

// Judges the remaining steps against the complete output. An expect may still be met and a hang-up
// step ends the check without failure, but a send fails because nobody is there to read it.
void VisitRun::FinishScript() {
  if (!caller_.script || !failure_.empty()) return;
  const std::vector<ScriptStep>& steps = *caller_.script;
  for (; step_ < steps.size(); ++step_) {
    const ScriptStep& step = steps[step_];
    if (step.kind == ScriptStep::kHangUp) return;
    if (step.kind == ScriptStep::kSend) {
      Fail("line " + std::to_string(step.line) + ": send: the program had already ended");
      return;
    }
    std::size_t at = stream_.find(step.text, searchFrom_);
    if (at == std::string::npos) {
      Fail("line " + std::to_string(step.line) + ": expect \"" + Printable(step.text) +
           "\": the program ended before it came");
      return;
    }
    searchFrom_ = at + step.text.size();
  }
}

void VisitRun::Fail(std::string why) {
  // The first reason is kept, as later failures may merely follow from it.
  if (failure_.empty()) failure_ = std::move(why);
}

void VisitRun::HangUp(TimePoint now) {
  if (!lineOpen_ && !line_.Relayed()) return;
  line_.HangUp();
  lineOpen_ = false;
  toProgram_.clear();
  // The script's waits end with the line; from here on only the program's ending is timed.
  expectUntil_.reset();
  scriptEndUntil_.reset();
  endUntil_ = now + kEndAfterHangUp;
}

std::optional<VisitRun::TimePoint> VisitRun::NextDeadline() const {
  std::optional<TimePoint> next;
  for (const auto& until : {expectUntil_, scriptEndUntil_, endUntil_})
    if (until && (!next || *until < *next)) next = until;
  return next;
}

}  // namespace horavel::host
