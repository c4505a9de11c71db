// The President's list of every patron (32,767) to a caller on a pty, each
// pause answered as soon as its prompt has arrived, against a bare program
// that writes the same bytes to a pty in the same pieces and waits for the
// same keys between them. The program runs as its own process with the pty
// as COM1 and no console. Prints program and floor min/median/max and their
// ratio, and for each the context switches and the CPU time, user and
// system (all threads, over the timed runs), and the system calls (strace
// -c -f over one more listing, outside the timed runs).
//   horavel-list-bench [runs]      (5 by default)
// HORAVEL_BENCH_BINARY names another build of the program to measure.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bank/main_menu.h"
#include "bench_figures.h"
#include "proc_status.h"
#include "strace_counts.h"
#include "data/caller_record.h"
#include "data/patron_record.h"
#include "data/patron_store.h"

namespace {

namespace fs = std::filesystem;

const char* const kPresident = "Pat Boss";
constexpr int kReadWaitMs = 10000;  // a listing that stalls this long has failed

struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;
};

Pty OpenRawPty() {
  Pty pty;
  char path[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&pty.master, &pty.slave, path, &raw, nullptr) != 0) return {};
  pty.name = path;
  return pty;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Context switches of every thread of `pid`, voluntary and not.
struct Switches {
  long voluntary = 0;
  long involuntary = 0;
};

Switches SwitchesOf(pid_t pid) {
  Switches s;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.voluntary += std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) s.involuntary += std::atol(line.c_str() + 27);
    }
  }
  return s;
}

// CPU time of `pid`, all its threads, in milliseconds: user and system.
struct Cpu {
  double user = 0;
  double system = 0;
};

Cpu CpuOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are plain numbers.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  long user = 0, system = 0;
  fields >> user >> system;
  const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(user) * msPerTick, static_cast<double>(system) * msPerTick};
}

using horavel::bench::StatusKb;

// The caller's end of the line: what he reads, and the keys he answers with.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}

  // Reads until `text` has arrived; false when it does not come.
  bool WaitFor(const std::string& text) {
    seen_.clear();
    while (seen_.find(text) == std::string::npos)
      if (!ReadInto(seen_)) return false;
    return true;
  }
  // What the last WaitFor read.
  const std::string& Seen() const { return seen_; }
  bool Key(char key) { return WriteAll(fd_, std::string(1, key)); }

  // One listing from the President's menu: the bytes between each key and
  // the next, in order. Empty when the listing stalled.
  std::vector<std::string> List() {
    static const std::string kPause = "Press ANY key to Continue ";
    static const std::string kBlocks = "\xB2\xB2";
    static const std::string kMenuEnd = horavel::BottomFrameLine() + "\r\n";
    std::vector<std::string> pieces(1);
    if (!Key('l')) return {};
    for (;;) {
      std::string& piece = pieces.back();
      std::size_t from = piece.size() > 80 ? piece.size() - 80 : 0;
      if (!ReadInto(piece)) return {};
      char answer = 0;
      if (pieces.size() == 1) {
        if (piece.find("(y/N)", from) != std::string::npos) answer = 'n';
      } else if (std::size_t at = piece.find(kPause, from); at != std::string::npos) {
        if (piece.find(kBlocks, at) != std::string::npos) answer = 'x';
      } else if (pieces.size() > 2 && piece.find(kMenuEnd, from) != std::string::npos) {
        return pieces;
      }
      if (answer != 0) {
        if (!Key(answer)) return {};
        pieces.emplace_back();
      }
    }
  }

 private:
  bool ReadInto(std::string& into) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kReadWaitMs) <= 0) return false;
    char block[8192];
    ssize_t n = read(fd_, block, sizeof block);
    if (n <= 0) return false;
    into.append(block, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string seen_;
};

