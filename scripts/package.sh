#!/bin/sh
# Builds the Debian package into dist/ (plim_<version>_<arch>.deb), through
# CPack, from a build of the program alone in build-package/ (or
# $PLIM_PACKAGE_BUILD_DIR). Install it with: sudo apt install ./dist/plim_*.deb
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh package
dir="${PLIM_PACKAGE_BUILD_DIR:-build-package}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    # Debian's hardening flags, as a package built by dpkg-buildpackage gets
    # them. CMake reads these at the first configure only.
    DEB_BUILD_MAINT_OPTIONS=hardening=+all
    export DEB_BUILD_MAINT_OPTIONS
    eval "$(dpkg-buildflags --export=sh)"
    CFLAGS="$CFLAGS $CPPFLAGS"
    CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPLIM_BUILD_TESTS=OFF -DPLIM_BUILD_BENCH=OFF -DPLIM_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
rm -rf "$dir/cpack"
cpack --config "$dir/CPackConfig.cmake" -B "$dir/cpack" >/dev/null
mkdir -p dist
cp "$dir"/cpack/*.deb dist/
ls dist/*.deb
