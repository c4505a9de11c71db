// The scans over every record of a full patron file (32,767 records): the
// transfer's search with no match, today's totals and the list with a
// keyword that matches nobody, each against an in-process block read of the
// same file, and the kill of the last patron against copy + fsync + rename
// of the file; all in one run, with each operation's peak memory (VmHWM,
// which /proc/self/clear_refs sets back before it).
//   horavel-scan-bench [runs [only]]   (15 runs by default; `only` one of
//   search, totals, list, kill, for a profiler)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bank/patron_search.h"
#include "block_read.h"
#include "bench_figures.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "president/kill_account.h"
#include "president/patron_list.h"
#include "president/todays_statistics.h"
#include "serial/device_line_driver.h"
#include "visit/visit_state.h"

namespace {

namespace fs = std::filesystem;
using horavel::PatronRecord;

constexpr int kPatrons = horavel::kMostPatrons;
const char* const kFirst[] = {"Ann", "Bob", "Cy", "Dora", "Edward", "Frances", "George", "Helen", "Ivan", "Joanne",
                              "Karl", "Linda", "Martin", "Nora", "Oscar", "Paula", "Quentin", "Rosa", "Samuel", "Tina"};
const char* const kLast[] = {"Smith",  "Jones",  "Young",    "Miller",   "Brown",   "Wilson", "Taylor", "Anderson",
                             "Thomas", "Jackson", "White",   "Harris",   "Martin",  "Thompson", "Garcia", "Martinez",
                             "Robinson", "Clark", "Lewis",   "Walker",   "Hall",    "Allen",  "Wright", "King"};

// Keys typed ahead: every run types what its operation asks for.
class TypedKeys final : public horavel::Keyboard {
 public:
  void Type(const std::string& text) {
    for (char c : text) keys_.emplace_back(1, c);
  }
  std::optional<std::string> PollKey() override {
    if (keys_.empty()) return std::nullopt;
    std::string key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  std::deque<std::string> keys_;
};

// The system's clock, except that a wait for a key (the program sleeps in
// short steps while it waits) finds one at once: the pauses are answered
// as soon as they come, and no key typed ahead is taken by the list.
class AnsweringClock final : public horavel::Clock {
 public:
  explicit AnsweringClock(TypedKeys& keys) : keys_(keys) {}
  horavel::LocalTime Now() override { return real_.Now(); }
  std::int64_t MonotonicMs() override { return real_.MonotonicMs(); }
  void SleepMs(int) override { keys_.Type("x"); }

