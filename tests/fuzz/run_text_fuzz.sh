#!/usr/bin/env bash
# Runs one of the text fuzz targets for a few seconds over its committed seeds.
# Usage: run_text_fuzz.sh <build folder> <target> <seed folder> [seconds]
set -euo pipefail
build=$1
target=$2
seeds=$3
seconds=${QUORVALE_FUZZ_SECONDS:-${4:-10}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/tests/fuzz/findings"
# A finding is kept in the build folder; libFuzzer exits non-zero and prints it.
"$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/$target-" "$work" "$seeds"
