// One field of a process's /proc status, for the benchmarks that print
// memory or wait for a tracer.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace horavel::bench {

// The number after "field:" in the status of `pid` (this process when 0),
// -1 when it cannot be read. Sizes there are in kB.
inline long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + (pid > 0 ? std::to_string(pid) : std::string("self")) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

}  // namespace horavel::bench
