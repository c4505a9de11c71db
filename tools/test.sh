#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds Horavel three times
# (plain, with AddressSanitizer and UndefinedBehaviorSanitizer, and a clang++
# Release build) and runs the whole test suite on each, the one-minute visit
# on real terminals (label slow) in the plain build only. A fourth, small
# build with ThreadSanitizer runs the tests of the line's thread. Warnings
# are errors here, so a new warning from either compiler shows at once.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

source "$root/tools/install_missing.sh"
# strace for the injected write failures; tmux for the visits on real
# terminals; man and groff render the manual pages with warnings as failures.
install_missing cmake:cmake g++:g++ clang++:clang make:make strace:strace tmux:tmux man:man-db groff:groff-base \
  /usr/include/gtest/gtest.h:libgtest-dev

jobs=$(nproc)
# $1 the build directory, $2 ctest's options for which tests to run (empty:
# all of them), then the options for cmake.
run_suite() {
  local dir=$1 tests=$2
  shift 2
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  # shellcheck disable=SC2086 # $tests is a list of options
  ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$jobs" $tests
}

# The tests that run the line's thread: the descriptor and tty line drivers
# (serial_tests), the UART driver on the emulated PC, whose interrupts come
# from a thread of their own (uart_tests), and the built program on every kind of host line, started
# by the tests themselves (host_line_tests, and flooded by a hostile caller
# in hostile_lines_tests) and by horavel-host (host_tests), built with
# ThreadSanitizer. A race halts the program it
# is in; every report is kept in build-tsan/tsan-report.PID and shown.
run_thread_checks() {
  local dir=$root/build-tsan
  local arch
  arch=$(uname -m)
  mkdir -p "$dir"
  # Some kernels randomize mmap addresses with more bits than the
  # sanitizer's memory layout allows, and every instrumented program then
  # dies at start. A probe finds out: without randomization (setarch -R)
  # the run can still go; where even that is refused, the machine and not
  # the program is at fault, and the checks are left out with a note.
  local probe=$dir/tsan-probe run=()
  if ! printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' |
    "${CXX:-c++}" -x c++ -std=c++20 -fsanitize=thread -pthread - -o "$probe" 2>"$probe.err"; then
    echo "The compiler builds no ThreadSanitizer program here ($(head -n 1 "$probe.err")):" \
      "the thread checks are left out" >&2
    return 0
  fi
  if ! "$probe" 2>"$probe.err"; then
    if setarch "$arch" -R "$probe" 2>/dev/null; then
      echo "ThreadSanitizer does not run with this kernel's address randomization ($(head -n 1 "$probe.err")):" \
        "the thread checks run under setarch -R"
      run=(setarch "$arch" -R)
    else
      echo "ThreadSanitizer cannot run on this machine ($(head -n 1 "$probe.err")): the thread checks are left out" >&2
      return 0
    fi
  fi
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHORAVEL_TESTS=ON -DHORAVEL_TSAN=ON \
    -DHORAVEL_WERROR=ON >/dev/null
  # The build runs the test binaries to list their tests: under setarch too.
  ${run[@]+"${run[@]}"} cmake --build "$dir" -j"$jobs" \
    --target serial_tests uart_tests host_line_tests hostile_lines_tests host_tests
  rm -f "$dir"/tsan-report.*
  local status=0
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$dir/tsan-report" \
    ${run[@]+"${run[@]}"} ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$jobs" \
    -L '^(serial_tests|uart_tests|host_line_tests|hostile_lines_tests|host_tests)$' || status=$?
  if compgen -G "$dir/tsan-report.*" >/dev/null; then
    cat "$dir"/tsan-report.*
    echo "ThreadSanitizer reported the races above" >&2
    return 1
  fi
  return "$status"
}

run_suite "$root/build" "" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON
run_suite "$root/build-asan" "-LE slow" -DCMAKE_BUILD_TYPE=Debug -DHORAVEL_TESTS=ON -DHORAVEL_SANITIZE=ON \
  -DHORAVEL_WERROR=ON
run_suite "$root/build-clang" "-LE slow" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++
run_thread_checks

# The fuzz targets: each one's seeds replayed, then a few seconds of fuzzing
# (tools/fuzz.sh says why it skips where clang++ cannot link libFuzzer).
install_missing "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a"):libclang-rt-dev" || true
"$root/tools/fuzz.sh"
