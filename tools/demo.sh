#!/usr/bin/env bash
# Builds Horavel and starts a visit in a ready-made demo BBS directory for the
# sample caller "Sam Sample" with 60 minutes, through horavel-host, which
# plays the BBS: it writes his last-user record, runs the program and prints
# what the visit left (his minutes, his account, the log lines, the exit
# status). The directory is kept in build/demo-bbs between runs (the bank's
# files persist like on a real BBS).
#   tools/demo.sh            a visit as an ordinary patron, on the local console
#   tools/demo.sh --sysop    a visit with the President's access level
#   tools/demo.sh --fresh    start again from an empty bank
# Any other words are horavel-host's options, for example
#   tools/demo.sh --line com1 --caller link=/tmp/caller    (then: picocom /tmp/caller)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bbs="$build/demo-bbs"
privilege=5
host_options=()
for arg in "$@"; do
  case "$arg" in
    --sysop) privilege=10 ;;
    --fresh) rm -rf "$bbs" ;;
    *) host_options+=("$arg") ;;
  esac
done

source "$root/tools/install_missing.sh"
install_missing cmake:cmake make:make g++:g++
# A build directory made earlier (by tools/test.sh, say) keeps its own build type.
configure=(-S "$root" -B "$build")
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target horavel horavel-host horavel-ptyline horavel-lastuser >/dev/null

if [ ! -d "$bbs" ]; then
  mkdir -p "$bbs"
  cp "$root"/demo/* "$bbs"/
fi
echo "Demo BBS: $bbs"
exec "$build/tools/horavel-host" --dir "$bbs" --name "Sam Sample" --minutes 60 --ansi --privilege "$privilege" \
  ${host_options[@]+"${host_options[@]}"}
