#!/usr/bin/env bash
# CPU time tav uses while the record screen waits for a key: the built
# binary runs on a demo installation in a detached tmux pane, and its
# /proc/PID/stat times (utime + stime) are read before and after an idle
# spell. The run time from /proc/PID/schedstat (nanoseconds, where the kernel
# keeps it) and the number of wake-ups (voluntary context switches) are
# shown beside it, since one clock tick is already 0.1% of 10 s.
# Usage: bench/idle_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
secs=${2:-10}
tav=$(realpath "$build/tav")
demo_writer=$(realpath "$build/tav-demo")
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 2; }

dir=$(mktemp -d)
sock=tav_idle_$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
"$demo_writer" "$dir/demo" >/dev/null
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$dir/demo' && exec env TERM=xterm-256color LC_ALL=C.UTF-8 '$tav'"
pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}')
sleep 2  # start-up and the first paint

ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }  # fields 14, 15
runNs() { if [ -r "/proc/$pid/schedstat" ]; then awk '{print $1}' "/proc/$pid/schedstat"; else echo 0; fi; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }

hz=$(getconf CLK_TCK)
t0=$(ticks); n0=$(runNs); w0=$(wakeups); s0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); n1=$(runNs); w1=$(wakeups); s1=$(date +%s.%N)
kill -0 "$pid" 2>/dev/null || { echo "tav ended during the measurement" >&2; exit 1; }

awk -v t0="$t0" -v t1="$t1" -v n0="$n0" -v n1="$n1" -v w0="$w0" -v w1="$w1" \
    -v s0="$s0" -v s1="$s1" -v hz="$hz" 'BEGIN {
  wall = s1 - s0
  printf "idle for %.1f s\n", wall
  printf "  /proc/PID/stat:      %d ticks of 1/%d s = %.3f%% of a core\n", t1 - t0, hz, 100 * (t1 - t0) / hz / wall
  if (n1 > 0)
    printf "  /proc/PID/schedstat: %.3f ms = %.4f%% of a core\n", (n1 - n0) / 1e6, 100 * (n1 - n0) / 1e9 / wall
  printf "  wake-ups:            %d (%.1f per second)\n", w1 - w0, (w1 - w0) / wall
}'