 private:
  TypedKeys& keys_;
  horavel::SystemClock real_;
};

class NoShell final : public horavel::Shell {
 public:
  void RunInteractive() override {}
};

// Patrons of plain names, the President first and the patron the kill takes
// last; every one of today.
void WritePatrons(const fs::path& usr, const std::string& today) {
  std::ofstream out(usr, std::ios::binary | std::ios::trunc);
  unsigned seed = 12345;
  for (int i = 1; i <= kPatrons; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string name = kFirst[(seed >> 8) % 20];
    name.append(" ").append(kLast[(seed >> 16) % 24]);
    if (i % 7 == 0) name.append(" ").append(std::to_string(i));
    if (i == 1) name = "The President";
    if (i == kPatrons) name = "Walter Leaving";
    PatronRecord r;
    r.SetName(name);
    r.SetLastVisit(today);
    r.timeBalance = static_cast<std::int32_t>(seed % 500);
    r.depositedToday = 3;
    auto bytes = r.Encode();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

struct Bank {
  explicit Bank(const fs::path& at) : dir(at), files(at.string()), line(clock) {
    visit.config.log = "horavel.log";
    visit.log.SetPath("horavel.log");
  }
  fs::path dir;
  horavel::ScreenModel screen;
  TypedKeys keys;
  AnsweringClock clock{keys};
  horavel::PosixFiles files;
  NoShell shell;
  horavel::DeviceLineDriver line;
  horavel::Platform platform{screen, nullptr, keys, clock, files, shell, line};
  horavel::Visit visit{platform};
};

void Report(const char* what, const horavel::bench::Figures& program, const horavel::bench::Figures& floor,
            double target, std::pair<long, long> memory) {
  horavel::bench::Print(what, program, floor, target);
  std::printf("%-44s peak memory (VmHWM) %ld KiB, %ld KiB above the resident size before it\n", "",
              memory.first, memory.first - memory.second);
}

}  // namespace

int main(int argc, char** argv) {
  namespace hb = horavel::bench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string only = argc > 2 ? argv[2] : "";
  auto wanted = [&](const char* what) { return only.empty() || only == what; };
  fs::path dir = fs::temp_directory_path() / ("horavel-scan-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Bank bank(dir);
  horavel::Visit& visit = bank.visit;
  const std::string today = bank.clock.Now().Date();
  const fs::path usr = dir / horavel::kPatronFileName, kept = dir / "horavel.usr.full";
  WritePatrons(kept, today);
  fs::copy_file(kept, usr, fs::copy_options::overwrite_existing);
  visit.patrons.WritePatronCount(kPatrons);
  horavel::CallerRecord caller;
  caller.SetCallerName("The President");
  caller.SetMinutesLeft(60);
  visit.account.TakeCaller(caller);
  visit.patrons.ReadCheckedPatronCount();
  visit.patrons.Open(true);
  if (visit.account.Find() != horavel::LookupResult::kFound) return 1;
  horavel::BankSession session = visit.Session();

  std::printf("patron file: %d records, %d bytes\n", kPatrons, kPatrons * 66);
  // The floor timed anew beside each scan, so that both meet the same state of the machine.
  auto floorTime = [&] { return hb::Time(runs, [&] { hb::BlockRead(usr.string()); }); };
  // Each operation once more, alone, for its peak memory and the resident
  // size before it.
  auto peakOf = [&](const std::function<void()>& work) {
    hb::ResetPeak();
    const long before = hb::PeakKiB();
    work();
    return std::pair<long, long>{hb::PeakKiB(), before};
  };

  bool right = true;
  auto search = [&] {
    right = horavel::PatronSearch(visit.terminal, visit.account, visit.colours, "Nobody Here").status ==
                horavel::SearchStatus::kPassedOver &&
            right;
  };
  if (wanted("search")) Report("transfer search, no match", hb::Time(runs, search), floorTime(), 1.5, peakOf(search));

  auto totals = [&] { horavel::TodaysStatistics(session); };
  if (wanted("totals")) Report("today's totals", hb::Time(runs, totals), floorTime(), 1.5, peakOf(totals));

  auto list = [&] {
    bank.keys.Type("yNobody Here\r");
    horavel::ListPatrons(session, false);
  };
  if (wanted("list")) Report("list, keyword matching nobody", hb::Time(runs, list), floorTime(), 1.5, peakOf(list));

  // The kill of the last patron: the search runs through every record, the
  // copy rewrites the file. The file is put back between runs, untimed.
  std::vector<double> killMs, copyMs;
  std::pair<long, long> killPeak{0, 0};
  for (int i = 0; wanted("kill") && i <= runs; ++i) {
    fs::copy_file(kept, usr, fs::copy_options::overwrite_existing);
    visit.patrons.WritePatronCount(kPatrons);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("horavel.usr.removed", 0) == 0) fs::remove(entry.path());
    visit.patrons.Open(true);
    visit.account.ReloadOwnRecord();
    bank.keys.Type("Walter Leaving\ry");
    hb::ResetPeak();
    const long before = hb::PeakKiB();
    auto start = std::chrono::steady_clock::now();
    horavel::KillAccount(session);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (hb::PeakKiB() > killPeak.first) killPeak = {hb::PeakKiB(), before};
    right = fs::file_size(usr) == static_cast<std::uintmax_t>(kPatrons - 1) * 66 && right;
    start = std::chrono::steady_clock::now();
    hb::CopySyncRename(kept.string(), (dir / "horavel.copy").string());
    double copy = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i == 0) continue;  // the first warms the caches
    killMs.push_back(ms);
    copyMs.push_back(copy);
  }
  if (wanted("kill")) Report("kill of the last patron", hb::Of(killMs), hb::Of(copyMs), 1.5, killPeak);
  std::printf("the floors: a block read of the file in this process; for the kill, copy + fsync + rename\n");
  if (!right) std::printf("an operation did not do what it should\n");
  fs::remove_all(dir);
  return right ? 0 : 1;
}
