#!/usr/bin/env bash
# The stages of ./test, each summed up in one line: what it counted, how
# long it took and the log that holds its whole output; below the line,
# every failure in full and the reason of every skipped test. Sourced by
# ./test, which sets `logs` (the directory of the logs) first.

stage_passed=0 stage_failed=0 stage_skipped=0  # the totals over all stages
stage_label="" stage_began=0

# "42 s", "3 min 07 s".
stage_time() { # seconds
  if [ "$1" -lt 60 ]; then printf '%d s' "$1"; else printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); fi
}

# "1 step", "2 steps".
counted() { # number, noun
  if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi
}

# The line's start, shown while the stage runs.
stage_begin() { # label
  stage_label=$1 stage_began=$SECONDS
  printf '== %-24s ' "$stage_label"
}

# The rest of the line.
stage_end() { # result, log
  printf '%-44s %11s  %s\n' "$1" "$(stage_time $((SECONDS - stage_began)))" "$2"
}

# A line of its own for a stage that does not run, with the reason.
stage_skip() { # label, reason
  printf '== %-24s skipped: %s\n' "$1" "$2"
}

# What a build log says: its steps and warnings, or its errors in full.
build_stage() { # label, build dir, log, cmake arguments...
  local label=$1 dir=$2 log=$3
  shift 3
  stage_begin "$label"
  local code=0
  { tav_configure "$dir" "$@" && cmake --build "$dir"; } >"$log" 2>&1 || code=$?
  local steps warnings
  steps=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$log" | tail -1 | tr -d '[]' | cut -d/ -f2)
  warnings=$(grep -c 'warning:' "$log")
  if [ $code -eq 0 ]; then
    stage_end "$(counted "${steps:-0}" step), $(counted "$warnings" warning)" "$log"
    return 0
  fi
  stage_end "FAILED (exit code $code)" "$log"
  # The configure's or the compiler's own words; the progress lines are noise.
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | grep -vE '^\[[0-9]+/[0-9]+\] '
  else
    cat "$log"
  fi
  stage_failed=$((stage_failed + 1))
  return 1
}

# Reads CTest's JUnit file: prints "C passed failed skipped", then "S name:
# reason" for each skipped test, and writes each failed test's output to
# the failures file.
junit_summary() { # junit file, failures file
  awk -v failures="$2" '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, sprintf("%c", 39), s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function attr(line, key,    m) {
      if (match(line, key "=\"[^\"]*\"")) return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
      return ""
    }
    # GoogleTest writes "file:line: Skipped", then the reason, then "[  SKIPPED ]".
    function skip_reason(out,    n, lines, i, on, r) {
      n = split(out, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^\[  SKIPPED \]/) break
        if (on) r = r (r == "" ? "" : " ") lines[i]
        if (lines[i] ~ /: Skipped$/) on = 1
      }
      return r
    }
    /^\t<testcase / { name = attr($0, "name"); status = attr($0, "status"); msg = ""; out = ""; next }
    /^\t\t<(skipped|failure) / { msg = attr($0, "message"); next }
    capturing {
      if (index($0, "</system-out>")) { out = out unescape(substr($0, 1, index($0, "</system-out>") - 1)); capturing = 0 }
      else out = out unescape($0) "\n"
      next
    }
    /^\t\t<system-out>/ {
      rest = substr($0, index($0, "<system-out>") + 12)
      if (index(rest, "</system-out>")) out = unescape(substr(rest, 1, index(rest, "</system-out>") - 1))
      else { out = unescape(rest) "\n"; capturing = 1 }
      next
    }
    /^\t<\/testcase>/ {
      if (status == "run") passed++
      else if (status == "disabled") { skipped++; skips = skips "S " name ": disabled\n" }
      else if (status == "notrun" && msg ~ /^SKIP_/) {
        skipped++
        r = skip_reason(out)
        skips = skips "S " name ": " (r == "" ? msg : r) "\n"
      } else {
        failed++
        printf "---- FAILED: %s%s\n%s\n", name, (msg == "" ? "" : " (" msg ")"), out > failures
      }
    }
    END { printf "C %d %d %d\n%s", passed, failed, skipped, skips }
  ' "$1"
}