// The floor: for each piece, wait for the caller's key, then write the piece
// in one go, as often as asked.
pid_t StartReplay(const Pty& pty, const std::vector<std::string>& pieces, int times) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(pty.master);
  for (int t = 0; t < times; ++t) {
    for (const std::string& piece : pieces) {
      char key = 0;
      if (read(pty.slave, &key, 1) != 1 || !WriteAll(pty.slave, piece)) _exit(1);
    }
  }
  _exit(0);
}

void MakeBank(const fs::path& dir, const std::string& line) {
  // The sample configuration's colours, so that every row carries its
  // colour sequence as on a real board.
  std::ofstream(dir / "horavel.cfg") << "version Horavel v2.8\r\nlog horavel.log\r\ncom1 " << line
                                     << "\r\nbars 34\r\ntitle 43\r\nprompts 46\r\nstatement 36\r\n"
                                        "optionfirstletter 41\r\noption 37\r\ninformativestatement 33\r\n"
                                        "highlightedwords 47\r\n";
  horavel::CallerRecord caller;
  caller.SetCallerName(kPresident);
  caller.SetMinutesLeft(120);
  caller.SetAnsiFlag(1);
  caller.SetPrivilege(10);
  std::ofstream(dir / "lastuser.bbs", std::ios::binary)
      .write(reinterpret_cast<const char*>(caller.bytes.data()), static_cast<std::streamsize>(caller.bytes.size()));
  std::ofstream usr(dir / "horavel.usr", std::ios::binary);
  const int count = horavel::kMostPatrons;
  for (int i = 1; i <= count; ++i) {
    horavel::PatronRecord r;
    r.SetName(i == 1 ? std::string(kPresident) : "Patron number " + std::to_string(i));
    r.timeBalance = i % 1000;
    r.SetLastVisit("03-05-2026");
    auto bytes = r.Encode();
    usr.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const char header[2] = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)};
  std::ofstream(dir / "horavel.hdr", std::ios::binary).write(header, 2);
}

pid_t StartProgram(const fs::path& dir) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(120);
  setsid();
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  for (int fd = 3; fd < 64; ++fd) close(fd);
  const char* binary = std::getenv("HORAVEL_BENCH_BINARY") ? std::getenv("HORAVEL_BENCH_BINARY") : HORAVEL_BINARY;
  execl(binary, binary, "/COM1", static_cast<char*>(nullptr));
  _exit(121);
}

// System calls of `pid` and its threads over `work`, by strace -c -f: the
// total and the most frequent few. Empty when strace cannot attach.
std::string SystemCalls(pid_t pid, const fs::path& out, const std::function<bool()>& work) {
  pid_t tracer = horavel::bench::AttachStrace(pid, out);
  // Attached once every thread has its tracer.
  auto attached = [&] {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
      if (StatusKb(std::atoi(task.path().filename().c_str()), "TracerPid") <= 0) return false;
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!attached() && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(tracer, &status, WNOHANG) == tracer) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool done = attached() && work();
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  if (!done) return {};
  std::map<std::string, long> counts = horavel::bench::StraceCounts(out);
  std::vector<std::pair<long, std::string>> calls;
  for (const auto& [name, count] : counts)
    if (name != "total") calls.emplace_back(count, name);
  std::sort(calls.rbegin(), calls.rend());
  std::string text = std::to_string(counts["total"]) + " (";
  for (std::size_t i = 0; i < calls.size() && i < 5; ++i)
    text += (i ? ", " : "") + calls[i].second + " " + std::to_string(calls[i].first);
  return text + ")";
}

