#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lanchat
# Messages arrive on port 560, below 1024: let the program bind it without running as root.
# A fresh link drops the capability, so it is given again on every run.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" setcap cap_net_bind_service=+ep build/src/shell/lanchat ||
    echo "Could not allow port 560; the program will send but not receive." >&2
exec build/src/shell/lanchat "$@"
