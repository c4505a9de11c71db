// A whole visit of a program started as its own process, with a pty as the
// caller's line, driven by a script of keys: for the benchmarks that time a
// visit, its start-up, its system calls and its memory. One thread reads the
// line and answers, so what is timed is the program's, plus one poll and one
// read per chunk of bytes that reaches the caller.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "proc_status.h"
#include "strace_counts.h"
#include "data/caller_record.h"
#include "data/patron_record.h"

namespace horavel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start, Clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at - start).count();
}

// The caller's end of the line: a raw pty whose slave the program opens by
// name (the com1 key). The slave stays open here too: until the program has
// opened it, a pty without any slave would read as hung up.
class CallerLine {
 public:
  CallerLine() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) name_ = name;
  }
  ~CallerLine() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;
  bool Ok() const { return master_ >= 0; }
  const std::string& Name() const { return name_; }
  int Master() const { return master_; }
  // What is left from an earlier visit goes before the next one starts.
  void Drain() {
    char block[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(master_, block, sizeof block) > 0) {
    }
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

// One point of a visit where the program waits for the caller: once the
// marker has arrived (the `count`th time since the last step), `keys` go
// down the line. With `answerPauses` every "Press ANY key" that arrives
// before the marker is answered with one key.
struct Step {
  std::string marker;
  std::string keys;
  int count = 1;
  bool answerPauses = false;
};

// What one visit gave.
struct VisitRun {
  bool ok = false;
  std::string problem;
  int status = -1;
  double firstScreenMs = 0;  // from the start to the end of the first screen
  double endMs = 0;          // from the start to the program's end
  long peakKb = 0;           // its peak resident memory (VmHWM) as of the goodbye
  std::string received;      // every byte that reached the caller
  std::vector<std::size_t> screens;  // bytes received when each step's keys went
};

// The most memory `pid` has had resident so far, in kB (VmHWM); 0 when it
// cannot be read. Read from outside while the program runs: ru_maxrss of a
// forked child would count the forking process's own pages too.
inline long PeakResidentKb(pid_t pid) { return std::max(0L, StatusKb(pid, "VmHWM")); }

inline std::size_t Occurrences(const std::string& text, const std::string& marker, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = text.find(marker, from); at != std::string::npos; at = text.find(marker, at + marker.size()))
    ++n;
  return n;
}

// Starts `argv` in `dir` with standard input and output on /dev/null (no
// operator's console: what is timed is the caller's visit), or standard
// output into `standardOutput`, and runs the
// steps. With `screens` (from a recording run) each step waits for exactly
// that many bytes instead of its marker; with `settleMs` each marker is
// followed by a quiet spell of that length, so that the whole screen is in
// before the keys go (a recording run). Every wait ends at a deadline.
inline VisitRun DriveVisit(const fs::path& dir, const std::vector<std::string>& argv, CallerLine& line,
                           const std::vector<Step>& steps, const std::vector<std::size_t>* screens = nullptr,
                           int settleMs = 0, const fs::path* standardOutput = nullptr,
                           std::chrono::seconds patience = std::chrono::seconds(60)) {
  VisitRun run;
  line.Drain();
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (standardOutput) {
      int out = open(standardOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1);
    }
    syscall(SYS_close_range, 3U, ~0U, 0U);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(121);
  }
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const Clock::time_point deadline = start + patience;
  std::size_t step = 0, from = 0, pausesAnswered = 0;
  Clock::time_point quietSince{};
  bool exited = false;
  char block[65536];
  while (!exited) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      run.problem = "no end in time at step " + std::to_string(step);
      kill(pid, SIGKILL);
      break;
    }
    // Is the program waiting for the keys of the next step?
    if (step < steps.size()) {
      const Step& s = steps[step];
      if (s.answerPauses) {
        std::size_t pauses = Occurrences(run.received, "Press ANY key", from);
        if (pauses > pausesAnswered && Occurrences(run.received, s.marker, from) < static_cast<std::size_t>(s.count)) {
          pausesAnswered = pauses;
          if (write(line.Master(), "x", 1) != 1) break;
          continue;
        }
      }
      bool due = screens ? run.received.size() >= (*screens)[step]
                         : Occurrences(run.received, s.marker, from) >= static_cast<std::size_t>(s.count);
      if (due && settleMs > 0 && (quietSince == Clock::time_point{} || now - quietSince < std::chrono::milliseconds(settleMs)))
        due = false;
      if (due) {
        if (step == 0) run.firstScreenMs = MsSince(start, now);
        run.screens.push_back(run.received.size());
        if (write(line.Master(), s.keys.data(), s.keys.size()) != static_cast<ssize_t>(s.keys.size())) break;
        from = run.received.size();
        pausesAnswered = 0;
        ++step;
        continue;
      }
    }
    pollfd p[2] = {{line.Master(), POLLIN, 0}, {ended, POLLIN, 0}};
    int wait = settleMs > 0 ? 10 : 1000;
    if (poll(p, 2, wait) < 0) continue;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(line.Master(), block, sizeof block);
      if (n > 0) {
        run.received.append(block, static_cast<std::size_t>(n));
        quietSince = Clock::now();
        // After the last keys: the goodbye, read while the program pauses
        // (a high-water mark, so nothing before it is missed), then the save.
        if (step == steps.size()) run.peakKb = std::max(run.peakKb, PeakResidentKb(pid));
      }
      continue;
    }
    if (p[1].revents & POLLIN) {
      run.endMs = MsSince(start, Clock::now());
      exited = true;
    }
  }
  if (ended >= 0) close(ended);
  int status = 0;
  waitpid(pid, &status, 0);
  line.Drain();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
  run.ok = exited && step == steps.size();
  if (!run.ok && run.problem.empty()) run.problem = "ended at step " + std::to_string(step) + " of " + std::to_string(steps.size());
  return run;
}

