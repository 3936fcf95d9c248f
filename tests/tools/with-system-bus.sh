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
#
# The command sees, besides its own environment:
#   DBUS_SYSTEM_BUS_ADDRESS  the private bus (gdbus --system and sd-bus use it)
#   PLIM_BUS_DIR             a private directory that is removed afterwards; it
#                            holds upower-calls.log and logind-calls.log
#   PLIM_UPOWER_PID, PLIM_LOGIND_PID  the mocks' process ids (empty if absent)
#
# Everything started here is stopped when the command ends, also when it fails
# or the script is interrupted. The exit status is the command's. The real
# system bus is never touched.
#
# Driving the mocks from a test, with D=/org/freedesktop/UPower/devices/DisplayDevice:
#   gdbus call --system -d org.freedesktop.UPower -o $D \
#     -m org.freedesktop.DBus.Properties.Set org.freedesktop.UPower.Device Percentage '<42.5>'
#   gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 \
#     -m org.freedesktop.DBus.Mock.GetMethodCalls Suspend
set -u

upower_params='{}'
logind_params='{}'
display_device=''
with_upower=1
with_logind=1

usage() {
    sed -n '2,/^set -u/p' "$0" | sed -e '/^set -u/d' -e 's/^# \{0,1\}//' >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --upower) [ $# -ge 2 ] || usage; upower_params=$2; shift 2 ;;
        --logind) [ $# -ge 2 ] || usage; logind_params=$2; shift 2 ;;
        --display-device) [ $# -ge 2 ] || usage; display_device=$2; shift 2 ;;
        --no-upower) with_upower=0; shift ;;
        --no-logind) with_logind=0; shift ;;
        --) shift; break ;;
        -h|--help) usage ;;
        -*) echo "with-system-bus.sh: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || usage

PYTHON=/usr/bin/python3
dir=$(mktemp -d "${TMPDIR:-/tmp}/plim-bus.XXXXXX") || exit 1
bus_pid=''
PLIM_UPOWER_PID=''
PLIM_LOGIND_PID=''

cleanup() {
    for pid in $PLIM_UPOWER_PID $PLIM_LOGIND_PID $bus_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in $PLIM_UPOWER_PID $PLIM_LOGIND_PID $bus_pid; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "with-system-bus.sh: $*" >&2
    for log in "$dir"/*.err; do
        [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}


dbus-daemon --config-file="$(dirname "$0")/system-bus.conf" --nofork --print-address=1 \
    > "$dir/bus.addr" 2> "$dir/bus.err" &
bus_pid=$!

# The daemon prints its address once it listens.
i=0
while [ ! -s "$dir/bus.addr" ]; do
    kill -0 "$bus_pid" 2>/dev/null || fail "dbus-daemon did not start"
    i=$((i + 1))
    [ $i -le 100 ] || fail "dbus-daemon gave no address"
    sleep 0.05
done
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$dir/bus.addr")
export DBUS_SYSTEM_BUS_ADDRESS

owned() {
    gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_owned() { # name pid
    i=0
    until owned "$1"; do
        kill -0 "$2" 2>/dev/null || fail "the mock for $1 exited"
        i=$((i + 1))
        [ $i -le 200 ] || fail "nobody owns $1"
        sleep 0.05
    done
}

if [ $with_upower = 1 ]; then
    "$PYTHON" -m dbusmock --system --template upower -p "$upower_params" \
        -l "$dir/upower-calls.log" > /dev/null 2> "$dir/upower.err" &
    PLIM_UPOWER_PID=$!
fi
if [ $with_logind = 1 ]; then
    "$PYTHON" -m dbusmock --system --template logind -p "$logind_params" \
        -l "$dir/logind-calls.log" > /dev/null 2> "$dir/logind.err" &
    PLIM_LOGIND_PID=$!
fi
[ $with_upower = 1 ] && wait_owned org.freedesktop.UPower "$PLIM_UPOWER_PID"
[ $with_logind = 1 ] && wait_owned org.freedesktop.login1 "$PLIM_LOGIND_PID"

if [ -n "$display_device" ]; then
    [ $with_upower = 1 ] || fail "--display-device needs the UPower mock"
    # Word splitting of the arguments is wanted here.
    # shellcheck disable=SC2086
    gdbus call --system -d org.freedesktop.UPower -o /org/freedesktop/UPower \
        -m org.freedesktop.DBus.Mock.SetupDisplayDevice $display_device > /dev/null \
        || fail "SetupDisplayDevice $display_device failed"
fi

PLIM_BUS_DIR=$dir
export PLIM_BUS_DIR PLIM_UPOWER_PID PLIM_LOGIND_PID

"$@"
status=$?
exit $status
