#!/bin/bash
# What the detail tooltip and the low-battery notice cost an idle plim.
#
#   bench/detail_idle.sh [-t SECONDS] [PATH-TO-PLIM]     (default: 30 s, build/app/plim)
#
# Builds nothing. Runs plim three times in a private world (Xvfb with openbox,
# a system bus with mock UPower on battery and logind, a session bus with a
# mock notification server), each idle for SECONDS after a 2 s settle:
#   off    [Display] Tooltip=0 and [Notify] LowBattery=0
#   on     no settings file: both on, never used
#   used   both on, after the tooltip has opened and closed again and a
#          low-battery notice has gone out (so the session bus is joined)
# and prints, for each:
#   wake-ups/s  voluntary context switches of all its threads
#   CPU ms/min  utime + stime
#   PSS kB      proportional set size, from smaps_rollup (it moves with
#               whatever else shares the libraries at the time)
#   private kB  the pages plim alone holds (Private_Clean + Private_Dirty):
#               the steadier figure for what an addition costs
# Neither addition may add a wake-up while idle: the three rows should show
# the same wake-ups (the clock's one a second).
set -eu
. "$(dirname "$0")/lib.sh"

seconds=30
while getopts "t:h" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        *) bench_usage ;;
    esac
done
shift $((OPTIND - 1))
plim=$(bench_program "${1:-$bench_root/build/app/plim}")

bench_world "--wm --battery --notifications --home" -t "$seconds" "$plim"
work=$(bench_workdir detail-bench)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; wait 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

upower() {  # upower PROPERTY VARIANT: one property of the display device
    gdbus call --system -d org.freedesktop.UPower -o /org/freedesktop/UPower/devices/DisplayDevice \
        -m org.freedesktop.DBus.Properties.Set org.freedesktop.UPower.Device "$1" "$2" >/dev/null
}
wait_until() {  # wait_until SECONDS COMMAND...
    local i n=$1
    shift
    for ((i = 0; i < n * 20; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}
tooltip_shown() {
    local w
    for w in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP \
            && xwininfo -id "$w" | grep -q IsViewable && return 0
    done
    return 1
}
notified() { grep -q "Notify " "$PLIM_WORLD_DIR/notification_daemon-calls.log" 2>/dev/null; }
thread_sum() {  # thread_sum PID FIELD
    cat /proc/"$1"/task/*/status 2>/dev/null | awk -v f="$2:" '$1 == f { s += $2 } END { print s + 0 }'
}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' /proc/"$1"/stat; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' /proc/"$1"/smaps_rollup; }
private_kb() { awk '$1 ~ /^Private_(Clean|Dirty):$/ { s += $2 } END { print s }' /proc/"$1"/smaps_rollup; }
hz=$(getconf CLK_TCK)

run() {  # run NAME INI-TEXT USE
    local name=$1 ini=$2 use=$3 dir=$work/$1 win v0 v1 u0 u1
    mkdir "$dir"
    cp "$plim" "$dir/plim"
    [ -n "$ini" ] && printf '%b' "$ini" >"$dir/PLIM.INI"
    upower WarningLevel '<uint32 1>'
    xdotool mousemove 900 700
    "$dir/plim" >"$dir/plim.log" 2>&1 &
    pid=$!
    wait_until 20 xdotool search --onlyvisible --name '^(Battery|Charging)$' \
        || { echo "$name: no window" >&2; return 1; }
    win=$(xdotool search --onlyvisible --name '^(Battery|Charging)$' | head -1)
    if [ "$use" = yes ]; then
        eval "$(xdotool getwindowgeometry --shell "$win")"
        xdotool mousemove $((X + 20)) $((Y + 20))
        wait_until 5 tooltip_shown || echo "$name: the tooltip did not open" >&2
        xdotool mousemove 900 700
        upower WarningLevel '<uint32 3>'
        wait_until 5 notified || echo "$name: no notice went out" >&2
    fi
    sleep 2
    v0=$(thread_sum $pid voluntary_ctxt_switches); u0=$(cpu_ticks $pid)
    sleep "$seconds"
    v1=$(thread_sum $pid voluntary_ctxt_switches); u1=$(cpu_ticks $pid)
    awk -v n="$name" -v v=$((v1 - v0)) -v u=$((u1 - u0)) -v s="$seconds" -v hz="$hz" -v pss="$(pss_kb $pid)" \
        -v priv="$(private_kb $pid)" \
        'BEGIN { printf "%-6s %12.2f %12.1f %10s %11s\n", n, v / s, u * 1000 / hz * 60 / s, pss, priv }'
    kill $pid
    wait $pid 2>/dev/null || true
    pid=
}

echo "idle for $seconds s each, after a 2 s settle; on battery, icons on"
printf '%-6s %12s %12s %10s %11s\n' "plim" "wake-ups/s" "CPU ms/min" "PSS kB" "private kB"
run off '[Display]\nTooltip=0\n[Notify]\nLowBattery=0\n' no
run on '' no
run used '' yes
