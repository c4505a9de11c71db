// A visit left at the main menu: how much CPU the program uses and how often
// it wakes up while nobody types. The program runs as its own process with a
// pty as the caller's line and a pty as the operator's terminal (so the
// status line is really drawn), beside a bare loop that wakes once a second
// to draw a clock, measured over the same spans. Prints the CPU time of each
// span for both (min/median/max, ratio, target <= 1.2), their voluntary and
// involuntary context switches a second apart, and, when strace can attach,
// the program's system calls a second.
//   horavel-idle-bench [seconds] [spans]      (6 s, 5 spans)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "strace_counts.h"
#include "data/caller_record.h"

namespace {

namespace fs = std::filesystem;

struct Usage {
  double cpuMs = 0;
  long voluntary = 0;    // the thread gave the CPU up: it waits (poll, sleep)
  long involuntary = 0;  // the scheduler took it away
};

// CPU time and context switches of every thread of `pid`.
Usage UsageOf(pid_t pid) {
  Usage usage;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long ns = 0;
    schedstat >> ns;
    usage.cpuMs += static_cast<double>(ns) / 1e6;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      long* counter = line.rfind("voluntary_ctxt_switches:", 0) == 0      ? &usage.voluntary
                      : line.rfind("nonvoluntary_ctxt_switches:", 0) == 0 ? &usage.involuntary
                                                                          : nullptr;
      if (counter) *counter += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  return usage;
}

// What one span cost each of the two, CPU in ms and switches a second.
struct Span {
  double cpuMs = 0, voluntary = 0, involuntary = 0;
};

Span Between(const Usage& before, const Usage& after, double seconds) {
  return {after.cpuMs - before.cpuMs, static_cast<double>(after.voluntary - before.voluntary) / seconds,
          static_cast<double>(after.involuntary - before.involuntary) / seconds};
}

// One line of switches a second: the program's and the baseline's
// min/median/max and the ratio of the medians.
void PrintSwitches(const char* what, const horavel::bench::Figures& program, const horavel::bench::Figures& baseline) {
  std::printf("%-44s program %8.2f %8.2f %8.2f /s  floor %8.2f %8.2f %8.2f /s  ratio %5.2f\n", what, program.min,
              program.median, program.max, baseline.min, baseline.median, baseline.max,
              baseline.median > 0 ? program.median / baseline.median : 0.0);
}

// Reads a pty master until told to stop, keeping what arrived.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  bool Seen(const std::string& text) {
    std::lock_guard lock(mutex_);
    return received_.find(text) != std::string::npos;
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    char block[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fd_, block, sizeof block);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      received_.append(block, static_cast<std::size_t>(n));
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

int OpenPty(int& slave, std::string& name) {
  int master = -1;
  char path[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, path, &raw, nullptr) != 0) return -1;
  name = path;
  return master;
}

long StraceCalls(pid_t pid, int seconds, const fs::path& out) {
  pid_t tracer = horavel::bench::AttachStrace(pid, out);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  const std::map<std::string, long> counts = horavel::bench::StraceCounts(out);
  const auto total = counts.find("total");
  return total == counts.end() ? -1 : total->second;
}

