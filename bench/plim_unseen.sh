#!/bin/bash
# What plim costs while nobody can see the screen, beside while someone can.
#
#   bench/plim_unseen.sh [-t SECONDS] [PATH-TO-PLIM]
#       (defaults: 60 s, build/app/plim)
#
# Builds nothing. In a private world (Xvfb with openbox, a private system bus
# with mock UPower on battery and logind, a session of logind's for plim) it
# starts plim and, after a 2 s settle, leaves it for SECONDS each: seen, with
# the screen blanked by the X screen saver (xset s activate), seen again,
# and with the session locked (LockedHint). It prints for each:
#   wake-ups/min  voluntary context switches of all its threads
#   CPU ms/min    time on a CPU, from /proc/PID/task/*/schedstat
# and the verdict against the target: at most 2 wake-ups a minute unseen.
# Prints figures only.
set -eu
. "$(dirname "$0")/lib.sh"

seconds=60
while getopts "t:h" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        *) bench_usage ;;
    esac
done
shift $((OPTIND - 1))
root=$bench_root
plim=$(bench_program "${1:-$root/build/app/plim}")
bench_need Xvfb openbox dbus-daemon gdbus xdotool xset

bench_world "--wm --battery --home" -t "$seconds" "$plim"
work=$(bench_workdir unseen)
pid=
cleanup() { [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; }
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$work/prog"
cp "$plim" "$work/prog/plim"
sync

session=$(gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 \
    -m org.freedesktop.DBus.Mock.AddSession c1 seat0 "uint32 $(id -u)" user true | cut -d"'" -f2)
locked() {
    gdbus call --system -d org.freedesktop.login1 -o "$session" \
        -m org.freedesktop.login1.Session.SetLockedHint "$1" >/dev/null
}

vctxt() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '$1 == "voluntary_ctxt_switches:" { s += $2 } END { print s + 0 }'; }
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

XDG_SESSION_ID=c1 "$work/prog/plim" >>"$work/plim.log" 2>&1 &
pid=$!
deadline=$((SECONDS + 20))
until xdotool search --onlyvisible --name '^(Battery|Charging)$' >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "plim: no window" >&2; exit 1; }
    sleep 0.05
done
sleep 2  # start-up is over

# measure NAME: one row of the table, for SECONDS from now.
measure() {
    local v0 c0 v1 c1
    v0=$(vctxt); c0=$(cpu_ns)
    sleep "$seconds"
    v1=$(vctxt); c1=$(cpu_ns)
    awk -v n="$1" -v v=$((v1 - v0)) -v c=$((c1 - c0)) -v s="$seconds" \
        'BEGIN { printf "%-16s %14.1f %12.2f\n", n, v * 60 / s, c / 1e6 * 60 / s }' | tee -a "$work/rows"
}

echo "each for $seconds s after a 2 s settle; on battery, icons on, no PLIM.INI"
printf "%-16s %14s %12s\n" "" "wake-ups/min" "CPU ms/min"
: >"$work/rows"
measure seen
xset s activate
sleep 0.5  # the notice reaches plim
measure blanked
xset s reset
sleep 0.5
measure "seen again"
locked true
sleep 0.5
measure locked
locked false

echo
echo "target:"
awk '$1 == "blanked" { b = $2 } $1 == "locked" { l = $2 }
     END { printf "  at most 2 wake-ups a minute unseen (%.1f blanked, %.1f locked): %s\n", b, l,
           (b <= 2 && l <= 2) ? "met" : "NOT met" }' "$work/rows"
