#!/usr/bin/env bash
# Two copies of lanchat, each on a test host of its own (a network namespace with its own
# address, port 560), talk both ways under Xvfb, driven by keyboard and mouse as a person would.
# Needs root (namespaces), Xvfb, xdotool and xclip. LANCHAT names the program.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" -eq 0 ] || e2e_skip "network namespaces need root"
e2e_need ip Xvfb xdotool xclip xdpyinfo
[ -x "${LANCHAT:-}" ] || e2e_skip "LANCHAT does not name the built program"

# Two test hosts joined by a veth pair, addresses from the documentation range.
ns_a="lanchat-a-$$"
ns_b="lanchat-b-$$"
addr_a=192.0.2.1
addr_b=192.0.2.2
ip netns add "$ns_a" || e2e_skip "cannot create network namespaces here"
e2e_cleanups+=("ip netns del $ns_a")
ip netns add "$ns_b"
e2e_cleanups+=("ip netns del $ns_b")
ip link add "veth-a$$" netns "$ns_a" type veth peer name "veth-b$$" netns "$ns_b"
ip -n "$ns_a" addr add "$addr_a/24" dev "veth-a$$"
ip -n "$ns_b" addr add "$addr_b/24" dev "veth-b$$"
for ns in "$ns_a" "$ns_b"; do
    ip -n "$ns" link set lo up
done
ip -n "$ns_a" link set "veth-a$$" up
ip -n "$ns_b" link set "veth-b$$" up

e2e_start_x

# A knows B as "Борис" and calls itself "Алиса"; B starts with an empty book as "Борис".
to1251() { iconv -f UTF-8 -t CP1251; }
mkdir -p "$e2e_tmp/a/lanchat" "$e2e_tmp/b/lanchat"
printf '[Names]\r\nБорис=%s\r\n[User]\r\nАлиса=Алиса\r\n' "$addr_b" | to1251 >"$e2e_tmp/a/lanchat/Names.prm"
printf '[User]\r\nБорис=Борис\r\n' | to1251 >"$e2e_tmp/b/lanchat/Names.prm"

ip netns exec "$ns_a" env XDG_CONFIG_HOME="$e2e_tmp/a" "$LANCHAT" >"$e2e_tmp/a/stderr.txt" 2>&1 &
pid_a=$!
e2e_pids+=("$pid_a")
ip netns exec "$ns_b" env XDG_CONFIG_HOME="$e2e_tmp/b" "$LANCHAT" >"$e2e_tmp/b/stderr.txt" 2>&1 &
pid_b=$!
e2e_pids+=("$pid_b")
# "ip netns exec" may run the program as its child: window searches need the program's own pid.
program_pid() {
    local child
    child=$(pgrep -P "$1" | head -n 1)
    echo "${child:-$1}"
}
sleep 0.5
pid_a=$(program_pid "$pid_a")
pid_b=$(program_pid "$pid_b")
title="Отправка сообщений"
e2e_wait 15 e2e_has_window "$pid_a" "$title" ||
    e2e_fail "copy A shows no window: $(cat "$e2e_tmp/a/stderr.txt")"
e2e_wait 15 e2e_has_window "$pid_b" "$title" || e2e_fail "copy B shows no window"
win_a=$(e2e_window "$pid_a" "$title")
win_b=$(e2e_window "$pid_b" "$title")
# Side by side, so that clicks reach the window meant.
xdotool windowmove "$win_a" 20 40
xdotool windowmove "$win_b" 640 40
sleep 0.5
grep -q "cannot receive" "$e2e_tmp/a/stderr.txt" "$e2e_tmp/b/stderr.txt" &&
    e2e_fail "a copy cannot listen: $(cat "$e2e_tmp"/*/stderr.txt)"

# Widget positions inside the window (its designed layout).
compose=(100 60)
log=(100 200)
first_contact=(420 80)

# A writes to B: pick the contact, type, Ctrl+S.
e2e_click "$win_a" "${first_contact[@]}"
e2e_click "$win_a" "${compose[@]}"
xdotool type --delay 20 "hello B"
xdotool key Return
e2e_paste "$win_a" "Привет, Борис!"
xdotool key ctrl+s

# B does not know Алиса: it asks, and Yes (the default) stores her.
e2e_wait 10 e2e_has_window "$pid_b" "Сообщение" || e2e_fail "B asked nothing"
# The question has the keyboard focus: Enter answers with the default button.
xdotool key Return
e2e_wait 5 e2e_no_window "$pid_b" "Сообщение" || e2e_fail "the question stayed open"

