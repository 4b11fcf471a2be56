#!/usr/bin/env bash
# Installs the Debian packages that lanchat needs and that are missing.
#   scripts/deps.sh run    what building and running the program takes
#   scripts/deps.sh test   that, plus what every test takes
#   scripts/deps.sh package   run's list, plus what building the Debian package takes
set -euo pipefail

run_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
    fonts-liberation2 libcap2-bin
)
package_packages=(dpkg-dev file)
test_packages=(
    libgtest-dev googletest clang libclang-rt-14-dev
    xvfb xdotool xclip x11-utils imagemagick icewm iproute2 procps
    dpkg-dev file lintian desktop-file-utils locales-all
)

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
    package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
    *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
