#!/usr/bin/env bash
# Checks of what reaches users: the installed tree, --version, the manual
# page and the Debian package. One check per call, so that CTest shows them
# apart:
#   install_test.sh CHECK SOURCE_DIR BUILD_DIR TAV_BINARY
# CHECK is one of: file-list, configured-prefix, version, man-lint, man-drift,
# deb, no-fault-hook, no-gtest, changelog, licence, examples, hardening. The
# hardening check looks at TAV_BINARY only (deb_install_check.sh runs it on
# the installed program too).
set -u
check=${1:?check} src=${2:?source dir} build=${3:?build dir} tav=${4:?tav binary}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav install test.XXXXXX")  # a blank on purpose
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What an installation holds, relative to its prefix, in sorted order.
expected_files() {
  printf '%s\n' bin/tav bin/tav-demo share/doc/tav/README.md share/doc/tav/changelog.gz \
    share/doc/tav/copyright share/doc/tav/tav.md share/doc/tav/examples/tav-purge.service \
    share/doc/tav/examples/tav-purge.timer share/doc/tav/examples/tav-sort.service \
    share/doc/tav/examples/tav-sort.timer share/man/man1/tav.1.gz share/man/man1/tav-demo.1.gz \
    share/tav/TAV.HLP | LC_ALL=C sort
}

# The compressed files an installation holds, beside their sources.
compressed_files() {
  printf '%s\n' share/doc/tav/changelog.gz:docs/changelog share/man/man1/tav.1.gz:docs/tav.1 \
    share/man/man1/tav-demo.1.gz:docs/tav-demo.1
}

# The maintainer address the project gives by default (CMakeLists.txt).
default_maintainer() {
  sed -n 's/^set(TAV_MAINTAINER "\([^"]*\)".*/\1/p' "$src/CMakeLists.txt"
}

# Compares two texts and shows the difference.
same() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    fail "$1 differs (- expected, + actual):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^[<>]/  &/p' >&2
  fi
}

