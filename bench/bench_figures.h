// Timing for the benchmarks: one piece of work run several times, and the
// program's figures printed beside a floor measured in the same run, with
// their ratio. Benchmarks print; they never pass or fail on a figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace horavel::bench {

struct Figures {
  double min = 0, median = 0, max = 0;  // milliseconds
};

// Runs `work` once to warm the caches, then `runs` times, timing each.
inline Figures Time(int runs, const std::function<void()>& work) {
  work();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// Figures taken elsewhere (say, by a child process reporting its own time).
inline Figures Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {};
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// One line: what, the program's min/median/max, the floor's, the ratio of the
// medians, and the target it is held to (0: none).
inline void Print(const char* what, const Figures& program, const Figures& floor, double target = 0) {
  double ratio = floor.median > 0 ? program.median / floor.median : 0;
  std::printf("%-44s program %8.3f %8.3f %8.3f ms  floor %8.3f %8.3f %8.3f ms  ratio %5.2f", what, program.min,
              program.median, program.max, floor.min, floor.median, floor.max, ratio);
  if (target > 0) std::printf("  (target <= %.2f: %s)", target, ratio <= target ? "met" : "NOT met");
  std::printf("\n");
}

}  // namespace horavel::bench
