#!/bin/sh
# Runs a command on a private X server, and stops the server afterwards.
#   with-xvfb.sh [--wm] [--size WxHxD] command [args...]
# --wm also starts openbox and waits until it manages the screen.
# The command's exit status is returned.
set -u

wm=0
size=1024x768x24
while [ $# -gt 0 ]; do
    case "$1" in
    --wm) wm=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm] [--size WxHxD] command [args...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until the command succeeds, while the started process PID lives, for
# at most five seconds; else shows its log and gives up.
wait_ready() {
    pid=$1 name=$2 log=$3
    shift 3
    i=0
    until "$@"; do
        if ! kill -0 "$pid" 2>/dev/null || [ $i -ge 100 ]; then
            echo "with-xvfb: $name did not start" >&2
            cat "$log" >&2
            exit 1
        fi
        i=$((i + 1))
        sleep 0.05
    done
}

# Xvfb picks a free display and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
wait_ready "$xvfb_pid" Xvfb "$dir/xvfb.log" test -s "$dir/display"
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY

openbox_ready() {
    [ -e "$dir/openbox-ready" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

if [ "$wm" = 1 ]; then
    # openbox announces itself on the root window before it is ready to manage
    # windows; a window mapped in between is never managed. It runs its
    # start-up command only once it is ready.
    openbox --sm-disable --startup "touch $dir/openbox-ready" >"$dir/openbox.log" 2>&1 &
    wm_pid=$!
    wait_ready "$wm_pid" openbox "$dir/openbox.log" openbox_ready
fi

"$@"
status=$?
exit $status
