#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds Horavel three times
# (plain, with AddressSanitizer and UndefinedBehaviorSanitizer, and a clang++
# Release build) and runs the whole test suite on each, the one-minute visit
# on real terminals (label slow) in the plain build only. Warnings are
# errors here, so a new warning from either compiler shows at once.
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

run_suite "$root/build" "" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON
run_suite "$root/build-asan" "-LE slow" -DCMAKE_BUILD_TYPE=Debug -DHORAVEL_TESTS=ON -DHORAVEL_SANITIZE=ON \
  -DHORAVEL_WERROR=ON
run_suite "$root/build-clang" "-LE slow" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++
