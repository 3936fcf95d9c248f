#!/bin/sh
# Builds Plim and starts it. Only what the program needs is installed and
# built: a fresh build/ is configured without tests, benchmarks or examples,
# and one that test.sh configured keeps its settings (only the program is
# built here either way).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh build
dir="${PLIM_BUILD_DIR:-build}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPLIM_BUILD_TESTS=OFF -DPLIM_BUILD_BENCH=OFF -DPLIM_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$dir" --target plim -j"$(nproc)"
exec "$dir/app/plim" "$@"
