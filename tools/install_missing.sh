# Sourced by tools/demo.sh and tools/test.sh: installs, with apt-get, the
# packages whose commands or files are missing. Each argument is
# "command-or-path:package"; a path starts with a slash.
install_missing() {
  local missing=() want thing package
  for want in "$@"; do
    thing=${want%%:*}
    package=${want#*:}
    if [[ $thing == /* ]]; then
      [ -e "$thing" ] || missing+=("$package")
    else
      command -v "$thing" >/dev/null || missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "Please install: ${missing[*]} (this machine has no apt-get)" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
