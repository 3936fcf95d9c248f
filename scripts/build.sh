#!/bin/sh
# Configures and builds everything (the program, tests, benchmarks, examples)
# into build/ (or $PLIM_BUILD_DIR). Extra arguments go to cmake's configure.
set -e
cd "$(dirname "$0")/.."
dir="${PLIM_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLIM_BUILD_TESTS=ON -DPLIM_BUILD_BENCH=ON -DPLIM_BUILD_EXAMPLES=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
