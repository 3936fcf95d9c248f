#!/bin/sh
# Installs the Debian 12 packages that Plim needs: "build" (the default) for
# building and running the program, "package" for its Debian package as well,
# "test" for the tests, benchmarks and examples as well.
# FLTK 1.3 by default; PLIM_FLTK=1.4 takes FLTK 1.4 (Debian 13 and later) in
# its place, removing 1.3's -dev package, with which it conflicts.
set -e
case "${PLIM_FLTK:-1.3}" in
1.3) FLTK_PKGS="libfltk1.3-dev" ;;
# Debian builds 1.4 for Wayland as well as X11, drawing through cairo and
# pango; its archive needs their -dev packages, which it does not depend on.
1.4) FLTK_PKGS="libfltk1.4-dev libpango1.0-dev libwayland-dev libxkbcommon-dev libdbus-1-dev libdecor-0-dev" ;;
*) echo "$0: PLIM_FLTK is 1.3 or 1.4, not ${PLIM_FLTK}" >&2; exit 2 ;;
esac
BUILD_PKGS="cmake g++ make pkg-config $FLTK_PKGS libx11-dev libxft-dev libxcursor-dev libxinerama-dev libxfixes-dev libxext-dev libxrender-dev libxss-dev libfontconfig-dev libsndfile1-dev libasound2-dev xdg-utils"
# msgfmt compiles the translations (po/).
BUILD_PKGS="$BUILD_PKGS gettext"
# cpack's dependency list comes from dpkg-shlibdeps, which needs file(1) to find the programs.
PACKAGE_PKGS="dpkg-dev file"
TEST_PKGS="libgtest-dev libbenchmark-dev dbus xsettingsd python3-dbusmock python3-dbus python3-gi libglib2.0-bin sox alsa-utils xvfb xdotool x11-utils imagemagick openbox faketime dclock util-linux mount procps desktop-file-utils appstream upower umockdev gir1.2-umockdev-1.0 clang libclang-rt-dev xclip $PACKAGE_PKGS"
# The bus tests drive the mock services through sd-bus, a D-Bus implementation
# other than the program's own.
TEST_PKGS="$TEST_PKGS libsystemd-dev"
# xrdb: the test world's Xft.dpi; xrestop: the X server's memory in bench/scale_memory.sh
TEST_PKGS="$TEST_PKGS x11-xserver-utils xrestop"
# The desktops the end-to-end tests run the program under (tests/tools/world.py):
# GNOME's mutter (X11 and Wayland), KDE's kwin (X11 and Wayland; breeze draws
# its frames), Xfce's xfwm4, MATE's marco (its settings schemas), fluxbox,
# icewm, i3 and sway, with Xwayland for the Wayland ones.
TEST_PKGS="$TEST_PKGS mutter kwin-x11 kwin-wayland kwin-style-breeze xfwm4 marco mate-settings-daemon-common fluxbox icewm i3-wm sway xwayland"
# openbox reads XDG autostart entries through PyXDG: the desktop entry's TryExec test
TEST_PKGS="$TEST_PKGS python3-xdg"
# localedef and the locales' sources: the clock test makes a 12-hour locale of its own
TEST_PKGS="$TEST_PKGS locales"

# dbus-broker, the system bus of Fedora and Arch, for the bus tests that run
# against it as well as dbus-daemon. Installed, Debian makes it the machine's
# system bus at the next boot, so only CI machines get it; elsewhere those
# tests skip.
[ "${CI:-}" = true ] && TEST_PKGS="$TEST_PKGS dbus-broker"

want="$BUILD_PKGS"
case "${1:-build}" in
build) ;;
package) want="$want $PACKAGE_PKGS" ;;
test) want="$want $TEST_PKGS" ;;
*) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac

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
