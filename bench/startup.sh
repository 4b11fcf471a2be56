#!/usr/bin/env bash
# Prints lanchat's start-up time (process start to its window mapped) and its idle program's
# peak memory, beside an empty Qt Widgets window measured the same way in the same run.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (needs Xvfb and xdotool)
set -uo pipefail
build=${1:-build}
runs=${2:-7}
tmp=$(mktemp -d)
for n in $(seq 150 190); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
export DISPLAY=":$n" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$tmp" XDG_RUNTIME_DIR="$tmp"
unset DBUS_SESSION_BUS_ADDRESS
Xvfb "$DISPLAY" -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 1

# One run: milliseconds to the mapped window, then the peak resident set after 2 s idle (KiB).
measure() {
    local start end pid
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    # Polled often: "xdotool search --sync" looks only twice a second.
    until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s%N)
    sleep 2
    local hwm
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "$(((end - start) / 1000000)) $hwm"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

report() {
    local name=$1
    shift
    local results=()
    for _ in $(seq "$runs"); do results+=("$(measure "$@")"); done
    local ms kib
    ms=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
    kib=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
    printf '%-14s start-up %5s ms   peak memory %6s KiB   (median of %s runs)\n' "$name" "$ms" "$kib" "$runs"
}

report "empty window" "$build/bench/empty_window"
report "lanchat" "$build/src/shell/lanchat"
