#!/bin/sh
# Runs a fuzz target for a while from a corpus, without writing into it.
#   run-fuzz.sh TARGET CORPUS WORKDIR SECONDS [WORKERS]
# ctest runs each target for a few seconds. A long run, on two cores:
#   sh tests/fuzz/run-fuzz.sh build/tests/fuzz/ini_fuzz tests/fuzz/corpus-ini /tmp/ini-run 3600 2
# New inputs it finds go to WORKDIR/new, an input that breaks it to WORKDIR/,
# and with several workers each one's log to WORKDIR/fuzz-N.log. FUZZ_SEED
# fixes libFuzzer's seed: ctest's short runs take the same path each time,
# so that what one run finds, the next finds again.
set -eu
target=$(realpath "$1") corpus=$(realpath "$2") work=$3 seconds=$4 workers=${5:-1}
rm -rf "$work"
mkdir -p "$work/new"
cd "$work"
set -- ${FUZZ_SEED:+-seed="$FUZZ_SEED"} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/" "$PWD/new" "$corpus"
if [ "$workers" -gt 1 ]; then
    exec "$target" -jobs="$workers" -workers="$workers" "$@"
fi
exec "$target" "$@"
