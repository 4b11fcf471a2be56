#!/usr/bin/env bash
# Tray mode with a real tray host (icewm) under Xvfb, driven by keyboard and mouse as a person
# would: hiding by the Hide button, Ctrl+M, the minimise box and the taskbar button; a click, a
# held click and a double click on the icon; the host restarting; a message arriving in the
# tray; the icon's menu and "Закрыть". LANCHAT names the program, LANCHAT_SEND the sending
# tool. The program reports each click that its tray icon takes on standard error
# (QT_LOGGING_RULES), so that a double click can be seen to count once. The message case needs
# root (a network namespace of its own, so that port 560 is free); without it that case is left
# out.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

e2e_need Xvfb icewm xdotool xwininfo xprop xdpyinfo
[ -x "${LANCHAT:-}" ] || e2e_skip "LANCHAT does not name the built program"

# The program's own host, where port 560 is surely free.
ns=""
in_ns=()
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null &&
    ip netns add "lanchat-tray-$$" 2>/dev/null; then
    ns="lanchat-tray-$$"
    e2e_cleanups+=("ip netns del $ns")
    ip -n "$ns" link set lo up
    in_ns=(ip netns exec "$ns")
fi

e2e_start_x

start_tray_host() {
    icewm >/dev/null 2>&1 &
    tray_host=$!
    e2e_pids+=("$tray_host")
    e2e_wait 10 tray_host_up || e2e_fail "icewm shows no tray"
}
tray_host_up() {
    xwininfo -root -tree 2>/dev/null | grep -q '"SystemTray"'
}
start_tray_host

# Built with AddressSanitizer, the program would end with status 1 for an allocation that the
# D-Bus library, loaded by Qt, leaves behind; that is not the program's, so it is not counted.
printf 'leak:libdbus-1.so\n' >"$e2e_tmp/lsan.supp"
export LSAN_OPTIONS="suppressions=$e2e_tmp/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# A book that knows the sender of the message case, so that no question comes up.
config="$e2e_tmp/config"
mkdir -p "$config/lanchat"
printf '[Names]\r\ntester=127.0.0.1\r\n' >"$config/lanchat/Names.prm"
"${in_ns[@]}" env XDG_CONFIG_HOME="$config" QT_LOGGING_RULES="lanchat.tray.debug=true" "$LANCHAT" \
    >"$e2e_tmp/stderr.txt" 2>&1 &
pid=$!
e2e_pids+=("$pid")
title="Отправка сообщений"
window_up() { test -n "$(e2e_window "$pid" "$title")"; }
e2e_wait 15 window_up || e2e_fail "no main window: $(cat "$e2e_tmp/stderr.txt")"
win=$(e2e_window "$pid" "$title")
root=$(xwininfo -root | awk '/Window id:/ {print $4}')