log_b=$(e2e_copy_text "$win_b" "${log[@]}")
echo "B's log:"
echo "$log_b" | sed 's/^/  | /'
grep -q "^Алиса:-\{52\} $" <<<"$log_b" || e2e_fail "B's log has no header from Алиса"
grep -q "^Время [0-9:]* - hello B$" <<<"$log_b" || e2e_fail "B's log lacks the first line"
grep -q "^Привет, Борис!$" <<<"$log_b" || e2e_fail "B's log lacks the Cyrillic line"
book_b=$(iconv -f CP1251 -t UTF-8 "$e2e_tmp/b/lanchat/Names.prm")
grep -q "^Алиса=$addr_a"$'\r'"$" <<<"$book_b" || e2e_fail "B's book lacks Алиса=$addr_a: $book_b"

log_a=$(e2e_copy_text "$win_a" "${log[@]}")
grep -q "^Алиса> Кому: Борис:+\{31\}$" <<<"$log_a" || e2e_fail "A's log lacks the sent header"
compose_a=$(e2e_copy_text "$win_a" "${compose[@]}")
[[ "$compose_a" == marker-* ]] || e2e_fail "A's compose box was not emptied: $compose_a"

# B answers; A knows Борис, so its log gets the line without a question. A's log keeps the
# keyboard focus inside A, so that the answer can be looked for quickly and often.
e2e_click "$win_a" "${log[@]}"
e2e_click "$win_b" "${first_contact[@]}"
e2e_click "$win_b" "${compose[@]}"
e2e_paste "$win_b" "Здравствуй, Алиса"
sent_at=$(date +%s%N)
xdotool key ctrl+s
xdotool windowfocus --sync "$win_a"
found_at=""
missed_at=$sent_at
deadline=$((SECONDS + 10))
while [ $SECONDS -lt $deadline ]; do
    look_at=$(date +%s%N)
    xdotool key ctrl+a ctrl+c
    if xclip -o -selection clipboard 2>/dev/null | grep -q "Здравствуй, Алиса$"; then
        found_at=$look_at
        break
    fi
    missed_at=$look_at
    sleep 0.01
done
[ -n "$found_at" ] || e2e_fail "A did not log B's answer"
# The line was in the log at the look that found it, and not at the look before.
lower_ms=$(((missed_at - sent_at) / 1000000))
upper_ms=$(((found_at - sent_at) / 1000000))
[ -z "$(e2e_window "$pid_a" "Сообщение")" ] || e2e_fail "A asked about a sender it knows"
echo "Ctrl+S in B to the line in A's log: between ${lower_ms} and ${upper_ms} ms (the looks" \
    "through the clipboard before it and at it)"

import -window root "$e2e_tmp/two-copies.png" 2>/dev/null && cp "$e2e_tmp/two-copies.png" /tmp/lanchat-two-copies.png
echo "two copies talk both ways"

# The command-line tools speak with the program: lanchat-send from B's host into A's log ...
if [ -x "${LANCHAT_SEND:-}" ] && [ -x "${LANCHAT_LISTEN:-}" ]; then
    ip netns exec "$ns_b" env XDG_CONFIG_HOME="$e2e_tmp/b" "$LANCHAT_SEND" --timeout 5000 \
        "$addr_a" "из скрипта" || e2e_fail "lanchat-send could not reach A"
    arrived_tool() { e2e_copy_text "$win_a" "${log[@]}" | grep -q " - из скрипта$"; }
    e2e_wait 10 arrived_tool || e2e_fail "A did not log the message from lanchat-send"

    # ... and lanchat-listen in B's place receives what A sends.
    kill "$pid_b"
    e2e_wait 10 bash -c "! kill -0 $pid_b 2>/dev/null" || e2e_fail "copy B did not end"
    ip netns exec "$ns_b" "$LANCHAT_LISTEN" --json >"$e2e_tmp/listen.json" 2>"$e2e_tmp/listen.err" &
    e2e_pids+=($!)
    e2e_wait 10 grep -q . "$e2e_tmp/listen.err" || e2e_fail "lanchat-listen did not start"
    e2e_click "$win_a" "${first_contact[@]}"
    e2e_click "$win_a" "${compose[@]}"
    e2e_paste "$win_a" "для lanchat-listen"
    xdotool key ctrl+s
    e2e_wait 10 grep -q "для lanchat-listen" "$e2e_tmp/listen.json" ||
        e2e_fail "lanchat-listen printed nothing: $(cat "$e2e_tmp/listen.err")"
    echo "lanchat-listen printed: $(cat "$e2e_tmp/listen.json")"
    grep -q "\"address\":\"$addr_a\"" "$e2e_tmp/listen.json" || e2e_fail "wrong address"
    grep -q '"nickname":"Алиса"' "$e2e_tmp/listen.json" || e2e_fail "wrong nickname"
    echo "the tools talk with the program"
fi
echo "PASS"
