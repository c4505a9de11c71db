#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in build-fuzz/ (clang++, with
# AddressSanitizer and UndefinedBehaviorSanitizer), replays each target's
# seeds in fuzz/corpus/NAME/ once, then fuzzes each for a few seconds.
#
#   tools/fuzz.sh                      every target, 6 seconds each
#   tools/fuzz.sh 600 patron_store     one target (or several) for 10 minutes each
#   tools/fuzz.sh 0                    the seeds only
#
# New inputs go to build-fuzz/corpus/NAME/, never into the repository; a
# failing input is left in build-fuzz/artifacts/ and fails the run. Where
# clang++ cannot link libFuzzer, the step says so and is skipped.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-6}
shift || true
build="$root/build-fuzz"

skip() {
  echo "Fuzz step skipped: $*"
  exit 0
}
command -v clang++ >/dev/null || skip "clang++ is not installed"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/why"; then
  skip "clang++ cannot link libFuzzer here ($(grep -m1 -iE 'cannot find|error' "$probe/why" || head -n1 "$probe/why"))"
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHORAVEL_FUZZ=ON -DHORAVEL_TESTS=OFF -DHORAVEL_WERROR=ON >/dev/null
cmake --build "$build" --target horavel_fuzz -j"$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do names+=("$(basename "$source" _fuzz.cpp)"); done
fi
mkdir -p "$build/artifacts" "$build/logs"
failed=0
for name in "${names[@]}"; do
  binary="$build/fuzz/${name}_fuzz"
  seeds="$root/fuzz/corpus/$name"
  log="$build/logs/$name.log"
  [ -x "$binary" ] || { echo "fuzz $name: no such target" >&2; failed=1; continue; }
  options=(-artifact_prefix="$build/artifacts/$name-" -timeout=10 -print_final_stats=1)
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")
  # Each seed once, then new inputs for the given time.
  if ! "$binary" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "fuzz $name: a seed fails (log: $log)"
    tail -n 30 "$log"
    failed=1
    continue
  fi
  replayed=$(find "$seeds" -type f | wc -l)
  if [ "$seconds" -gt 0 ]; then
    mkdir -p "$build/corpus/$name"
    if ! "$binary" "${options[@]}" -max_total_time="$seconds" "$build/corpus/$name" "$seeds" >"$log" 2>&1; then
      echo "fuzz $name: an input fails, kept in $build/artifacts/ (log: $log)"
      tail -n 30 "$log"
      failed=1
      continue
    fi
  fi
  figures=$(grep -m1 -o 'DONE .*' "$log" | sed 's/DONE *//; s/ lim:.*//' || true)
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [ "$seconds" -gt 0 ] || runs=""
  echo "fuzz $name: $replayed seeds replayed${runs:+; $runs runs in $seconds s}${figures:+, $figures}"
done
exit "$failed"
