#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a Linux desktop will look for there:
# the three programs, each with its manual page; a valid menu entry whose command and icon exist;
# the icon as SVG and as a PNG of the right size in every size directory.
#   check-install.sh CMAKE BUILD_DIR SIZE...
set -euo pipefail

cmake=$1 build=$2
shift 2
sizes=("$@")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in lanchat lanchat-send lanchat-listen; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
# Every program installed has a manual page, and each page names its program.
for program in "$prefix"/bin/*; do
    name=$(basename "$program")
    page="$prefix/share/man/man1/$name.1.gz"
    [ -f "$page" ] || fail "no manual page for $name"
    gzip -t "$page" || fail "$page is not a valid gzip file"
    zcat "$page" | grep -q "^\.TH $(echo "$name" | tr '[:lower:]' '[:upper:]') 1 " ||
        fail "$page does not begin with the title of $name"
done

entry="$prefix/share/applications/lanchat.desktop"
[ -f "$entry" ] || fail "no desktop entry"
command -v desktop-file-validate >/dev/null ||
    fail "desktop-file-validate is missing (package desktop-file-utils; scripts/deps.sh test)"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "Общение по сети" ] || fail "the menu shows '$(key Name)'"
exec_cmd=$(key Exec)
[ -x "$prefix/bin/${exec_cmd%% *}" ] || fail "the entry starts '$exec_cmd', which is not installed"
icon=$(key Icon)

hicolor="$prefix/share/icons/hicolor"
grep -q "<svg" "$hicolor/scalable/apps/$icon.svg" 2>/dev/null || fail "no scalable icon $icon.svg"
for size in "${sizes[@]}"; do
    png="$hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # Signature, then the IHDR chunk: width and height as big-endian 32-bit numbers.
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    signature=${header:0:16} width=${header:32:8} height=${header:40:8}
    [ "$signature" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    if [ $((16#$width)) -ne "$size" ] || [ $((16#$height)) -ne "$size" ]; then
        fail "$png is $((16#$width))x$((16#$height)), not ${size}x${size}"
    fi
done
echo "install tree complete: programs, manual pages, menu entry, icon in ${#sizes[@]} sizes"
