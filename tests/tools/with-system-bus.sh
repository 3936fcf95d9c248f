#!/bin/sh
# Runs a command against a private system bus with mock UPower and logind.
#
# Usage: with-system-bus.sh [options] [--] command [args...]
#
# Options:
#   --upower JSON          parameters of dbusmock's upower template,
#                          e.g. '{"OnBattery": true}'
#   --logind JSON          parameters of dbusmock's logind template,
#                          e.g. '{"CanSuspend": "no"}'
#   --display-device ARGS  set up UPower's DisplayDevice before the command
#                          starts; ARGS are SetupDisplayDevice's eleven
#                          arguments in gdbus syntax, in this order: type state
#                          percentage energy energy_full energy_rate
#                          time_to_empty time_to_full is_present icon_name
#                          warning_level, e.g.
#                          '2 2 80.0 40.0 50.0 10.0 7200 0 true battery-full 1'
#   --no-upower            start no UPower mock
#   --no-logind            start no logind mock
#   --broker               the bus served by dbus-broker in place of dbus-daemon
#                          (exit 77 where it can't be: not installed, or not root)
#
# The command sees, besides its own environment:
#   DBUS_SYSTEM_BUS_ADDRESS  the private bus (gdbus --system and sd-bus use it)
#   PLIM_WORLD_DIR           a private directory that is removed afterwards; it
#                            holds upower-calls.log and logind-calls.log
#   PLIM_UPOWER_PID, PLIM_LOGIND_PID  the mocks' process ids (unset if absent)
#
# Everything started here is stopped when the command ends, also when it fails
# or the script is interrupted. The exit status is the command's. The real
# system bus is never touched. The world is started by world.py.
#
# Driving the mocks from a test, with D=/org/freedesktop/UPower/devices/DisplayDevice:
#   gdbus call --system -d org.freedesktop.UPower -o $D \
#     -m org.freedesktop.DBus.Properties.Set org.freedesktop.UPower.Device Percentage '<42.5>'
#   gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 \
#     -m org.freedesktop.DBus.Mock.GetMethodCalls Suspend
set -u
case "${1:-}" in
-h|--help|'') sed -n '2,/^set -u/p' "$0" | sed -e '/^set -u/d' -e 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
exec /usr/bin/python3 "$(dirname "$0")/world.py" --system-bus "$@"
