#!/bin/sh
# Installs the Debian 12 packages that Plim needs: "build" for building and
# running it, "test" for the tests and benchmarks as well.
set -e
BUILD_PKGS="cmake g++ make pkg-config libfltk1.3-dev libx11-dev libsystemd-dev libsndfile1-dev libasound2-dev libgtest-dev libbenchmark-dev xdg-utils"
TEST_PKGS="dbus python3-dbusmock python3-dbus python3-gi libglib2.0-bin sox alsa-utils xvfb xdotool x11-utils imagemagick openbox faketime dclock util-linux procps"

want="$BUILD_PKGS"
[ "${1:-build}" = test ] && want="$want $TEST_PKGS"

missing=""
for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
