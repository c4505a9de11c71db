#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds Horavel three times
# (plain, with AddressSanitizer and UndefinedBehaviorSanitizer, and a clang++
# Release build) and runs the whole test suite on each. Warnings are errors
# here, so a new warning from either compiler shows at once.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

source "$root/tools/install_missing.sh"
# strace for the injected write failures; tmux for the visits on real
# terminals; man and groff render the manual pages with warnings as failures.
install_missing cmake:cmake g++:g++ clang++:clang make:make strace:strace tmux:tmux man:man-db groff:groff-base \
  /usr/include/gtest/gtest.h:libgtest-dev

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$jobs"
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DHORAVEL_TESTS=ON -DHORAVEL_SANITIZE=ON -DHORAVEL_WERROR=ON
run_suite "$root/build-clang" -DCMAKE_BUILD_TYPE=Release -DHORAVEL_TESTS=ON -DHORAVEL_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++

# The fuzz targets: each one's seeds replayed, then a few seconds of fuzzing
# (tools/fuzz.sh says why it skips where clang++ cannot link libFuzzer).
install_missing "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a"):libclang-rt-dev" || true
"$root/tools/fuzz.sh"
