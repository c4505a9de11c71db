#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds Horavel three times
# (plain, with AddressSanitizer and UndefinedBehaviorSanitizer, and a clang++
# Release build) and runs the whole test suite on each. Warnings are errors
# here, so a new warning from either compiler shows at once.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v clang++ >/dev/null || missing+=(clang)
command -v make >/dev/null || missing+=(make)
command -v strace >/dev/null || missing+=(strace)
command -v tmux >/dev/null || missing+=(tmux)
# The manual pages are rendered with warnings as failures.
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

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
