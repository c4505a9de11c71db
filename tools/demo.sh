#!/usr/bin/env bash
# Builds Horavel and starts a visit in a ready-made demo BBS directory, in
# local mode, for the sample caller "Sam Sample". The directory is kept in
# build/demo-bbs between runs (the bank's files persist like on a real BBS);
# every run gives the caller a fresh session of 60 minutes.
#   tools/demo.sh            a visit as an ordinary patron
#   tools/demo.sh --sysop    a visit with the President's access level
#   tools/demo.sh --fresh    start again from an empty bank
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bbs="$build/demo-bbs"
privilege=5
for arg in "$@"; do
  case "$arg" in
    --sysop) privilege=10 ;;
    --fresh) rm -rf "$bbs" ;;
    *) echo "usage: tools/demo.sh [--sysop] [--fresh]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target horavel horavel-lastuser >/dev/null

if [ ! -d "$bbs" ]; then
  mkdir -p "$bbs"
  cp "$root"/demo/* "$bbs"/
fi
cd "$bbs"
"$build/tools/horavel-lastuser" write lastuser.bbs --name "Sam Sample" --minutes 60 --ansi --privilege "$privilege"
before=$("$build/tools/horavel-lastuser" show lastuser.bbs | sed -n 's/^minutes left: //p')

status=0
"$build/horavel" /LOCAL || status=$?

after=$("$build/tools/horavel-lastuser" show lastuser.bbs | sed -n 's/^minutes left: //p')
echo
echo "Demo BBS: $bbs (exit status $status)"
echo "Sam Sample's minutes left: $before before the visit, $after after it."
echo "The host log: $bbs/horavel.log"
