#!/bin/bash
# The memory that drawing plim at a scale adds, in plim and in the X server.
#
#   bench/scale_memory.sh [-r RUNS] [-s "SCALES"] [PATH-TO-PLIM]
#       (default: 3 runs, scales "1 2", build/app/plim)
#
# Builds nothing. Starts plim RUNS times at each scale ([Display] Scale in its
# PLIM.INI) under a private Xvfb with openbox and a private system bus (mock
# UPower on battery, so the charge picture is in view), waits 2 s after its
# window maps, and prints the median of:
#   USS, PSS, RSS    plim's private, proportional and resident set, from
#                    smaps_rollup (kB); PSS moves with whatever else maps the
#                    same libraries, USS does not
#   anon             its anonymous memory (kB)
#   peak RSS         VmHWM: the most plim was resident at any time (kB)
#   X pixmaps        the bytes of plim's pixmaps in the X server (xrestop)
# and, for each scale above 1, what it adds to scale 1.
set -eu
. "$(dirname "$0")/lib.sh"

runs=3
scales="1 2"
while getopts "r:s:h" opt; do
    case $opt in
        r) runs=$OPTARG ;;
        s) scales=$OPTARG ;;
        *) bench_usage ;;
    esac
done
shift $((OPTIND - 1))
plim=$(bench_program "${1:-$bench_root/build/app/plim}")
bench_need Xvfb openbox dbus-daemon xdotool xrestop

bench_world "--wm --battery --home" -r "$runs" -s "$scales" "$plim"
work=$(bench_workdir bench)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

rollup() { awk -v f="$2:" '$1 == f { print $2 }' /proc/"$1"/smaps_rollup; }
peak() { awk '$1 == "VmHWM:" { print $2 }' /proc/"$1"/status; }
# The pixmap bytes of the X client whose process is $1.
xpixmaps() {
    xrestop -b -m 1 | awk -v pid="$1" '
        /^[0-9]+ - / { mine = ($0 ~ "PID: *" pid " ") }
        mine && /pixmap bytes/ { print $4; exit }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }

# One run at one scale: a line "USS PSS RSS anon peak xpixmaps".
measure() {
    local scale=$1 dir=$work/scale$1
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$plim" "$dir/plim"
    printf '[Display]\nScale=%s\n' "$scale" >"$dir/PLIM.INI"
    "$dir/plim" >"$dir/plim.log" 2>&1 &
    pid=$!
    if ! xdotool search --sync --onlyvisible --name '^(Battery|Charging)$' >/dev/null; then
        echo "no plim window at scale $scale" >&2
        exit 1
    fi
    sleep 2 # past the first paints
    echo "$(($(rollup $pid Private_Clean) + $(rollup $pid Private_Dirty))) $(rollup $pid Pss) $(rollup $pid Rss) $(rollup $pid Anonymous) $(peak $pid) $(xpixmaps $pid)"
    kill $pid
    wait $pid 2>/dev/null || true
    pid=
}

echo "median of $runs runs per scale; on battery, icons on; kB except X pixmaps (bytes)"
printf '%-6s %8s %8s %8s %8s %10s %10s\n' scale USS PSS RSS anon "peak RSS" "X pixmaps"
for scale in $scales; do
    : >"$work/runs$scale"
    for ((i = 0; i < runs; i++)); do measure "$scale" >>"$work/runs$scale"; done
    row=$scale
    for column in 1 2 3 4 5 6; do row="$row $(cut -d' ' -f$column "$work/runs$scale" | median)"; done
    echo "$row" >"$work/row$scale"
    printf '%-6s %8s %8s %8s %8s %10s %10s\n' $row
done
first=${scales%% *}
for scale in $scales; do
    [ "$scale" = "$first" ] && continue
    read -r _ a1 a2 a3 a4 a5 a6 <"$work/row$first"
    read -r _ b1 b2 b3 b4 b5 b6 <"$work/row$scale"
    printf '%-6s %+8d %+8d %+8d %+8d %+10d %+10d   (scale %s over scale %s)\n' added \
        $((b1 - a1)) $((b2 - a2)) $((b3 - a3)) $((b4 - a4)) $((b5 - a5)) $((b6 - a6)) "$scale" "$first"
done
