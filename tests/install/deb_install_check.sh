#!/usr/bin/env bash
# Builds the release package, judges it with lintian, installs it on this
# machine, uses the installed tav on a demo installation the installed
# tav-demo writes, and removes it again, checking that nothing is left.
# Changes the machine: ./test runs it only as root under CI=true, after
# installing lintian.
#   deb_install_check.sh SOURCE_DIR
# Its last line says what lintian reported ("lintian: E errors, W warnings,
# O overridden").
set -u
src=${1:?source dir}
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

# The package as users get it: a release build (no test hooks) for /usr,
# with no tests and so without GoogleTest.
build="$scratch/build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_FAULT_INJECTION=OFF \
      -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null &&
  cmake --build "$build" >/dev/null &&
  (cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null) || { echo "FAIL: building the package" >&2; exit 1; }
deb=$(ls "$scratch"/pkg/tav_*.deb)
echo "package built: $(basename "$deb")"

# No error and no warning, but those kept on purpose: the package's own
# overrides file gives each one with its reason (shown as O:).
lint="$scratch/lintian.txt"
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 --show-overrides --fail-on error,warning "$deb" >"$lint" 2>&1
  lint_code=$?
  sed 's/^/  /' "$lint"
  lint_count() { grep -c "^$1: " "$lint"; }
  lint_summary="lintian: $(lint_count E) errors, $(lint_count W) warnings, $(lint_count O) overridden"
  [ $lint_code -eq 0 ] || fail "lintian reports errors or warnings (exit code $lint_code)"
else
  lint_summary="lintian: not installed"
  fail "lintian is not installed (tools/deps.sh: tav_need_package_packages)"
fi

dpkg -i "$deb" >/dev/null || { echo "FAIL: dpkg -i $deb" >&2; exit 1; }
installed=$(dpkg -L tav)

[ "$(command -v tav)" = /usr/bin/tav ] || fail "tav is not /usr/bin/tav: $(command -v tav)"
[ "$(cd / && env -i PATH=/usr/bin:/bin tav --version)" = "tav 1.01" ] || fail "tav --version"
# Built hardened (position-independent, bound at start, read-only
# relocations, stack canaries, checked calls) and without the test hook.
bash "$src/tests/install/install_test.sh" hardening "$src" "$build" /usr/bin/tav || fail "hardening"
grep -qx 'TAV_FAULT_INJECTION:BOOL=OFF' "$build/CMakeCache.txt" || fail "the package was built with the fault hook"
grep -aq TAV_FAULT_ACTION /usr/bin/tav && fail "the installed tav reads TAV_FAULT_ACTION"
for page in tav tav-demo; do
  case $(man -w $page 2>&1) in
    /usr/share/man/man1/$page.1.gz) ;;
    *) fail "man -w $page: $(man -w $page 2>&1)" ;;
  esac
done
zcat /usr/share/doc/tav/changelog.gz | head -1 | grep -q '^tav (1.01) ' || fail "no Debian changelog in place"
[ -f /usr/share/doc/tav/examples/tav-purge.timer ] || fail "no example systemd units"

# A demo installation, written by the installed tav-demo, without a help
# file of its own: F1 shows the installed one.
demo="$scratch/demo"
[ "$(command -v tav-demo)" = /usr/bin/tav-demo ] || fail "tav-demo is not /usr/bin/tav-demo"
env -i PATH=/usr/bin:/bin tav-demo "$demo" >/dev/null || fail "tav-demo $demo"
before=$(cd "$demo" && find . -type f -exec md5sum {} + | sort)
env -i PATH=/usr/bin:/bin tav-demo "$demo" >/dev/null 2>&1 && fail "tav-demo wrote over a demo"
[ "$(cd "$demo" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "tav-demo changed a demo it refused"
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

# The unattended sort on the demo, from another directory: the demo's
# parameter file names its files by their full paths.
(cd "$scratch" && env -i PATH=/usr/bin:/bin /usr/bin/tav /m "$demo/COR.PRM" /sL >"$scratch/sort.out" 2>&1)
code=$?
[ $code -eq 0 ] || fail "tav /sL on the demo: exit code $code"$'\n'"$(cat "$scratch/sort.out")"
[ -f "$demo/USER.BAK" ] || fail "tav /sL did not sort the demo"

# Removal leaves nothing of the package behind.
dpkg --purge tav >/dev/null || fail "dpkg --purge tav"
while IFS= read -r path; do
  case $path in /. | /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) continue ;; esac
  [ -e "$path" ] && fail "left after removal: $path"
done <<<"$installed"
[ -z "$(dpkg -l tav 2>/dev/null | grep '^.[^n]')" ] || fail "dpkg still knows tav: $(dpkg -l tav | tail -1)"

[ $failures -eq 0 ] && echo "package installed, used and removed cleanly"
echo "$lint_summary"
[ $failures -eq 0 ]
