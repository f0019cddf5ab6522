#!/usr/bin/env bash
# Builds the release package, installs it on this machine, uses the installed
# tav on a demo installation, and removes it again, checking that nothing is
# left. Changes the machine: ./test runs it only as root under CI=true.
#   deb_install_check.sh SOURCE_DIR MKDEMO_BINARY
set -u
src=${1:?source dir} mkdemo=${2:?mkdemo binary}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if dpkg -s tav >/dev/null 2>&1; then
  echo "A tav package is installed already; not touching it." >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav-deb.XXXXXX")
socket="$scratch/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  dpkg -s tav >/dev/null 2>&1 && dpkg --purge tav >/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The package as users get it: a release build (no test hooks) for /usr.
build="$scratch/build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_FAULT_INJECTION=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr >/dev/null &&
  cmake --build "$build" --target tav >/dev/null &&
  (cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null) || { echo "FAIL: building the package" >&2; exit 1; }
deb=$(ls "$scratch"/pkg/tav_*.deb)

dpkg -i "$deb" >/dev/null || { echo "FAIL: dpkg -i $deb" >&2; exit 1; }
installed=$(dpkg -L tav)

[ "$(command -v tav)" = /usr/bin/tav ] || fail "tav is not /usr/bin/tav: $(command -v tav)"
[ "$(cd / && env -i PATH=/usr/bin:/bin tav --version)" = "tav 1.01" ] || fail "tav --version"
# Built hardened (position-independent, bound at start, read-only
# relocations, stack canaries, checked calls) and without the test hook.
bash "$src/tests/install/install_test.sh" hardening "$src" "$build" /usr/bin/tav || fail "hardening"
grep -qx 'TAV_FAULT_INJECTION:BOOL=OFF' "$build/CMakeCache.txt" || fail "the package was built with the fault hook"
grep -aq TAV_FAULT_ACTION /usr/bin/tav && fail "the installed tav reads TAV_FAULT_ACTION"
case $(man -w tav 2>&1) in
  /usr/share/man/man1/tav.1*) ;;
  *) fail "man -w tav: $(man -w tav 2>&1)" ;;
esac

# A demo installation without a help file of its own: F1 shows the
# installed one.
demo="$scratch/demo"
"$mkdemo" "$demo" >/dev/null || fail "mkdemo"
rm -f "$demo/TAV.HLP"
tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$demo" \
  "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 /usr/bin/tav; sleep 30"
seen=""
for _ in $(seq 1 100); do
  sleep 0.1
  seen=$(tmux -S "$socket" capture-pane -p 2>/dev/null)
  case $seen in *RESTORE*|*Goto*) break ;; esac
done
tmux -S "$socket" send-keys F1
for _ in $(seq 1 100); do
  sleep 0.1
  seen=$(tmux -S "$socket" capture-pane -p 2>/dev/null)
  case $seen in *"HELP SCREEN"*"Maintenance"*) break ;; esac
done
case $seen in
  *"HELP SCREEN"*"Ctrl-R  restore purged users"*) ;;
  *) fail "F1 did not show the installed help file:"$'\n'"$seen" ;;
esac
tmux -S "$socket" kill-server 2>/dev/null

# The unattended sort on the demo.
(cd "$demo" && env -i PATH=/usr/bin:/bin /usr/bin/tav /sL >"$scratch/sort.out" 2>&1)
code=$?
[ $code -eq 0 ] || fail "tav /sL on the demo: exit code $code"$'\n'"$(cat "$scratch/sort.out")"

# Removal leaves nothing of the package behind.
dpkg --purge tav >/dev/null || fail "dpkg --purge tav"
while IFS= read -r path; do
  case $path in /. | /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) continue ;; esac
  [ -e "$path" ] && fail "left after removal: $path"
done <<<"$installed"
[ -z "$(dpkg -l tav 2>/dev/null | grep '^.[^n]')" ] || fail "dpkg still knows tav: $(dpkg -l tav | tail -1)"

[ $failures -eq 0 ] && echo "package installed, used and removed cleanly"
[ $failures -eq 0 ]
