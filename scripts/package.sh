#!/usr/bin/env bash
# Builds the Debian package (installs the missing Debian packages it takes, through `sudo` when
# you are not root) and prints its path: build-deb/lanchat_<version>_<arch>.deb.
# BUILD_DIR chooses another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package >&2
build=${BUILD_DIR:-build-deb}
# The flags Debian builds its own packages with, with every hardening feature: the programs
# hold a network capability, so they get the same protection as a package of the archive.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The change log is dated by the last commit, so that rebuilding the same source gives it again.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
# The optimisation the tests run with; GCC 12 at -O3 (Release) reports false -Wrestrict errors in
# std::string. The package strips the debugging information.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANCHAT_GUI=ON -DLANCHAT_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" >&2
# One package in the directory, whatever versions were built there before.
rm -f "$build"/lanchat_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/lanchat_*.deb
