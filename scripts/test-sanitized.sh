#!/bin/sh
# Builds Plim and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ (or $PLIM_SANITIZE_BUILD_DIR) and runs the unit and
# integration tests under the sanitizers' default options. The test packages
# are installed as for scripts/test.sh.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
PLIM_BUILD_DIR="${PLIM_SANITIZE_BUILD_DIR:-build-sanitize}" \
    sh scripts/build.sh -DPLIM_SANITIZE=ON -DPLIM_BUILD_BENCH=OFF -DPLIM_BUILD_EXAMPLES=OFF
cd "${PLIM_SANITIZE_BUILD_DIR:-build-sanitize}"
ctest -L "unit|integration" -j2 --timeout 300 --output-on-failure