check_file_list() {
  # A prefix holding blanks, given at install time, under a DESTDIR that
  # holds one too (the scratch directory's name).
  local prefix="/opt/tav with blanks" root="$scratch/dest dir"
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null || { fail "cmake --install"; return; }
  local actual
  actual=$(cd "$root$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  same "installed files" "$(expected_files)" "$actual"
  local outside
  outside=$(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) -not -path ".$prefix/*")
  [ -z "$outside" ] || fail "files outside the prefix: $outside"
  [ -x "$root$prefix/bin/tav" ] || fail "bin/tav is not executable"
  cmp -s "$src/share/TAV.HLP" "$root$prefix/share/tav/TAV.HLP" || fail "TAV.HLP is not the default help file"
  [ -x "$root$prefix/bin/tav-demo" ] || fail "bin/tav-demo is not executable"
  local pair gz doc
  for pair in $(compressed_files); do
    gz=${pair%%:*} doc=${pair#*:}
    # Compressed as Debian wants it: best compression, no name or time inside.
    gzip -dc "$root$prefix/$gz" | cmp -s - "$src/$doc" || fail "$gz is not $doc"
    [ "$(od -An -tx1 -j3 -N5 "$root$prefix/$gz" | tr -d ' ')" = 0000000000 ] ||
      fail "$gz holds a name or a time stamp"
    [ "$(od -An -tx1 -j8 -N1 "$root$prefix/$gz" | tr -d ' ')" = 02 ] || fail "$gz is not gzip -9"
  done
}

check_configured_prefix() {
  # The help file's place is baked in from the configured prefix: blanks and
  # quotes in it must still make a valid string.
  local prefix='/opt/my "tav" dir'
  cmake -S "$src" -B "$scratch/b" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null ||
    { fail "configure with a prefix holding blanks"; return; }
  grep -qxF '#define TAV_INSTALLED_HELP_PATH "/opt/my \"tav\" dir/share/tav/TAV.HLP"' \
    "$scratch/b/generated/tav_build.h" || fail "the baked help path: $(cat "$scratch/b/generated/tav_build.h")"
  grep -qx '#define TAV_VERSION_NUMBER "1.01"' "$scratch/b/generated/tav_build.h" ||
    fail "the version number is not the project's"
}

check_version() {
  # No parameter file anywhere: an empty directory, no CORVINA, and whatever
  # follows --version (a purge, a sort, bad switches) is never acted on.
  mkdir -p "$scratch/empty" && cd "$scratch/empty" || return
  local args
  set -f  # the cases are word lists, never patterns ("/?")
  while IFS= read -r args; do
    local out code
    out=$(env -i PATH="$PATH" "$tav" $args 2>&1)
    code=$?
    [ "$code" -eq 0 ] || fail "tav $args: exit code $code"
    same "tav $args" "tav 1.01" "$out"
  done <<'EOF'
--version
--version /p
--VERSION /sLA /mNOWHERE.PRM
/p --version
-g5 --version /x/y/z
/? --version
EOF
  [ -z "$(ls -A)" ] || fail "--version left files: $(ls -A)"
  local usage
  usage=$(env -i PATH="$PATH" "$tav" --help) || fail "--help: exit code $?"
  grep -qF ' Switch:   Purpose/Usage:' <<<"$usage" || fail "--help no longer prints the usage text"
}

check_man_lint() {
  local warnings
  warnings=$(groff -man -ww -z "$src/docs/tav.1" 2>&1)
  [ -z "$warnings" ] || fail "groff -man -ww: $warnings"
  local s
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES NOTES \
           "REPORTING BUGS" AUTHORS "SEE ALSO"; do
    grep -qx "\.SH \"*$s\"*" "$src/docs/tav.1" || fail "section $s missing"
  done
  warnings=$(groff -man -ww -z "$src/docs/tav-demo.1" 2>&1)
  [ -z "$warnings" ] || fail "groff -man -ww tav-demo.1: $warnings"
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH \"*$s\"*" "$src/docs/tav-demo.1" || fail "section $s missing in tav-demo.1"
  done
  # Where to report bugs: the address the package names by default.
  local contact
  contact=$(default_maintainer | sed 's/.*<\(.*\)>.*/\1/; s/-/\\-/g')
  sed -n '/^\.SH "REPORTING BUGS"/,/^\.SH [^R]/p' "$src/docs/tav.1" | grep -qF "$contact" ||
    fail "REPORTING BUGS does not give $contact"
}

# Every switch of the usage text, every /s letter and every environment
# variable the code reads must be in the manual page.
check_man_drift() {
  local page="$src/docs/tav.1" usage sw
  usage=$(env -i PATH="$PATH" "$tav" /h) || { fail "tav /h"; return; }
  local switches
  switches=$(sed -n 's|^ *\(/[a-z]\).*|\1|p' <<<"$usage" | LC_ALL=C sort -u)
  [ "$(wc -l <<<"$switches")" -ge 9 ] || fail "too few switches read from the usage text: $switches"
  for sw in $switches; do
    grep -qE "^\.(B|BI|BR|IB) $sw([^a-z]|$)" "$page" || fail "switch $sw of the usage text is not in tav.1"
  done
  local letters letter
  letters=$(grep -oE "\{k[A-Za-z]+, '.'" "$src/src/userfile/sort_keys.h" | sed "s/.*'\(.\)'\$/\1/" | tr -d '\n')
  [ ${#letters} -ge 15 ] || fail "the /s letters were not found in the sort key table"
  for ((i = 0; i < ${#letters}; i++)); do
    letter=${letters:i:1}
    grep -qxF ".B $letter" "$page" || fail "/s letter $letter is not in tav.1"
  done
  grep -qxF ".B N" "$page" || fail "/s letter N (no sort) is not in tav.1"
  local names name
  names=$(grep -rhoE 'getenv\("[A-Za-z_][A-Za-z0-9_]*"\)' "$src/src" | sed 's/getenv("\(.*\)")/\1/')
  # A name built from a prefix ("TAV_DRIVE_" + a drive letter) is documented
  # as the prefix and X.
  names+=$'\n'$(grep -rh -B3 'getenv([^")]' "$src/src" | sed -n 's/.*"\([A-Z][A-Z0-9_]*_\)".*/\1X/p')
  [ -n "$(tr -d '\n' <<<"$names")" ] || fail "no getenv found under src/"
  for name in $(LC_ALL=C sort -u <<<"$names"); do
    grep -qE "^\.(B|BR) (.* )?\"?$name\"?( |$)" "$page" || fail "environment variable $name is not in tav.1"
  done
}

check_deb() {
  (cd "$build" && cpack -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) ||
    { fail "cpack: $(cat "$scratch/cpack.log")"; return; }
  local debs=("$scratch"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "no single .deb: ${debs[*]}"; return; }
  local deb=${debs[0]} arch
  arch=$(dpkg --print-architecture)
  [ "$(basename "$deb")" = "tav_1.01_$arch.deb" ] || fail "package file name $(basename "$deb")"
  local field want
  while IFS='|' read -r field want; do
    same "control field $field" "$want" "$(dpkg-deb -f "$deb" "$field")"
  done <<EOF
Package|tav
Version|1.01
Architecture|$arch
Section|utils
Maintainer|$(sed -n 's/^TAV_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
EOF
  dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' ||
    fail "the maintainer has no contact address: $(dpkg-deb -f "$deb" Maintainer)"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libncursesw6; do
    grep -q "$lib (>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  local description
  description=$(dpkg-deb -f "$deb" Description)
  [ "$(head -1 <<<"$description")" = "user file editor and maintenance tool for a BBS" ] ||
    fail "short description: $(head -1 <<<"$description")"
  [ "$(wc -l <<<"$description")" -ge 4 ] || fail "no long description"
  [ "$(sed -n 2p <<<"$description")" != " $(head -1 <<<"$description")" ] ||
    fail "the long description repeats the short one"
  # The files under the configured prefix, nothing else but their directories.
  local prefix
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  local files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed "s|^\.$prefix/||" | LC_ALL=C sort)
  same "package files" "$(expected_files)" "$files"
  dpkg-deb -c "$deb" | awk '{print $2}' | grep -qvx 'root/root' && fail "files not owned by root"
  mkdir -p "$scratch/unpacked" && dpkg-deb -x "$deb" "$scratch/unpacked"
  file -b "$scratch/unpacked$prefix/bin/tav" | grep -q 'not stripped' && fail "bin/tav is not stripped"
  # lintian judges the package as shipped, a Release build for /usr: the
  # package stage of ./test (deb_install_check.sh) runs it, not this check
  # of a development build.
}

# A configure that asks for nothing compiles no fault hook, whatever the
# build type; configuring is enough to tell (the compile commands are written
# then), so nothing is built. One configure that asks for the hook shows
# that the check would see it.
check_no_fault_hook() {
  local types=(none Release Debug asked) t
  for t in "${types[@]}"; do
    local args=(-DCMAKE_BUILD_TYPE=)
    case $t in
      none) ;;
      asked) args+=(-DTAV_FAULT_INJECTION=ON) ;;
      *) args=(-DCMAKE_BUILD_TYPE="$t") ;;
    esac
    cmake -S "$src" -B "$scratch/$t" -G Ninja "${args[@]}" >"$scratch/$t.log" 2>&1 &
  done
  wait
  for t in "${types[@]}"; do
    local b="$scratch/$t" want=OFF
    [ "$t" = asked ] && want=ON
    [ -f "$b/compile_commands.json" ] || { fail "configure ($t): $(tail -5 "$b.log")"; continue; }
    local cached
    cached=$(sed -n 's/^TAV_FAULT_INJECTION:BOOL=//p' "$b/CMakeCache.txt")
    [ "$cached" = "$want" ] || fail "configure ($t): the cache says TAV_FAULT_INJECTION=$cached"
    local platform hooked
    platform=$(grep -c '"command":.*CMakeFiles/tav_platform\.dir/' "$b/compile_commands.json")
    [ "$platform" -ge "$(ls "$src"/src/platform/*.cpp | wc -l)" ] ||
      fail "configure ($t): only $platform compile commands of tav_platform"
    hooked=$(grep '"command":.*CMakeFiles/tav_platform\.dir/' "$b/compile_commands.json" |
             grep -c -- '-DTAV_FAULT_INJECTION\b')
    if [ "$want" = OFF ]; then
      [ "$hooked" -eq 0 ] || fail "configure ($t): $hooked compile commands of tav_platform define TAV_FAULT_INJECTION"
      grep -q -- '-DTAV_FAULT_INJECTION' "$b/compile_commands.json" &&
        fail "configure ($t): some compile command defines TAV_FAULT_INJECTION"
    else
      [ "$hooked" -eq "$platform" ] || fail "configure ($t): the hook asked for, but $hooked of $platform define it"
    fi
  done
}

# A build of what is shipped needs no GoogleTest: with the tests off, a
# configure that cannot find it still works and builds tav and tav-demo
# alone; with them on, the same configure fails (so the check would see a
# test target that slipped out of BUILD_TESTING).
check_no_gtest() {
  local off="$scratch/off" on="$scratch/on"
  cmake -S "$src" -B "$off" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$off.log" 2>&1 || { fail "configure with BUILD_TESTING=OFF and no GTest: $(tail -5 "$off.log")"; return; }
  local targets
  targets=$(ninja -C "$off" -t targets all | sed -n 's/^\([^ :]*\): CXX_EXECUTABLE_LINKER.*/\1/p')
  grep -qx tav <<<"$targets" || fail "BUILD_TESTING=OFF: no target tav"
  grep -qx tav-demo <<<"$targets" || fail "BUILD_TESTING=OFF: no target tav-demo"
  grep -q '^test_' <<<"$targets" && fail "BUILD_TESTING=OFF: test targets: $(grep '^test_' <<<"$targets" | tr '\n' ' ')"
  grep -qi gtest "$off/compile_commands.json" && fail "BUILD_TESTING=OFF: a compile command names gtest"
  cmake -S "$src" -B "$on" -G Ninja -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$on.log" 2>&1 && fail "BUILD_TESTING=ON configured without GTest"
}

# The changelog in Debian's syntax, its newest entry the project's version,
# signed with the address the package and the copyright file give.
check_changelog() {
  local log="$src/docs/changelog" errors
  errors=$(dpkg-parsechangelog -l "$log" --all 2>&1 >/dev/null)
  [ -z "$errors" ] || fail "dpkg-parsechangelog: $errors"
  [ "$(dpkg-parsechangelog -l "$log" -S Source)" = tav ] || fail "the changelog's source is not tav"
  local version
  version=$("$tav" --version | sed 's/^tav //')
  same "the changelog's newest version" "$version" "$(dpkg-parsechangelog -l "$log" -S Version)"
  same "the changelog's maintainer" "$(default_maintainer)" "$(dpkg-parsechangelog -l "$log" -S Maintainer)"
  same "the copyright file's upstream contact" "Upstream-Contact: $(default_maintainer)" \
    "$(grep '^Upstream-Contact:' "$src/docs/copyright")"
  local long
  long=$(awk 'length > 80 && !/^ -- /' "$log")
  [ -z "$long" ] || fail "changelog lines longer than 80 characters: $long"
}

# MIT, in LICENSE and in the machine-readable copyright file, with the same
# words in both.
check_licence() {
  local licence="$src/LICENSE" copyright="$src/docs/copyright"
  [ "$(sed -n 1p "$licence")" = "MIT License" ] || fail "LICENSE is not the MIT licence"
  grep -qxF 'Copyright (c) 2026-2027 The tav developers' "$licence" || fail "LICENSE: no copyright line"
  local field want
  while IFS='|' read -r field want; do
    grep -qxF "$field: $want" "$copyright" || fail "docs/copyright has no \"$field: $want\""
  done <<'EOF'
Format|https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name|tav
Files|*
Copyright|Copyright (c) 2026-2027 The tav developers
License|Expat
EOF
  # The stand-alone licence paragraph, its lines unindented and "." as an
  # empty line, is LICENSE's text after the copyright line.
  local in_copyright in_licence
  in_copyright=$(awk '/^License: Expat$/ && ++n == 2 {on = 1; next} on && /^[^ ]/ {on = 0} on' "$copyright" |
                 sed 's/^ //; s/^\.$//')
  in_licence=$(sed '1,/^Copyright (c)/d' "$licence" | sed '/./,$!d')
  same "the licence text of docs/copyright" "$in_licence" "$in_copyright"
}

# The example systemd units: each service runs tav as the BBS's account
# with the lock the cron lines take, each timer starts its service; systemd
# accepts them where it is installed.
check_examples() {
  local dir="$src/docs/examples" unit
  for unit in tav-purge tav-sort; do
    local service="$dir/$unit.service" timer="$dir/$unit.timer"
    [ -f "$service" ] && [ -f "$timer" ] || { fail "$unit: no .service and .timer"; continue; }
    grep -qE '^User=[a-z]' "$service" || fail "$unit.service runs as no account (User=)"
    grep -qE '^ExecStart=/usr/bin/flock /run/lock/tav-cron /usr/bin/tav /(p|s[A-Z1#]+)$' "$service" ||
      fail "$unit.service does not run tav under the cron lines' lock"
    grep -q '^OnCalendar=' "$timer" || fail "$unit.timer has no OnCalendar="
    grep -qx 'WantedBy=timers.target' "$timer" || fail "$unit.timer is not wanted by timers.target"
  done
  grep -qF 'docs/examples/' "$src/README.md" && grep -qF 'tav-purge.service' "$src/README.md" ||
    fail "README.md does not point to the units"
  grep -qF 'examples/tav\-purge.service' "$src/docs/tav.1" || fail "tav.1 does not point to the units"
  if command -v systemd-analyze >/dev/null; then
    # As root in a directory that exists here: verify looks both up.
    mkdir -p "$scratch/units"
    cp "$dir"/*.service "$dir"/*.timer "$scratch/units/"
    sed -i "s|^User=.*|User=root|; s|^WorkingDirectory=.*|WorkingDirectory=$scratch|" "$scratch"/units/*.service
    local out
    out=$(cd "$scratch/units" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
          ./tav-purge.service ./tav-purge.timer ./tav-sort.service ./tav-sort.timer 2>&1) ||
      fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
  fi
}

# The program as built for users: position-independent, its relocations
# bound at start and read-only after, stack canaries, checked buffer calls.
# Works on a stripped binary (the dynamic symbols stay).
check_hardening() {
  local header dynamic segments symbols
  header=$(readelf -h "$tav") || { fail "readelf -h $tav"; return; }
  grep -qE '^ *Type: *DYN ' <<<"$header" || fail "not position-independent: $(grep Type: <<<"$header")"
  dynamic=$(readelf -d "$tav")
  grep -qE '\(BIND_NOW\)|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "not bound at start (no BIND_NOW, no FLAGS_1 NOW)"
  segments=$(readelf -lW "$tav")
  grep -qw GNU_RELRO <<<"$segments" || fail "no GNU_RELRO segment"
  symbols=$(readelf --dyn-syms -W "$tav")
  grep -qw __stack_chk_fail <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
  grep -qE '\b__[a-z0-9_]+_chk\b' <<<"$(grep -vw __stack_chk_fail <<<"$symbols")" ||
    fail "no checked calls (*_chk): not built with _FORTIFY_SOURCE"
}

case $check in
  no-fault-hook) check_no_fault_hook ;;
  no-gtest) check_no_gtest ;;
  changelog) check_changelog ;;
  licence) check_licence ;;
  examples) check_examples ;;
  hardening) check_hardening ;;
  file-list) check_file_list ;;
  configured-prefix) check_configured_prefix ;;
  version) check_version ;;
  man-lint) check_man_lint ;;
  man-drift) check_man_drift ;;
  deb) check_deb ;;
  *) fail "unknown check $check" ;;
esac
[ $failures -eq 0 ]
