#!/usr/bin/env bash
# Builds the MP4 fuzz target and runs it for a few seconds over a seed corpus made by our own writer.
# Usage: run_fuzz.sh <build folder> [seconds]
set -euo pipefail
build=$1
seconds=${2:-15}
cmake --build "$build" --target mp4_fuzz mp4_fuzz_seeds >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/fuzz/mp4_fuzz_seeds" "$work/seeds"
mkdir -p "$work/corpus" "$build/tests/fuzz/findings"
# A finding is kept in the build folder; libFuzzer exits non-zero and prints it.
exec "$build/tests/fuzz/mp4_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/" "$work/corpus" "$work/seeds"
