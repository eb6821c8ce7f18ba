#!/usr/bin/env bash
# Makes the seeds with the seed maker and runs a fuzz target for a few seconds over them.
# Usage: run_fuzz.sh <build folder> [seconds] [target] [seed maker]
set -euo pipefail
build=$1
seconds=${QUORVALE_FUZZ_SECONDS:-${2:-10}}
target=${3:-mp4_fuzz}
seeds=${4:-mp4_fuzz_seeds}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/fuzz/$seeds" "$work/seeds"
mkdir -p "$work/corpus" "$build/tests/fuzz/findings"
# A finding is kept in the build folder; libFuzzer exits non-zero and prints it.
exec "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/" "$work/corpus" "$work/seeds"