# The program's windows that stand in the tray: small, mapped, inside another window.
tray_icons() {
    local w info
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        info=$(xwininfo -id "$w" -children 2>/dev/null) || continue
        grep -q "Parent window id: $root " <<<"$info" && continue
        info=$(xwininfo -id "$w" 2>/dev/null)
        [ "$(awk '/Width:/ {print $2}' <<<"$info")" -le 64 ] &&
            [ "$(awk '/Height:/ {print $2}' <<<"$info")" -le 64 ] && echo "$w"
    done
}
icon_count() { tray_icons | wc -l; }
# Whatever the tray host holds, whoever it belongs to.
tray_occupants() {
    local tray
    tray=$(xwininfo -root -tree 2>/dev/null | awk '/"SystemTray"/ {print $1; exit}')
    xwininfo -children -id "$tray" 2>/dev/null | awk '/ child(ren)?[.:]$/ {print $1}'
}
icon() { tray_icons | head -n 1; }
# The main window is mapped and has its taskbar entry (the window manager's client list).
mapped() { xwininfo -id "$win" 2>/dev/null | grep -q "Map State: IsViewable"; }
listed() { xprop -root _NET_CLIENT_LIST | grep -qiw "$(printf '0x%x' "$win")"; }
window_shown() { mapped && listed; }
window_gone() { ! mapped && ! listed; }
# Popup windows of the program (the icon's menu): mapped, straight on the root window.
menus() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" = "$win" ] && continue
        xwininfo -id "$w" -children 2>/dev/null | grep -q "Parent window id: $root " && echo "$w"
    done
}
menu_open() { test -n "$(menus)"; }
menu_closed() { test -z "$(menus)"; }
no_icon() { test "$(icon_count)" -eq 0; }
reports() { grep -c "^lanchat.tray: $1\$" "$e2e_tmp/stderr.txt"; }
in_tray() { window_gone && [ "$(icon_count)" -eq 1 ]; }
shown() { window_shown && [ "$(icon_count)" -eq 0 ]; }
# Ctrl+M typed into the compose box, from the keyboard as a person types it (not sent to the
# window), so that the window system sees real input.
ctrl_m() {
    e2e_click "$win" 100 60
    xdotool key ctrl+m
}
# icewm's minimise box: the second button from the right on the title bar.
minimise_box() {
    local x y
    read -r x y < <(xwininfo -id "$win" |
        awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {print x, $4}')
    xdotool mousemove $((x + 455)) $((y - 11)) click 1
}
# The window's button on icewm's taskbar, the first one: a click on it minimises the active window.
taskbar_button() {
    local x y
    read -r x y < <(xwininfo -root -tree |
        awk '/"TaskPane"/ {split($NF, a, "+"); print a[2], a[3]}')
    xdotool mousemove $((x + 40)) $((y + 12)) click 1
}
click_icon() {
    xdotool mousemove --window "$(icon)" 12 12 click "$@"
}

[ "$(icon_count)" -eq 0 ] && [ "$(tray_occupants)" -eq 0 ] || e2e_fail "an icon at start"
window_shown || e2e_fail "the window is not shown at start"

echo "- the Hide button, then a click on the icon"
e2e_click "$win" 224 292
e2e_wait 5 in_tray || e2e_fail "Hide did not hide to the tray ($(icon_count) icons)"
click_icon 1
sleep 0.2
[ "$(menus)" = "" ] || e2e_fail "the left button opened a menu"
e2e_wait 5 shown || e2e_fail "a click on the icon did not bring the window back"
sleep 0.6
[ "$(reports click)" -eq 1 ] && [ "$(reports 'double click')" -eq 0 ] ||
    e2e_fail "one click reported $(reports click) clicks"

echo "- Ctrl+M, then a click held past the double-click time"
ctrl_m
e2e_wait 5 in_tray || e2e_fail "Ctrl+M did not hide to the tray"
xdotool mousemove --window "$(icon)" 12 12 mousedown 1
sleep 1
in_tray || e2e_fail "the window came back before the button was released"
xdotool mouseup 1
e2e_wait 5 shown || e2e_fail "the held click did not bring the window back at the release"
sleep 0.6
[ "$(reports click)" -eq 2 ] ||
    e2e_fail "the held click was reported $(($(reports click) - 1)) times"

echo "- the minimise box, then a double click"
minimise_box
e2e_wait 5 in_tray || e2e_fail "the minimise box did not hide to the tray"
click_icon --repeat 2 --delay 120 1
e2e_wait 5 shown || e2e_fail "a double click did not bring the window back"
sleep 1
[ "$(reports 'double click')" -eq 1 ] && [ "$(reports click)" -eq 2 ] ||
    e2e_fail "a double click was reported as $(reports 'double click') double clicks and" \
        "$(($(reports click) - 2)) clicks"

echo "- the taskbar button, then a click"
e2e_click "$win" 100 60
taskbar_button
e2e_wait 5 in_tray || e2e_fail "minimising through the taskbar did not hide to the tray"
click_icon 1
e2e_wait 5 shown || e2e_fail "a click on the icon did not bring the window back"

echo "- the tray host restarts while the program is in the tray"
e2e_click "$win" 224 292
e2e_wait 5 in_tray || e2e_fail "Hide did not hide to the tray"
kill "$tray_host"
wait "$tray_host" 2>/dev/null
e2e_wait 5 no_icon || e2e_fail "the icon outlived its tray host"
start_tray_host
e2e_wait 10 in_tray || e2e_fail "the icon did not come back with the new tray host"
click_icon 1
e2e_wait 5 shown || e2e_fail "a click on the icon in the new tray did not bring the window back"
# A nickname typed now shows at the end that the closing sequence ran: it is stored at close.
e2e_click "$win" 428 34
xdotool type --delay 20 closer

if [ -n "$ns" ] && [ -x "${LANCHAT_SEND:-}" ]; then
    echo "- a message arrives while in the tray"
    ctrl_m
    e2e_wait 5 in_tray || e2e_fail "Ctrl+M did not hide to the tray"
    "${in_ns[@]}" "$LANCHAT_SEND" -f tester 127.0.0.1 "hello tray" >/dev/null ||
        e2e_fail "the program took no message: $(cat "$e2e_tmp/stderr.txt")"
    e2e_wait 5 window_shown || e2e_fail "the message did not bring the window back"
    [ "$(icon_count)" -eq 1 ] || e2e_fail "the message took the icon away"
    ctrl_m
    e2e_wait 5 in_tray || e2e_fail "hiding with the icon shown left $(icon_count) icons"
    "${in_ns[@]}" "$LANCHAT_SEND" -f tester 127.0.0.1 "again" >/dev/null ||
        e2e_fail "the program took no second message"
    e2e_wait 5 window_shown || e2e_fail "the second message did not bring the window back"
    click_icon 1
    e2e_wait 5 shown || e2e_fail "a click with the window shown did not take the icon away"
else
    echo "- (left out: a message arriving in the tray needs root and LANCHAT_SEND)"
fi

echo "- the icon's menu: dismissed, then \"Закрыть\""
e2e_click "$win" 224 292
e2e_wait 5 in_tray || e2e_fail "Hide did not hide to the tray"
xdotool mousemove --window "$(icon)" 12 12 click 3
e2e_wait 5 menu_open || e2e_fail "the right button opened no menu"
xdotool key Escape
e2e_wait 5 menu_closed || e2e_fail "Escape left the menu open"
sleep 0.5
in_tray || e2e_fail "dismissing the menu changed the state"
xdotool mousemove --window "$(icon)" 12 12 click 3
e2e_wait 5 menu_open || e2e_fail "the right button opened no menu"
menu=$(menus | head -n 1)
xdotool mousemove --window "$menu" 20 12 click 1
gone() { ! grep -qs '^State:.*[RSD]' "/proc/$pid/status"; }
e2e_wait 10 gone || e2e_fail "\"Закрыть\" did not end the program"
wait "$pid"
status=$?
[ "$status" -eq 0 ] ||
    e2e_fail "the program ended with status $status: $(tail -n 30 "$e2e_tmp/stderr.txt")"
[ "$(tray_occupants)" -eq 0 ] || e2e_fail "the icon stayed in the tray after the end"
grep -q $'^\\[User\\]\r$' "$config/lanchat/Names.prm" &&
    grep -q $'^closer=closer\r$' "$config/lanchat/Names.prm" ||
    e2e_fail "the closing sequence stored no nickname: $(cat -A "$config/lanchat/Names.prm")"
echo "PASS"
