// The login lookup on a full patron file (32,767 records, the caller last),
// against `cat` of the same file, measured in one run. Prints the medians and
// their ratio, and the record-by-record reading the lookup replaced.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/activity_log.h"
#include "data/patron_store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/error_trap.h"

// Fills a scratch horavel.usr, opens it through a PatronStore and times three ways through it with
// MedianMs: the store's own search by name, one Read per record, and a spawned cat. The exit
// status depends on whether each search found the last record, not on the timings. The scratch
// directory carries the process id, so runs side by side do not share files.
extern char** environ;

namespace {

using horavel::PatronRecord;

// Runs the work once untimed, then `runs` times, which must be at least 1. An odd count has a true
// middle: 31 runs take index 15 of the sorted times, 5 take index 2.
double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  work();  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Waiting for the child makes the measured time cover the whole process, from its start to its
// exit.
void Cat(const std::string& path) {
  pid_t pid = 0;
  std::string devnull = "/dev/null";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, devnull.c_str(), O_WRONLY, 0);
  std::string cat = "cat";
  char* argv[] = {cat.data(), const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("horavel-lookup-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const int count = horavel::kMostPatrons;
  {
    // The enclosing block closes the stream, so the records are flushed before the store opens the
    // file.
    std::ofstream usr(dir / "horavel.usr", std::ios::binary);
    for (int i = 1; i <= count; ++i) {
      PatronRecord r;
      r.SetName(i == count ? "The Caller" : "Patron number " + std::to_string(i));
      auto bytes = r.Encode();
      usr.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  horavel::PosixFiles files(dir.string());
  horavel::SystemClock clock;
  horavel::ErrorTrap trap;
  horavel::ActivityLog log(files, clock, trap);
  horavel::PatronStore patrons(files, trap, log);
  patrons.Open(false);
  const std::string caller = PatronRecord::Padded("The Caller", PatronRecord::kNameWidth);

  const int runs = 31;
  bool found = true;
  double lookup = MedianMs(runs, [&] {
    PatronRecord record;
    // The search stands left of &&, so it still runs after a miss, and one miss in any run keeps
    // found false.
    found = patrons.NumberOfName(caller, 1, count, &record) == count && found;
  });
  double oneByOne = MedianMs(5, [&] {
    PatronRecord record;
    // The int counter can step past the last number and end the loop, while each number passed to
    // Read still fits 16 bits.
    for (int n = 1; n <= count; ++n) {
      patrons.Read(static_cast<std::int16_t>(n), record);
      if (record.name == caller) break;
    }
  });
  double cat = MedianMs(runs, [&] { Cat((dir / "horavel.usr").string()); });

  std::printf("patron file: %d records, %d bytes, the caller last\n", count, count * 66);
  std::printf("lookup (blocks of 1024 records): %8.3f ms  (median of %d)\n", lookup, runs);
  std::printf("cat of the file (a whole process): %6.3f ms  (median of %d)\n", cat, runs);
  std::printf("lookup / cat: %.2f  (target 1.5 or less)\n", lookup / cat);
  std::printf("record by record, as before: %8.3f ms = %.1f x cat\n", oneByOne, oneByOne / cat);
  fs::remove_all(dir);
  return found ? 0 : 1;
}
