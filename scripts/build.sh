#!/bin/sh
# Configures and builds into build/ (or $PLIM_BUILD_DIR).
set -e
cd "$(dirname "$0")/.."
dir="${PLIM_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
