#!/bin/bash
# What an idle plim costs the laptop, beside dclock doing the same job.
#
#   bench/plim_idle.sh [-t SECONDS] [-r RUNS] [-m TIME-TO-MAP] [PATH-TO-PLIM]
#       (defaults: 60 s, 1 run, build/app/plim, build/bench/time_to_map)
#
# Builds nothing of plim; where time_to_map is not built (scripts/run.sh
# builds only plim), it is compiled into the world's folder for the run. In a private world (Xvfb with openbox, a private system bus
# with mock UPower on battery and logind) it leaves plim alone, dclock alone,
# and the two side by side, each idle for SECONDS after a 2 s settle; then
# plim after use, alone and beside dclock: its tooltip, menu, Run dialog and
# About box each opened and closed (bench/use_plim.py), then left until it
# has given its fonts back, then idle as before. It prints for each:
#   wake-ups/s  voluntary context switches of all its threads (involuntary
#               ones are preemptions of a running program, not wake-ups)
#   CPU ms/min  time on a CPU, from /proc/PID/task/*/schedstat (nanoseconds)
#   PSS kB      proportional set size, each page divided only among the
#               processes of the private world (bench/smaps.py --world)
#   RSS kB      resident set size
#   dirty kB    private dirty memory, the program's own
#   start ms    exec to the mapped window, median of 5 starts (time_to_map),
#               and the CPU time used by then
# With RUNS above 1 each figure is the median of the runs. Then the ratios
# plim / dclock and the verdicts against the targets (memory: after use).
# Prints figures only.
set -eu
. "$(dirname "$0")/lib.sh"

seconds=60
runs=1
time_to_map=${PLIM_TIME_TO_MAP:-}
while getopts "t:r:m:h" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        r) runs=$OPTARG ;;
        m) time_to_map=$OPTARG ;;
        *) bench_usage ;;
    esac
done
shift $((OPTIND - 1))
root=$bench_root
plim=$(bench_program "${1:-$root/build/app/plim}")
time_to_map=$(realpath -m "${time_to_map:-$root/build/bench/time_to_map}")
bench_need Xvfb openbox dbus-daemon gdbus xdotool xprop dclock

# The private world: Xvfb with openbox, a private system bus with mock UPower
# on battery and logind, a private HOME. Its environment is a clean one: what
# the run needs goes in as options.
bench_world "--wm --battery --home" -t "$seconds" -r "$runs" -m "$time_to_map" "$plim"
work=$(bench_workdir bench)
if [ ! -x "$time_to_map" ]; then
    time_to_map="$work/time_to_map"
    c++ -O2 -o "$time_to_map" "$root/bench/time_to_map.cpp" -lX11 ||
        echo "time_to_map could not be built: no start figure" >&2
fi
world=$PPID  # world.py, whose processes are the only ones a page is shared with
pids=()
prog=""
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
    [ -z "$prog" ] || rm -rf "$prog"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -- plim in a directory of its own, so that no PLIM.INI of the build is read.
# Not in the world's folder: where /tmp is a tmpfs (a container's, a root's)
# every page of a program run from there counts as private dirty memory.
prog=$(mktemp -d /var/tmp/plim-bench.XXXXXX)
cp "$plim" "$prog/plim"
[ -f "$(dirname "$plim")/Cuckoo.wav" ] && cp "$(dirname "$plim")/Cuckoo.wav" "$prog/"
# Freshly written pages of the copy would count as dirty until written back.
sync

plim_cmd=("$prog/plim")
dclock_cmd=(dclock -seconds -noscroll -nofade -miltime)
plim_window='^(Battery|Charging)$'
dclock_window='^dclock$'

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

wait_window() {  # wait_window REGEX: true once a window of that name shows
    local deadline=$(( $(now_ms) + 20000 ))
    until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}

# Counters of all threads of a process: voluntary switches, CPU nanoseconds.
vctxt() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '$1 == "voluntary_ctxt_switches:" { s += $2 } END { print s + 0 }'; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

