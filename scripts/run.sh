#!/bin/sh
# Builds Plim and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh build
sh scripts/build.sh
exec "${PLIM_BUILD_DIR:-build}/app/plim"
