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
#   tools/demo.sh --host unix  the host's UNIX build plays the BBS: the demo's
#                            horavel.cfg gets the lines it needs for the visit
# Any other words are horavel-host's options, for example
#   tools/demo.sh --line com1 --caller link=/tmp/caller    (then: picocom /tmp/caller)
#   tools/demo.sh --host unix --line stdio --caller link=/tmp/caller
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bbs="$build/demo-bbs"
sysop=false
host=dos
host_options=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --sysop) sysop=true ;;
    --fresh) rm -rf "$bbs" ;;
    --host)
      host_options+=(--host)
      if ((i + 1 < ${#args[@]})); then
        i=$((i + 1))
        host=${args[i]}
        host_options+=("$host")
      fi
      ;;
    *) host_options+=("${args[i]}") ;;
  esac
done
# The President's level; an ordinary caller has 5 on the DOS host, 1 on the UNIX build.
if $sysop; then
  privilege=10
elif [ "$host" = unix ]; then
  privilege=1
else
  privilege=5
fi

source "$root/tools/install_missing.sh"
install_missing cmake:cmake make:make g++:g++
# A build directory made earlier (by tools/test.sh, say) keeps its own build type.
configure=(-S "$root" -B "$build")
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# Every program the README names, so that each of its examples works after
# the demo; a first build takes a minute or two, later ones a moment.
echo "Building Horavel in $build ..."
cmake "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target horavel horavel-host horavel-ptyline horavel-lastuser horavel-check \
  horavel-serial-bench horavel-lookup-bench horavel-idle-bench \
  >/dev/null

if [ ! -d "$bbs" ]; then
  mkdir -p "$bbs"
  cp "$root"/demo/* "$bbs"/
fi
# The UNIX build leaves its own record in node/NN/ and relays a telnet
# client to /STDIO, which horavel.cfg must say. The lines are added for its
# visits only: with them the DOS host's record would be refused or not found.
cfg="$bbs/horavel.cfg"
unix_mark="; Added by tools/demo.sh --host unix, taken out again without it:"
unix_lines=("callerrecord unix" "callerfile node/%t/lastus.bbs" "stdio telnet")
if [ -f "$cfg" ] && grep -qxF "$unix_mark" "$cfg"; then
  awk -v mark="$unix_mark" -v added="$(printf '%s\n' "${unix_lines[@]}")" '
    BEGIN { n = split(added, lines, "\n"); for (i = 1; i <= n; i++) known[lines[i]] = 1 }
    $0 == mark { after = 1; next }
    after && ($0 in known) { next }
    { after = 0; print }' "$cfg" >"$cfg.new"
  mv "$cfg.new" "$cfg"
fi
if [ "$host" = unix ]; then
  printf '%s\n' "$unix_mark" "${unix_lines[@]}" >>"$cfg"
fi
echo "Demo BBS: $bbs"
exec "$build/tools/horavel-host" --dir "$bbs" --name "Sam Sample" --minutes 60 --ansi --privilege "$privilege" \
  ${host_options[@]+"${host_options[@]}"}
