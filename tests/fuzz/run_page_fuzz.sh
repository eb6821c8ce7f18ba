#!/usr/bin/env bash
# Runs the page input fuzz target for a few seconds over seeds of the bridge's messages and of
# request addresses.
# Usage: run_page_fuzz.sh <build folder> [seconds]
set -euo pipefail
build=$1
seconds=${QUORVALE_FUZZ_SECONDS:-${2:-10}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus" "$build/tests/fuzz/findings"
printf '%s' '{"kind":"hello"}' >"$work/seeds/hello"
printf '%s' '{"token":"t","kind":"invoke","id":1,"command":"event.listen","args":{"event":"a","handler":1}}' >"$work/seeds/listen"
printf '%s' '{"kind":"invoke","id":2,"command":"event.emit","args":{"event":"a","payload":[1,{}]}}' >"$work/seeds/emit"
printf '%s' '{"kind":"invoke","id":3,"command":"get_settings","args":"{}"}' >"$work/seeds/command"
printf '%s' '{"kind":"invoke","id":4,"command":"","args":[1,2]}' >"$work/seeds/unnamed"
printf '%s' '/settings.html?tab=a%20b%2F%C3%A9#x' >"$work/seeds/address"
# An event payload nested far deeper than anything may walk (it once overflowed the stack as it was sent on).
{
    printf '%s' '{"kind":"invoke","id":2,"command":"event.emit","args":"{\"event\":\"a\",\"payload\":'
    printf '[%.0s' $(seq 5000)
    printf ']%.0s' $(seq 5000)
    printf '%s' '}"}'
} >"$work/seeds/deep"
exec "$build/tests/fuzz/page_input_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/" \
    "$work/corpus" "$work/seeds"
