#!/bin/sh
# Runs a fuzz target for a while from a corpus, without writing into it.
#   run-fuzz.sh TARGET CORPUS WORKDIR SECONDS
# New inputs it finds go to WORKDIR/new, an input that breaks it to WORKDIR/.
set -eu
target=$1 corpus=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/new"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/new" "$corpus"
