#!/bin/sh
# Builds Plim with its tests, benchmarks and examples, and runs every test.
# Tests that need X, a system bus or a sound sink start private ones of their own.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
sh scripts/build.sh
cd "${PLIM_BUILD_DIR:-build}"
ctest --output-on-failure -j2 --timeout 300
