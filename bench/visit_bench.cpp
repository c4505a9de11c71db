// A short visit of the built program: a new patron, a deposit, quit, with
// the caller on a pty and no operator's console, against a floor program
// (horavel-visit-floor) that sends the same bytes, screen by screen, reads
// the same keys and writes the same files with the same flushes. Prints,
// for both, the time to the first screen and the whole visit without the
// one-second pause at leaving, with their ratio; then the system calls of
// one visit of each, and how often each file of the bank was opened.
//   horavel-visit-bench [runs] [program]     (7 runs, the built program)
//
// The pause: the floor times its own one-second sleep, made the same way
// as the program's; the median of those lengths is taken out of both.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bench_figures.h"
#include "bench_visit.h"

namespace {

using namespace horavel::bench;

// A patron who has an account: a deposit and quit, no new-patron text.
const std::vector<Step>& KnownPatronVisit() {
  static const std::vector<Step> steps = {
      {"minutes in your account.", "d"},
      {"How much will this deposit be? ", "10\r"},
      {"minutes in your account.", "q"},
  };
  return steps;
}

const std::vector<Step>& ShortVisit() {
  static const std::vector<Step> steps = {
      {"Press ANY key", "x"},
      {"minutes in your account.", "d"},
      {"How much will this deposit be? ", "10\r"},
      {"minutes in your account.", "q"},
  };
  return steps;
}

// The floor's commands for the recorded screens: what the program does
// between the caller's keys, as the least that does it.
std::string FloorScript(const VisitRun& recorded) {
  const std::vector<std::size_t>& at = recorded.screens;
  auto send = [&](std::size_t i) {
    std::size_t from = i == 0 ? 0 : at[i - 1];
    std::size_t to = i < at.size() ? at[i] : recorded.received.size();
    return "W " + std::to_string(to - from) + " ";
  };
  std::string commands = "A " + send(0) + "R 1 S L L L " + send(1) + "R 1 " + send(2) + "R 3 L " + send(3) +
                         "R 1 " + send(4) + "P S C L L";
  return commands + "\n" + recorded.received;
}

std::vector<std::string> Traced(const std::string& how, const fs::path& out, std::vector<std::string> argv) {
  std::vector<std::string> traced = {"strace", "-f", "-q", "-o", out.string()};
  if (how == "count") traced.push_back("-c");
  else traced.insert(traced.end(), {"-e", "trace=open,openat,creat"});
  traced.insert(traced.end(), argv.begin(), argv.end());
  return traced;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
  const std::string program = argc > 2 ? argv[2] : HORAVEL_BINARY;
  const fs::path dir = fs::temp_directory_path() / ("horavel-visit-bench-" + std::to_string(getpid()));
  CallerLine line;
  if (!line.Ok()) {
    std::fprintf(stderr, "no pty\n");
    return 1;
  }
  Bank bank{dir};
  bank.Write(line.Name());
  const std::vector<std::string> programArgs = {program, "/COM1"};
  const fs::path script = dir / "floor.script", pauseFile = dir / "floor.pause";
  const std::vector<std::string> floorArgs = {HORAVEL_FLOOR, script.string(), line.Name()};

  // The recording: each screen complete before its keys go.
  bank.Empty();
  VisitRun recorded = DriveVisit(dir, programArgs, line, ShortVisit(), nullptr, 150);
  if (!recorded.ok || recorded.status != 0) {
    std::fprintf(stderr, "the recording visit failed (%s, status %d); the caller saw:\n%s\n", recorded.problem.c_str(),
                 recorded.status, recorded.received.c_str());
    return 1;
  }
  std::ofstream(script, std::ios::binary) << FloorScript(recorded);

  std::vector<double> firstProgram, firstFloor, endProgram, endFloor, pauses, peakProgram, peakFloor;
  int differed = 0;
  for (int i = 0; i <= runs; ++i) {
    // The first of each is a warm-up.
    bank.Empty();
    bank.Caller();
    VisitRun p = DriveVisit(dir, programArgs, line, ShortVisit(), &recorded.screens);
    bank.Empty();
    bank.Caller();
    VisitRun f = DriveVisit(dir, floorArgs, line, ShortVisit(), &recorded.screens, 0, &pauseFile);
    if (!p.ok || p.status != 0 || !f.ok || f.status != 0) {
      std::fprintf(stderr, "a visit failed: program %s (status %d), floor %s (status %d)\n", p.problem.c_str(),
                   p.status, f.problem.c_str(), f.status);
      return 1;
    }
    if (p.received != recorded.received) ++differed;
    std::ifstream in(pauseFile);
    long pauseUs = 0;
    in >> pauseUs;
    if (i == 0) continue;
    peakProgram.push_back(static_cast<double>(p.peakKb));
    peakFloor.push_back(static_cast<double>(f.peakKb));
    firstProgram.push_back(p.firstScreenMs);
    firstFloor.push_back(f.firstScreenMs);
    endProgram.push_back(p.endMs);
    endFloor.push_back(f.endMs - static_cast<double>(pauseUs) / 1000);
    pauses.push_back(static_cast<double>(pauseUs) / 1000);
  }
  const double pause = Of(pauses).median;
  for (double& ms : endProgram) ms -= pause;

  std::printf("a short visit (new patron, deposit 10, quit), caller on a pty, %d runs, %zu bytes to the caller\n", runs,
              recorded.received.size());
  std::printf("the pause at leaving, timed in the floor: %.3f ms (median), taken out of both\n", pause);
  Print("start-up to the first screen", Of(firstProgram), Of(firstFloor), 1.5);
  Print("the visit without the pause", Of(endProgram), Of(endFloor), 2.0);
  if (differed > 0) std::printf("note: %d visits sent other bytes than the recording\n", differed);
  const Figures programKb = Of(peakProgram), floorKb = Of(peakFloor);
  std::printf("peak resident memory (VmHWM)                 program %6.0f %6.0f %6.0f kB     floor %6.0f %6.0f %6.0f kB"
              "  (program under 4096 kB: %s)\n",
              programKb.min, programKb.median, programKb.max, floorKb.min, floorKb.median, floorKb.max,
              programKb.max < 4096 ? "met" : "NOT met");

  // The same deposit by the last of 32,767 patrons: the lookup reads the
  // whole file. Its time and memory, with no floor of its own.
  {
    bank.Full(32767);
    std::vector<double> ms, kb;
    for (int i = 0; i <= runs; ++i) {
      bank.Caller();
      VisitRun r = DriveVisit(dir, programArgs, line, KnownPatronVisit());
      if (!r.ok || r.status != 0) {
        std::fprintf(stderr, "the visit at 32,767 patrons failed (%s, status %d)\n", r.problem.c_str(), r.status);
        return 1;
      }
      if (i == 0) continue;
      ms.push_back(r.endMs);
      kb.push_back(static_cast<double>(r.peakKb));
    }
    const Figures time = Of(ms), memory = Of(kb);
    std::printf("32,767 patrons, the last deposits 10 and quits: %8.3f %8.3f %8.3f ms with the pause,"
                " peak %6.0f %6.0f %6.0f kB  (under 4096 kB: %s)\n",
                time.min, time.median, time.max, memory.min, memory.median, memory.max,
                memory.max < 4096 ? "met" : "NOT met");
  }

  // One visit of each under strace: every call counted, then the openings.
  if (!std::getenv("HORAVEL_BENCH_NO_STRACE") && std::system("strace -V >/dev/null 2>&1") == 0) {
    const fs::path counted = dir / "strace.count", opened = dir / "strace.open";
    struct Traces {
      std::map<std::string, long> calls;
      std::map<std::string, int> opens;
    } traces[2];
    const std::vector<std::string>* who[2] = {&programArgs, &floorArgs};
    for (int k = 0; k < 2; ++k) {
      for (const std::string how : {"count", "open"}) {
        bank.Empty();
        bank.Caller();
        VisitRun r = DriveVisit(dir, Traced(how, how == "count" ? counted : opened, *who[k]), line, ShortVisit(),
                                &recorded.screens, 0, k == 1 ? &pauseFile : nullptr);
        if (!r.ok) std::fprintf(stderr, "a traced visit failed: %s\n", r.problem.c_str());
      }
      traces[k].calls = StraceCounts(counted);
      traces[k].opens = OpensPerFile(opened);
    }
    std::printf("system calls of one visit (strace -c -f): program %ld, floor %ld\n", traces[0].calls["total"],
                traces[1].calls["total"]);
    std::vector<std::pair<long, std::string>> top;
    for (const auto& [name, n] : traces[0].calls)
      if (name != "total") top.push_back({n, name});
    std::sort(top.rbegin(), top.rend());
    std::printf("  the program's most frequent:");
    for (std::size_t i = 0; i < top.size() && i < 10; ++i) std::printf(" %s %ld", top[i].second.c_str(), top[i].first);
    std::printf("\n  openings per file, program / floor:");
    for (const char* f : {"horavel.cfg", "lastuser.bbs", "newuser.txt", "horavel.usr", "horavel.hdr", "horavel.lck",
                          "horavel.in", "horavel.log"})
      std::printf(" %s %d/%d", f, traces[0].opens[f], traces[1].opens[f]);
    std::printf("\n");
  }
  if (!std::getenv("HORAVEL_BENCH_KEEP")) fs::remove_all(dir);
  return 0;
}