// A bank in a folder of its own: horavel.cfg naming the line as com1, the
// log, the new-patron text, and a caller record.
struct Bank {
  fs::path dir;
  std::string callerName = "Bench Caller";
  std::int16_t minutes = 120;
  std::int16_t privilege = 0;

  void Write(const std::string& lineName) const {
    fs::create_directories(dir);
    std::ofstream(dir / "horavel.cfg") << "version Horavel v2.8\r\nlog horavel.log\r\nnewuserfile newuser.txt\r\n"
                                       << "accountlimit 0\r\nmaxdepositlimit 60\r\ntranslimit 100\r\ncom1 "
                                       << lineName << "\r\n";
    std::ofstream(dir / "newuser.txt") << "Welcome to the bank.\r\nDeposit what you do not need today.\r\n";
    Caller();
  }
  // The caller record as the host leaves it, before every visit.
  void Caller() const {
    CallerRecord record;
    record.SetCallerName(callerName);
    record.SetMinutesLeft(minutes);
    record.SetPrivilege(privilege);
    std::ofstream(dir / "lastuser.bbs", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  }
  // No accounts: the next caller is a new patron.
  void Empty() const {
    for (const char* f : {"horavel.usr", "horavel.hdr", "horavel.log", "horavel.in", "horavel.lck"})
      fs::remove(dir / f);
  }
  // `count` accounts, the caller's the last.
  void Full(int count) const {
    Empty();
    std::ofstream usr(dir / "horavel.usr", std::ios::binary);
    for (int i = 1; i <= count; ++i) {
      PatronRecord r;
      r.SetName(i == count ? callerName : "Patron number " + std::to_string(i));
      r.SetLastVisit("01-01-2000");
      r.timeBalance = i % 500;
      auto bytes = r.Encode();
      usr.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    unsigned char hdr[2] = {static_cast<unsigned char>(count & 0xff), static_cast<unsigned char>(count >> 8)};
    std::ofstream(dir / "horavel.hdr", std::ios::binary).write(reinterpret_cast<const char*>(hdr), 2);
  }
};

// How often each file was opened, from `strace -f -e trace=open,openat`.
inline std::map<std::string, int> OpensPerFile(const fs::path& trace) {
  std::map<std::string, int> opens;
  std::ifstream in(trace);
  std::string text;
  while (std::getline(in, text)) {
    auto quote = text.find('"');
    if (quote == std::string::npos || text.find("open") == std::string::npos) continue;
    auto end = text.find('"', quote + 1);
    if (end == std::string::npos) continue;
    // Failed openings ("= -1 ENOENT") count too: each is a call.
    ++opens[text.substr(quote + 1, end - quote - 1)];
  }
  return opens;
}

}  // namespace horavel::bench