# Runs CTest in a build directory; the line counts its tests.
ctest_stage() { # label, build dir, log, env assignments...
  local label=$1 dir=$2 log=$3
  shift 3
  stage_begin "$label"
  local junit="${log%.log}.xml" failures="${log%.log}.failures"
  [ "${junit:0:1}" = / ] || junit="$PWD/$junit"  # CTest takes it relative to the build directory
  rm -f "$junit" "$failures"
  local code=0
  env "$@" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$junit" >"$log" 2>&1 ||
    code=$?
  : >"$failures"
  local summary="C 0 0 0"
  [ -f "$junit" ] && summary=$(junit_summary "$junit" "$failures")
  local passed failed skipped
  read -r _ passed failed skipped <<<"$(head -1 <<<"$summary")"
  local result="$passed passed, $failed failed, $skipped skipped"
  if [ $code -ne 0 ] && [ "$failed" -eq 0 ]; then
    # CTest itself failed (no tests found, a test program that would not
    # start): its own words are in the log.
    failed=1
    result="$result; ctest exit code $code"
    tail -20 "$log" >"$failures"
  fi
  [ "$failed" -eq 0 ] || result="FAILED: $result"
  stage_end "$result" "$log"
  sed -n 's/^S /   skipped  /p' <<<"$summary"
  cat "$failures"
  [ -s "$failures" ] || rm -f "$failures"
  stage_passed=$((stage_passed + passed)) stage_failed=$((stage_failed + failed))
  stage_skipped=$((stage_skipped + skipped))
  [ "$failed" -eq 0 ]
}

# fuzz/run's lines: one per target, "NAME: ok, N inputs in S s" or
# "NAME: FAILED (...)". A failed target's finding is shown from its first
# report on.
fuzz_stage() { # label, log, seconds per target
  local label=$1 log=$2 secs=$3
  stage_begin "$label"
  local code=0
  ./fuzz/run "$secs" >"$log" 2>&1 || code=$?
  local ok failed
  ok=$(grep -cE '^[a-z0-9_]+: ok,' "$log")
  failed=$(grep -cE '^[a-z0-9_]+: FAILED' "$log")
  if [ $code -ne 0 ] && [ "$failed" -eq 0 ]; then
    stage_end "FAILED: the fuzz targets did not build or run" "$log"
    if grep -q '^FAILED: ' "$log"; then sed -n '/^FAILED: /,$p' "$log" | grep -vE '^\[[0-9]+/[0-9]+\] '; else cat "$log"; fi
    stage_failed=$((stage_failed + 1))
    return 1
  fi
  local result="$ok targets ok, $failed failed"
  [ "$failed" -eq 0 ] || result="FAILED: $result"
  stage_end "$result" "$log"
  local target
  for target in $(sed -n 's/^\([a-z0-9_]*\): FAILED.*/\1/p' "$log"); do
    echo "---- FAILED: $target (${FUZZ_BUILD:-build-fuzz}/$target.log)"
    sed -nE '/==[0-9]+==ERROR|property violated|deadly signal|Test unit written|SUMMARY/,$p' \
      "${FUZZ_BUILD:-build-fuzz}/$target.log"
  done
  stage_passed=$((stage_passed + ok)) stage_failed=$((stage_failed + failed))
  [ "$failed" -eq 0 ]
}

# The release package: built, judged by lintian, installed, used, removed;
# the line gives lintian's counts.
package_stage() { # label, log
  local label=$1 log=$2
  stage_begin "$label"
  local code=0
  { tav_need_package_packages && tests/install/deb_install_check.sh "$PWD"; } >"$log" 2>&1 || code=$?
  local lint
  lint=$(grep '^lintian: ' "$log" | tail -1)
  if [ $code -eq 0 ]; then
    stage_end "${lint:-lintian: ?}" "$log"
    stage_passed=$((stage_passed + 1))
    return 0
  fi
  stage_end "FAILED${lint:+ ($lint)}" "$log"
  cat "$log"
  stage_failed=$((stage_failed + 1))
  return 1
}

# The closing lines: how it went, in how long, and the counts of all stages.
stage_totals() { # seconds in all
  if [ "$stage_failed" -eq 0 ]; then
    echo "== all tests passed in $(stage_time "$1") (logs in $logs/)"
  else
    echo "== TESTS FAILED ($(stage_time "$1"); logs in $logs/)"
  fi
  echo "total: $stage_passed passed, $stage_failed failed, $stage_skipped skipped"
}
