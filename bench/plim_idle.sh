#!/bin/bash
# What an idle plim costs the laptop, beside dclock doing the same job.
#
#   bench/plim_idle.sh [-t SECONDS] [PATH-TO-PLIM]     (default: 60 s, build/app/plim)
#
# Builds nothing. Runs each program alone for SECONDS under a private Xvfb with
# openbox and a private system bus (mock UPower and logind), and prints:
#   wake-ups/s  context switches of all its threads (voluntary + involuntary;
#               the voluntary ones alone in the last column)
#   CPU ms/min  utime + stime
#   PSS         proportional set size, from smaps_rollup
#   to window   time from exec to the mapped window
# and, when perf works here, perf's own count of context switches.
set -eu

seconds=60
while getopts "t:h" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        *) sed -n '2,/^set -eu/p' "$0" | sed '$d'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
root=$(cd "$(dirname "$0")/.." && pwd)
plim=$(realpath "${1:-$root/build/app/plim}")
[ -x "$plim" ] || { echo "no program at $plim (build it first)" >&2; exit 1; }
for tool in Xvfb openbox dbus-daemon gdbus xdotool xprop dclock; do
    command -v $tool >/dev/null || { echo "missing $tool: sh scripts/deps.sh test" >&2; exit 1; }
done

# The private world (Xvfb with openbox, a private system bus with mock UPower
# on battery and logind, a private HOME) comes from the tests' world.py, which
# runs this script again inside it and stops it afterwards.
if [ -z "${PLIM_WORLD_DIR:-}" ]; then
    keep=()
    [ -n "${PLIM_BENCH_KEEP:-}" ] && keep=(--keep)
    exec /usr/bin/python3 "$root/tests/tools/world.py" --wm --battery --home "${keep[@]}" \
        -- bash "$0" -t "$seconds" "$plim"
fi
work=$PLIM_WORLD_DIR/bench
mkdir "$work"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

wait_until() {  # wait_until TIMEOUT_S COMMAND...
    local deadline=$(( $(now_ms) + $1 * 1000 )); shift
    until "$@" >/dev/null 2>&1; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.01
    done
}

# -- plim in a directory of its own, so that no PLIM.INI of the build is read
mkdir "$work/prog"
cp "$plim" "$work/prog/plim"
[ -f "$(dirname "$plim")/Cuckoo.wav" ] && cp "$(dirname "$plim")/Cuckoo.wav" "$work/prog/"

# Sums a counter over all threads of a process.
thread_sum() {  # thread_sum PID FIELD
    cat /proc/"$1"/task/*/status 2>/dev/null | awk -v f="$2:" '$1 == f { s += $2 } END { print s + 0 }'
}
ctxt() { echo $(( $(thread_sum "$1" voluntary_ctxt_switches) + $(thread_sum "$1" nonvoluntary_ctxt_switches) )); }
vctxt() { thread_sum "$1" voluntary_ctxt_switches; }
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' /proc/"$1"/stat; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo "?"; }
hz=$(getconf CLK_TCK)
have_perf=no
perf stat -e context-switches -- true >/dev/null 2>&1 && have_perf=yes

measure() {  # measure NAME WINDOW-NAME-REGEX COMMAND...
    local name=$1 regex=$2; shift 2
    local t0 t1 pid c0 c1 v0 v1 u0 u1 pss perf_cs="-"
    t0=$(now_ms)
    "$@" >"$work/$name.log" 2>&1 &
    pid=$!
    pids+=($pid)
    if ! wait_until 20 xdotool search --onlyvisible --name "$regex"; then
        echo "$name: no window named $regex appeared" >&2
        printf '%-8s %12s %12s %10s %12s\n' "$name" "-" "-" "-" "-"
        return
    fi
    t1=$(now_ms)
    sleep 2  # start-up is over
    c0=$(ctxt $pid); v0=$(vctxt $pid); u0=$(cpu_ticks $pid)
    if [ $have_perf = yes ]; then
        perf_cs=$(perf stat -x, -e context-switches -p $pid -- sleep "$seconds" 2>&1 \
                  | awk -F, '/context-switches/ { print $1 }')
    else
        sleep "$seconds"
    fi
    c1=$(ctxt $pid); v1=$(vctxt $pid); u1=$(cpu_ticks $pid)
    pss=$(pss_kb $pid)
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    awk -v n="$name" -v c=$((c1 - c0)) -v v=$((v1 - v0)) -v u=$((u1 - u0)) -v s="$seconds" -v hz="$hz" \
        -v pss="$pss" -v win=$((t1 - t0)) -v pc="$perf_cs" 'BEGIN {
        pw = (pc ~ /^[0-9]+$/) ? sprintf("%.2f", pc / s) : "-"
        printf "%-8s %12.2f %12.1f %10s %12d %14s %10.2f\n", n, c / s, u * 1000 / hz * 60 / s, pss, win, pw, v / s
    }'
}

echo "idle for $seconds s each, after a 2 s settle; on battery, icons on, no PLIM.INI"
printf '%-8s %12s %12s %10s %12s %14s %10s\n' "program" "wake-ups/s" "CPU ms/min" "PSS kB" "to window ms" "perf cs/s" "vol. cs/s"
measure plim '^(Battery|Charging)$' "$work/prog/plim" >"$work/plim.row"; cat "$work/plim.row"
measure dclock '^dclock$' dclock -seconds -noscroll -nofade -miltime >"$work/dclock.row"; cat "$work/dclock.row"
echo
echo "targets: plim at most 1 wake-up/s, no more CPU than dclock, PSS of 3072 kB or less"
read -r _ p_cs p_cpu p_pss _ _ p_wake <"$work/plim.row" || true
read -r _ d_wake d_cpu _ <"$work/dclock.row" || true
verdict() { if awk "BEGIN { exit !($2) }" 2>/dev/null; then echo "  $1: met"; else echo "  $1: NOT met"; fi; }
# An involuntary switch preempts a running program; only the voluntary ones are wake-ups.
verdict "wake-ups (plim $p_wake/s voluntary, $p_cs/s in all)" "$p_wake <= 1.0"
verdict "CPU (plim $p_cpu vs dclock $d_cpu ms/min)" "$p_cpu <= $d_cpu"
verdict "PSS (plim $p_pss kB)" "$p_pss <= 3072"