std::size_t TotalBytes(const std::vector<std::string>& pieces) {
  std::size_t n = 0;
  for (const auto& p : pieces) n += p.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
  fs::path dir = fs::temp_directory_path() / ("horavel-list-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Pty line = OpenRawPty(), bare = OpenRawPty();
  if (line.master < 0 || bare.master < 0) {
    std::fprintf(stderr, "no ptys\n");
    return 1;
  }
  MakeBank(dir, line.name);

  // The slave stays open here too: until the program has opened its line, a
  // pty without any slave would read as hung up.
  pid_t program = StartProgram(dir);
  Caller caller(line.master);
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s (log: %s); the caller saw:\n%s\n", what, (dir / "horavel.log").c_str(),
                 caller.Seen().c_str());
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    return 1;
  };
  const std::string menuEnd = horavel::BottomFrameLine() + "\r\n";
  if (!caller.WaitFor(menuEnd) || !caller.Key('p') || !caller.WaitFor(menuEnd))
    return fail("the visit did not reach the President's menu");

  // The first listing (the warm-up) is what the floor replays; every later
  // one must bring the same bytes.
  std::vector<std::string> pieces;
  bool same = true, stalled = false;
  auto list = [&] {
    std::vector<std::string> got = caller.List();
    if (got.empty()) stalled = true;
    if (pieces.empty()) pieces = got;
    else same = same && got == pieces;
  };
  Switches programBefore = SwitchesOf(program);
  Cpu programCpuBefore = CpuOf(program);
  horavel::bench::Figures programTimes = horavel::bench::Time(runs, list);
  Switches programAfter = SwitchesOf(program);
  Cpu programCpuAfter = CpuOf(program);
  if (stalled) return fail("a listing stalled");
  std::string programCalls = SystemCalls(program, dir / "strace-program.txt", [&] { return !caller.List().empty(); });
  long peakKb = StatusKb(program, "VmHWM");

  pid_t replay = StartReplay(bare, pieces, runs + 2);
  Caller bareCaller(bare.master);
  bool replayStalled = false;
  auto replayList = [&] { replayStalled = bareCaller.List().empty() || replayStalled; };
  Switches floorBefore = SwitchesOf(replay);
  Cpu floorCpuBefore = CpuOf(replay);
  horavel::bench::Figures floorTimes = horavel::bench::Time(runs, replayList);
  Switches floorAfter = SwitchesOf(replay);
  Cpu floorCpuAfter = CpuOf(replay);
  std::string floorCalls = SystemCalls(replay, dir / "strace-floor.txt", [&] { return !bareCaller.List().empty(); });
  waitpid(replay, nullptr, 0);

  if (!caller.Key('q')) kill(program, SIGTERM);
  int status = 0;
  waitpid(program, &status, 0);

  const double lists = runs + 1;
  std::printf("the list of %d patrons to a pty caller: %zu bytes in %zu pieces between keys%s\n",
              horavel::kMostPatrons, TotalBytes(pieces), pieces.size(), same ? "" : " (the listings DIFFERED)");
  horavel::bench::Print("list, pauses answered at once", programTimes, floorTimes, 1.5);
  std::printf("  context switches a listing: program %.0f voluntary, %.0f involuntary; floor %.0f, %.0f\n",
              static_cast<double>(programAfter.voluntary - programBefore.voluntary) / lists,
              static_cast<double>(programAfter.involuntary - programBefore.involuntary) / lists,
              static_cast<double>(floorAfter.voluntary - floorBefore.voluntary) / lists,
              static_cast<double>(floorAfter.involuntary - floorBefore.involuntary) / lists);
  std::printf("  CPU a listing: program %.0f ms user, %.0f ms system; floor %.0f ms user, %.0f ms system\n",
              (programCpuAfter.user - programCpuBefore.user) / lists,
              (programCpuAfter.system - programCpuBefore.system) / lists,
              (floorCpuAfter.user - floorCpuBefore.user) / lists,
              (floorCpuAfter.system - floorCpuBefore.system) / lists);
  std::printf("  system calls a listing: program %s\n", programCalls.empty() ? "not measured" : programCalls.c_str());
  std::printf("                          floor   %s\n", floorCalls.empty() ? "not measured" : floorCalls.c_str());
  std::printf("  peak memory of the program: %ld kB\n", peakKb);
  if (replayStalled) std::printf("  the replay stalled\n");
  if (!std::getenv("HORAVEL_BENCH_KEEP")) fs::remove_all(dir);
  return same && !replayStalled && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
