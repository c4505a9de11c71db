// The floors of the benchmarks that read or rewrite horavel.usr: what a
// program that only moves the file's bytes would spend, measured in the same
// run. Blocks of 1024 records, as the program reads.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "proc_status.h"

namespace horavel::bench {

inline constexpr std::size_t kFloorBlockBytes = 1024 * 66;

// Reads the whole file in blocks into one buffer; gives the bytes read.
inline std::size_t BlockRead(const std::string& path) {
  static std::vector<char> block(kFloorBlockBytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(total));
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

// Copies `from` to `to` in blocks, flushes the copy and renames it over
// `from`: the least a rewrite of the file that survives a crash costs.
inline bool CopySyncRename(const std::string& from, const std::string& to) {
  static std::vector<char> block(kFloorBlockBytes);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  for (off_t at = 0; ok;) {
    ssize_t n = ::pread(in, block.data(), block.size(), at);
    if (n <= 0) break;
    ok = ::pwrite(out, block.data(), static_cast<std::size_t>(n), at) == n;
    at += n;
  }
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok && std::rename(to.c_str(), from.c_str()) == 0;
}

// The process's peak resident memory (VmHWM) in KiB, and a fresh start for
// it, so that each operation's own peak can be read.
inline long PeakKiB() { return StatusKb(0, "VmHWM"); }
inline void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace horavel::bench