start() {  # start NAME: runs the program in the background, sets $started
    local name=$1 cmd
    if [ "$name" = plim ]; then cmd=("${plim_cmd[@]}"); else cmd=("${dclock_cmd[@]}"); fi
    "${cmd[@]}" >>"$work/$name.log" 2>&1 &
    started=$!
    pids+=($started)
}

# idle ROUND NAME...: starts the programs together, leaves them idle, and
# appends "round name wake-ups cpu pss rss dirty" for each to $work/rows.
# In the rounds named used*, plim is used first and waited for (use_plim.py).
idle() {
    local round=$1 name i; shift
    local -a names=("$@") ids=() v0=() c0=()
    for name in "${names[@]}"; do
        start "$name"; ids+=($started)
        local regex=$plim_window
        [ "$name" = dclock ] && regex=$dclock_window
        wait_window "$regex" || { echo "$name: no window named $regex" >&2; return 1; }
    done
    case $round in used*)
        /usr/bin/python3 "$root/bench/use_plim.py" "${ids[0]}" >>"$work/used.log" ;;
    esac
    sleep 2  # start-up is over
    for i in "${!ids[@]}"; do v0[i]=$(vctxt "${ids[i]}"); c0[i]=$(cpu_ns "${ids[i]}"); done
    sleep "$seconds"
    for i in "${!ids[@]}"; do
        local v1 c1 mem
        v1=$(vctxt "${ids[i]}"); c1=$(cpu_ns "${ids[i]}")
        mem=$(python3 "$root/bench/smaps.py" total --world "$world" "${ids[i]}")
        echo "$round ${names[i]} $(awk -v v=$((v1 - v0[i])) -v c=$((c1 - c0[i])) -v s="$seconds" \
            'BEGIN { printf "%.3f %.2f", v / s, c / 1e6 * 60 / s }') $mem" >>"$work/rows"
    done
    for i in "${!ids[@]}"; do kill "${ids[i]}" 2>/dev/null || true; wait "${ids[i]}" 2>/dev/null || true; done
}

# start_time NAME: "name ms cpu-ms", the medians of five starts.
start_time() {
    local name=$1 cmd
    if [ "$name" = plim ]; then cmd=("${plim_cmd[@]}"); else cmd=("${dclock_cmd[@]}"); fi
    if [ -x "$time_to_map" ]; then
        "$time_to_map" -n 5 "${cmd[@]}" 2>/dev/null | awk -v n="$name" '/^median/ { print n, $2, $5 }'
    else
        echo "$name - -"
    fi
}

# xdotool types through the server's second keyboard: the first key from it
# makes every client load the keyboard map anew (a MappingNotify). A laptop's
# user types on the one keyboard all along; so here, one key before any
# program starts makes xdotool's the keyboard in use.
xdotool key shift

echo "idle for $seconds s after a 2 s settle, $runs run(s); on battery, icons on, no PLIM.INI"
: >"$work/rows"
: >"$work/starts"
for ((run = 1; run <= runs; run++)); do
    idle alone plim
    idle alone dclock
    idle together plim dclock
    idle used plim
    idle used-together plim dclock
    start_time plim >>"$work/starts"
    start_time dclock >>"$work/starts"
done

