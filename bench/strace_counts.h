// The system calls of a process as `strace -c -f` counts them, for the
// benchmarks that print them beside their times.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace horavel::bench {

// Attaches `strace -c -f` to `pid` and its threads, writing its summary to
// `out` once the tracer gets SIGINT; its own output goes nowhere.
inline pid_t AttachStrace(pid_t pid, const std::filesystem::path& out) {
  pid_t tracer = fork();
  if (tracer == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string p = std::to_string(pid), file = out.string();
    execlp("strace", "strace", "-c", "-f", "-q", "-o", file.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return tracer;
}

// A summary of `strace -c`: name to calls, "total" for the sum.
inline std::map<std::string, long> StraceCounts(const std::filesystem::path& summary) {
  std::map<std::string, long> calls;
  std::ifstream in(summary);
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    // "% time seconds usecs/call calls [errors] syscall"; the total line has no usecs/call.
    if (words.size() >= 4 && words.back() == "total") {
      calls["total"] = std::atol(words[3].c_str());
    } else if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[0][0]))) {
      calls[words.back()] = std::atol(words[3].c_str());
    }
  }
  return calls;
}

}  // namespace horavel::bench
