#!/usr/bin/env bash
# Peak memory (maximum resident set size, KiB) of the start-up and of the
# description mode (/a) when the parameter file, the access-class file and
# the description source are 1 GiB each (sparse: their tails are NUL bytes).
# Usage: bench/peak_memory.sh BUILD_DIR
set -eu
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tav-demo" "$work/demo" >/dev/null
cd "$work/demo"
cp LASTUSER.BBS LASTUS01.BBS 2>/dev/null || true
measure() { # label, args...
  local label=$1; shift
  /usr/bin/time -f %M -o "$work/rss" "$build/tav" "$@" </dev/null >/dev/null 2>&1 || true
  printf '%-42s %8s KiB\n' "$label" "$(tail -1 "$work/rss")"
}
printf 'Likes chess.\nCalls at night.\n' >DESC.TXT
measure "start-up, small files" /g1
measure "/a, small source" /a01 DESC.TXT
truncate -s 1G COR.PRM ACCESS.DAT
truncate -s 1G DESC.TXT
measure "start-up, 1 GiB parameter/class files" /g1
measure "/a, 1 GiB source and parameter file" /a01 DESC.TXT
