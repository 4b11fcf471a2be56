# Shared by the end-to-end scripts: an X server, clean-up by process id, reading a widget's text
# through the clipboard as a person would. Source it; then call e2e_start_x.

e2e_pids=()
e2e_cleanups=()

e2e_cleanup() {
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_pids[i]}" 2>/dev/null
    done
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        wait "${e2e_pids[i]}" 2>/dev/null
    done
    for ((i = ${#e2e_cleanups[@]} - 1; i >= 0; i--)); do
        eval "${e2e_cleanups[i]}" 2>/dev/null
    done
    [ -n "${e2e_tmp:-}" ] && rm -rf "$e2e_tmp"
}
trap e2e_cleanup EXIT

e2e_skip() {
    echo "SKIP: $*"
    exit 77
}

e2e_fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        import -window root "${e2e_tmp}/failure.png" 2>/dev/null &&
            echo "screen at failure: ${e2e_tmp}/failure.png (kept)" >&2 &&
            cp "${e2e_tmp}/failure.png" "/tmp/lanchat-e2e-failure-$$.png"
    fi
    exit 1
}

e2e_need() {
    local c
    for c in "$@"; do command -v "$c" >/dev/null || e2e_skip "$c is not installed"; done
}

# Waits until the command succeeds, at most $1 seconds.
e2e_wait() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

e2e_tmp=$(mktemp -d /tmp/lanchat-e2e-XXXXXX)

e2e_start_x() {
    local n
    for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    export DISPLAY=":$n"
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    e2e_pids+=($!)
    e2e_wait 10 xdpyinfo >/dev/null 2>&1 || e2e_fail "Xvfb did not start"
    unset DBUS_SESSION_BUS_ADDRESS
    export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$e2e_tmp/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# The first mapped window of a process whose name matches; empty while there is none.
e2e_window() {
    xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1
}

# Whether a process shows a window of that name (for e2e_wait, which runs it again each time).
e2e_has_window() { [ -n "$(e2e_window "$1" "$2")" ]; }
e2e_no_window() { [ -z "$(e2e_window "$1" "$2")" ]; }

# Clicks at x,y inside a window, which then has the keyboard (there is no window manager to
# give it the focus). Keys then go with plain "xdotool key", as real input.
e2e_click() {
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
}

# What a widget holds, read as a person would: click it, select all, copy, read the clipboard.
e2e_copy_text() {
    local win=$1 x=$2 y=$3
    # A marker first: Qt copies nothing from an empty field, and stale text must not pass.
    printf 'marker-%s' "$RANDOM" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    local clip=$!
    sleep 0.2
    e2e_click "$win" "$x" "$y"
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard 2>/dev/null
    kill "$clip" 2>/dev/null
    wait "$clip" 2>/dev/null
}

# Types UTF-8 text into the focused widget by pasting it: keyboard input that keeps Cyrillic.
e2e_paste() {
    local win=$1 text=$2
    printf '%s' "$text" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    local clip=$!
    sleep 0.2
    xdotool key ctrl+v
    sleep 0.2
    kill "$clip" 2>/dev/null
    wait "$clip" 2>/dev/null
}