# The table, the ratios and the verdicts, from the medians of the runs.
awk -v secs="$seconds" '
function median(key, field,    n, i, j, t, a) {
    n = count[key]
    for (i = 1; i <= n; i++) a[i] = value[key, i, field]
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n ? a[int((n + 1) / 2)] : "-"
}
FNR == NR { key = $1 " " $2; n = ++count[key]; for (f = 3; f <= 7; f++) value[key, n, f] = $f; next }
{ key = "start " $1; n = ++count[key]; value[key, n, 3] = $2; value[key, n, 4] = $3 }
END {
    printf "%-18s %10s %10s %8s %8s %8s %9s %9s\n", "", "wake-ups/s", "CPU ms/min", "PSS kB", "RSS kB", "dirty kB", "start ms", "start CPU"
    split("alone together used used-together", rounds, " ")
    for (r = 1; r <= 4; r++) {
        round = rounds[r]
        for (p = 0; p < 2; p++) {
            name = p ? "dclock" : "plim"; key = round " " name
            if (!count[key]) continue
            for (f = 3; f <= 7; f++) m[round, name, f] = median(key, f)
            s = (round == "alone") ? median("start " name, 3) : ""
            sc = (round == "alone") ? median("start " name, 4) : ""
            if (round == "alone") m[name, "start"] = s
            printf "%-22s %10.2f %10.1f %8d %8d %8d %9s %9s\n", name " " round, m[round, name, 3], m[round, name, 4], \
                m[round, name, 5], m[round, name, 6], m[round, name, 7], s, sc
        }
    }
    m["used", "dclock", 4] = m["alone", "dclock", 4]
    m["used", "dclock", 5] = m["alone", "dclock", 5]
    m["used", "dclock", 6] = m["alone", "dclock", 6]
    m["used", "dclock", 7] = m["alone", "dclock", 7]
    print "(used: after the tooltip, menu, Run and About were used and the fonts given back)"
    print ""
    printf "plim / dclock          %10s %10s %8s %8s %8s %9s\n", "", "CPU", "PSS", "RSS", "dirty", "start"
    for (r = 1; r <= 4; r++) {
        round = rounds[r]
        printf "  %-20s %10s %10s %8s %8s %8s %9s\n", round, "", \
            ratio(m[round, "plim", 4], m[round, "dclock", 4]), ratio(m[round, "plim", 5], m[round, "dclock", 5]), \
            ratio(m[round, "plim", 6], m[round, "dclock", 6]), ratio(m[round, "plim", 7], m[round, "dclock", 7]), \
            r == 1 ? ratio(m["plim", "start"], m["dclock", "start"]) : ""
    }
    print ""
    print "targets:"
    verdict(m["alone", "plim", 3] <= 1.05 && m["together", "plim", 3] <= 1.05, \
        sprintf("wake-ups: plim at most 1 a second, with 0.05/s for a stray event (%.2f alone, %.2f together)", \
                m["alone", "plim", 3], m["together", "plim", 3]))
    # Side by side both see the same minute of the machine; alone, a busy
    # minute for one of them moves the comparison.
    verdict(m["together", "plim", 4] <= m["together", "dclock", 4], \
        sprintf("CPU: plim no more than dclock side by side (%.1f vs %.1f ms/min)", \
                m["together", "plim", 4], m["together", "dclock", 4]))
    verdict(m["used", "plim", 3] <= 1.05 && m["used-together", "plim", 3] <= 1.05, \
        sprintf("wake-ups after use: no more than untouched (%.2f alone, %.2f together)", \
                m["used", "plim", 3], m["used-together", "plim", 3]))
    verdict(m["alone", "plim", 5] <= 1638, sprintf("PSS alone untouched: plim within 1.6 MB (%d kB)", m["alone", "plim", 5]))
    verdict(m["used", "plim", 5] <= 1638, sprintf("PSS alone after use: plim within 1.6 MB (%d kB)", m["used", "plim", 5]))
    verdict(m["used", "plim", 7] <= 1.25 * m["alone", "plim", 7], \
        sprintf("private dirty after use: at most 1.25 x untouched (%d vs %d kB)", \
                m["used", "plim", 7], m["alone", "plim", 7]))
    verdict(m["used-together", "plim", 5] <= 1.3 * m["used-together", "dclock", 5], \
        sprintf("PSS together after use: plim at most 1.3 x dclock (%s)", \
                ratio(m["used-together", "plim", 5], m["used-together", "dclock", 5])))
    verdict(m["plim", "start"] != "-" && m["plim", "start"] <= 1.5 * m["dclock", "start"], \
        sprintf("start: plim at most 1.5 x dclock (%s ms vs %s ms)", m["plim", "start"], m["dclock", "start"]))
}
function ratio(a, b) { return (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2f", a / b) }
function verdict(ok, text) { printf "  %s: %s\n", text, ok ? "met" : "NOT met" }
' "$work/rows" "$work/starts"
[ -s "$work/used.log" ] && { echo; echo "after use, plim's text libraries and fonts:"; sed 's/^/  /' "$work/used.log"; }
exit 0
