#!/bin/sh
# Runs a command on a private X server, and stops the server afterwards.
#   with-xvfb.sh [--wm] [--size WxHxD] command [args...]
# --wm also starts openbox and waits until it manages the screen.
# The command's exit status is returned. The world is started by world.py.
set -u
tools=$(dirname "$0")
wm=--x
size=1024x768x24
while [ $# -gt 0 ]; do
    case "$1" in
    --wm) wm=--wm; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm] [--size WxHxD] command [args...]" >&2; exit 2; }
exec /usr/bin/python3 "$tools/world.py" $wm --size "$size" -- "$@"
