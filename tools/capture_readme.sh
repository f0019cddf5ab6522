#!/usr/bin/env bash
# Writes the record screen of the demo into README.md, taken from tav itself
# by the end-to-end harness. Usage: tools/capture_readme.sh [BUILD_DIR]
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
# The screen is drawn with box and block characters at 80 x 25: a capture
# made on anything less would not be the screen users see.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
  echo "capture_readme: the locale is not UTF-8 (charmap $(locale charmap 2>/dev/null));" \
       "set LANG or LC_ALL to a UTF-8 locale, e.g. C.UTF-8" >&2
  exit 1
fi
if [ -t 1 ]; then
  cols=$(tput cols 2>/dev/null || echo 0) lines=$(tput lines 2>/dev/null || echo 0)
  if [ "$cols" -lt 80 ] || [ "$lines" -lt 25 ]; then
    echo "capture_readme: the terminal is ${cols} x ${lines}; it must be at least 80 x 25" >&2
    exit 1
  fi
fi
[ -x "$build/test_e2e" ] || { echo "capture_readme: build first ($build/test_e2e is missing)" >&2; exit 1; }
TAV_UPDATE_README=1 "$build/test_e2e" --gtest_filter='ReadmeCapture.*' >/dev/null ||
  { echo "capture_readme: the capture failed" >&2; exit 1; }
echo "README.md: record screen captured"
