// The login lookup on a full patron file (32,767 records, the caller last),
// against an in-process block read of the same file, measured in one run;
// and the record-by-record reading the lookup replaced, for comparison.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_figures.h"
#include "block_read.h"
#include "data/activity_log.h"
#include "data/patron_store.h"
#include "platform/clock.h"
#include "platform/error_trap.h"
#include "platform/files.h"

// Fills a temporary directory with a patron file, opens a PatronStore on it and times a block
// read, NumberOfName and a loop of Read calls, in that order. Both store timings are printed
// against the one block-read floor. The exit status tells only whether NumberOfName returned the
// last number in every run; slow times do not change it.
int main() {
  namespace fs = std::filesystem;
  namespace hb = horavel::bench;
  using horavel::PatronRecord;
  fs::path dir = fs::temp_directory_path() / ("horavel-lookup-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const int count = horavel::kMostPatrons;
  {
    // The enclosing block closes the stream, so its buffered records are written out before the
    // store opens the file.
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
  const std::string path = (dir / "horavel.usr").string();

  const int runs = 31;
  bool found = true;
  hb::Figures floor = hb::Time(runs, [&] { hb::BlockRead(path); });
  // Reset after the floor and read before the one-by-one loop, so the peak covers the lookup runs
  // alone.
  hb::ResetPeak();
  hb::Figures lookup = hb::Time(runs, [&] {
    PatronRecord record;
    // The call stands left of &&, so the lookup still runs in full after a miss, and one miss
    // keeps found false.
    found = patrons.NumberOfName(caller, 1, count, &record) == count && found;
  });
  const long peak = hb::PeakKiB();
  hb::Figures oneByOne = hb::Time(5, [&] {
    PatronRecord record;
    for (int n = 1; n <= count; ++n) {
      // n is an int because it must reach 32,768 to end the loop, one more than an int16_t holds.
      patrons.Read(static_cast<std::int16_t>(n), record);
      if (record.name == caller) break;
    }
  });

  std::printf("patron file: %d records, %d bytes, the caller last\n", count, count * 66);
  hb::Print("lookup (RecordBlocks)", lookup, floor, 1.5);
  std::printf("%-44s peak memory (VmHWM) %ld KiB\n", "", peak);
  hb::Print("record by record, as before", oneByOne, floor);
  std::printf("the floor: a block read of the file in this process\n");
  fs::remove_all(dir);
  return found ? 0 : 1;
}
