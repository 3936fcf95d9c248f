# What the benchmark scripts share: their options' help, the program they
# measure, the tools they need, and the private world they run in. Sourced
# (in sh or bash) after `set -eu`:
#     . "$(dirname "$0")/lib.sh"

# The checkout the script lies in.
bench_root=$(cd "$(dirname "$0")/.." && pwd)

# bench_usage: prints the script's opening comment, its usage, and exits 2.
bench_usage() {
    sed -n '2,/^set -eu/p' "$0" | sed '$d'
    exit 2
}

# bench_program PATH: PATH made absolute, once it names a program; else says
# so and exits.
bench_program() {
    bench_path=$(realpath -m "$1")
    [ -x "$bench_path" ] || { echo "no program at $bench_path (build it first)" >&2; exit 1; }
    echo "$bench_path"
}

# bench_need TOOL...: exits naming the first tool that is not installed.
bench_need() {
    for bench_tool in "$@"; do
        command -v "$bench_tool" >/dev/null ||
            { echo "missing $bench_tool: sh scripts/deps.sh test" >&2; exit 1; }
    done
}

# bench_world "WORLD-OPTIONS" ARGUMENT...: outside the private world, runs the
# script again, with ARGUMENT..., inside one that tests/tools/world.py starts
# (and stops afterwards); inside it, returns. PLIM_BENCH_KEEP=1 keeps the
# world's folder for a look afterwards.
bench_world() {
    [ -z "${PLIM_WORLD_DIR:-}" ] || return 0
    bench_options=$1
    shift
    bench_shell=sh
    [ -z "${BASH_VERSION:-}" ] || bench_shell=bash
    # shellcheck disable=SC2086  # the options are words
    exec /usr/bin/python3 "$bench_root/tests/tools/world.py" $bench_options ${PLIM_BENCH_KEEP:+--keep} \
        -- "$bench_shell" "$0" "$@"
}

# bench_workdir NAME: a new folder NAME in the world's folder; prints its name.
bench_workdir() {
    mkdir "$PLIM_WORLD_DIR/$1"
    echo "$PLIM_WORLD_DIR/$1"
}
