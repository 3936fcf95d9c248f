#!/bin/sh
# Where an idle plim's memory goes, beside an empty FLTK window linked the
# same way (bench/bare_window.cpp).
#
#   bench/plim_memory.sh [-t SETTLE] [PATH-TO-PLIM [PATH-TO-BARE-WINDOW]]
#       (defaults: 5 s, build/app/plim, build/bench/bare_window)
#
# Runs each program alone in a private world (Xvfb with openbox; a system bus
# with mock UPower on battery and logind), waits SETTLE seconds after its
# window shows, and prints bench/smaps.py's table of PSS, RSS and private
# dirty kB per library, the heap, the stack and anonymous memory. PSS divides
# a page only among the processes of the private world (Xvfb, openbox, the
# bus, its mocks, this script), as if nothing else ran on the machine; that
# needs root. Prints figures only.
set -eu
. "$(dirname "$0")/lib.sh"

settle=5
while getopts "t:h" opt; do
    case $opt in
        t) settle=$OPTARG ;;
        *) bench_usage ;;
    esac
done
shift $((OPTIND - 1))
root=$bench_root
plim=$(bench_program "${1:-$root/build/app/plim}")
bare=$(bench_program "${2:-$root/build/bench/bare_window}")

# The private world: Xvfb with openbox, a private system bus with mock UPower
# on battery and logind, a private HOME.
bench_world "--wm --battery --home" -t "$settle" "$plim" "$bare"
work=$(bench_workdir memory)
world=$PPID  # world.py: PSS counts sharing with its processes only

# snapshot NAME PROGRAM WINDOW-NAME-REGEX: runs PROGRAM alone from a folder of
# its own (no PLIM.INI), and keeps a copy of its smaps once it has settled.
snapshot() {
    mkdir "$work/$1"
    cp "$2" "$work/$1/"
    [ -f "$(dirname "$2")/Cuckoo.wav" ] && cp "$(dirname "$2")/Cuckoo.wav" "$work/$1/"
    # Freshly written pages of the copy count as dirty until written back.
    sync
    "$work/$1/$(basename "$2")" >"$work/$1.log" 2>&1 &
    pid=$!
    i=0
    until xdotool search --onlyvisible --name "$3" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -le 500 ] || { echo "$1: no window named $3" >&2; kill $pid; exit 1; }
        sleep 0.02
    done
    sleep "$settle"
    python3 "$root/bench/smaps.py" save --world "$world" $pid "$work/$1.json"
    kill $pid
    wait $pid 2>/dev/null || true
}

snapshot plim "$plim" '^(Battery|Charging)$'
snapshot bare_window "$bare" '^bare$'
echo "kB after ${settle} s idle, each program alone; on battery, icons on, no PLIM.INI"
python3 "$root/bench/smaps.py" plim="$work/plim.json" bare_window="$work/bare_window.json"