// The baseline: the least any program can do that draws a clock once a
// second: wake, poll a terminal, write a few bytes to another, sleep again.
pid_t StartBaseline() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int keysMaster = -1, keys = -1, screenMaster = -1, screen = -1;
  if (openpty(&keysMaster, &keys, nullptr, nullptr, nullptr) != 0 ||
      openpty(&screenMaster, &screen, nullptr, nullptr, nullptr) != 0)
    _exit(1);
  if (fork() == 0) {
    // The reader of the screen ends with the baseline.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(screen);
    close(keys);
    char block[256];
    for (;;)
      if (read(screenMaster, block, sizeof block) <= 0) _exit(0);
  }
  for (;;) {
    pollfd p{keys, POLLIN, 0};
    poll(&p, 1, 1000);
    if (write(screen, "\x1b[25;51H7\x1b[12;33H", 18) < 0) _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 6;
  if (seconds < 1) seconds = 6;
  int spans = argc > 2 ? std::atoi(argv[2]) : 5;
  if (spans < 1) spans = 5;
  fs::path dir = fs::temp_directory_path() / ("horavel-idle-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  int callerSlave = -1, consoleSlave = -1;
  std::string callerName, consoleName;
  int caller = OpenPty(callerSlave, callerName);
  int console = OpenPty(consoleSlave, consoleName);
  if (caller < 0 || console < 0) {
    std::fprintf(stderr, "no ptys\n");
    return 1;
  }
  std::ofstream(dir / "horavel.cfg") << "version Horavel v2.8\r\nlog horavel.log\r\ncom1 " << callerName << "\r\n";
  horavel::CallerRecord record;
  record.SetCallerName("Idle Caller");
  record.SetMinutesLeft(120);
  std::ofstream(dir / "lastuser.bbs", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  std::ofstream(dir / "newuser.txt") << "Welcome.\r\n";
  std::ofstream(dir / "horavel.cfg", std::ios::app) << "newuserfile newuser.txt\r\n";

  Drain callerSide(caller), consoleSide(console);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    setsid();
    dup2(consoleSlave, 0);
    dup2(consoleSlave, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    execl(HORAVEL_BINARY, HORAVEL_BINARY, "/COM1", static_cast<char*>(nullptr));
    _exit(121);
  }
  // The slaves stay open here too: until the program has opened its line, a
  // pty without any slave would read as hung up.
  auto until = [&](const std::string& text) {
    for (int i = 0; i < 100 && !callerSide.Seen(text); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return callerSide.Seen(text);
  };
  if (!until("Press ANY key") || write(caller, "x", 1) != 1 || !until("minutes in your account.")) {
    std::fprintf(stderr, "the visit did not reach the main menu; the caller saw:\n%s\n", callerSide.Received().c_str());
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fprintf(stderr, "the program's status: %d (log: %s)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                 (dir / "horavel.log").c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  pid_t baseline = StartBaseline();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Both over the same spans, one after another, the clock's second
  // landing anywhere in a span.
  std::vector<double> cpu, cpuFloor, voluntary, voluntaryFloor, involuntary, involuntaryFloor;
  for (int i = 0; i < spans; ++i) {
    Usage before = UsageOf(pid), baselineBefore = UsageOf(baseline);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Usage after = UsageOf(pid), baselineAfter = UsageOf(baseline);
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Span p = Between(before, after, span), b = Between(baselineBefore, baselineAfter, span);
    cpu.push_back(p.cpuMs);
    cpuFloor.push_back(b.cpuMs);
    voluntary.push_back(p.voluntary);
    voluntaryFloor.push_back(b.voluntary);
    involuntary.push_back(p.involuntary);
    involuntaryFloor.push_back(b.involuntary);
  }
  kill(baseline, SIGKILL);
  waitpid(baseline, nullptr, 0);
  long calls = StraceCalls(pid, std::min(seconds, 10), dir / "strace.txt");
  if (std::getenv("HORAVEL_BENCH_KEEP")) std::printf("%s\n", (dir / "strace.txt").c_str());

  if (write(caller, "q", 1) != 1) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  using horavel::bench::Of;
  std::printf("a visit at the main menu, nobody typing, %d spans of %d s; the floor is a bare loop that wakes\n"
              "once a second to draw a clock\n",
              spans, seconds);
  horavel::bench::Print("CPU time of a span", Of(cpu), Of(cpuFloor), 1.2);
  PrintSwitches("voluntary context switches", Of(voluntary), Of(voluntaryFloor));
  PrintSwitches("involuntary context switches", Of(involuntary), Of(involuntaryFloor));
  if (calls >= 0) {
    std::printf("system calls: %.2f a second (strace -c over %d s)\n", static_cast<double>(calls) / std::min(seconds, 10),
                std::min(seconds, 10));
  } else {
    std::printf("system calls: not measured (strace could not attach)\n");
  }
  if (!std::getenv("HORAVEL_BENCH_KEEP")) fs::remove_all(dir);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
