#!/usr/bin/env bash
# Runs the update readers' fuzz target for a few seconds over seeds of each input kind: an
# archive made by tar, a signature, a key and a check answer.
# Usage: run_update_fuzz.sh <build folder> [seconds]
set -euo pipefail
build=$1
seconds=${QUORVALE_FUZZ_SECONDS:-${2:-10}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/bin" "$work/tree/lib" "$work/seeds" "$work/corpus" "$build/tests/fuzz/findings"
printf '#!/bin/sh\n' >"$work/tree/bin/quorvale"
printf 'x' >"$work/tree/lib/libx.so.1"
ln -s libx.so.1 "$work/tree/lib/libx.so"
tar -cf "$work/seeds/gnu.tar" -C "$work/tree" .
tar --format=pax -cf "$work/seeds/pax.tar" -C "$work/tree" .
printf 'untrusted comment: signature\nRUQAAQIDBAUGBwABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=\ntrusted comment: release\nAQIDBAUGBwgAAQIDBAUGBwgAAQIDBAUGBwgAAQIDBAUGBwgAAQIDBAUGBwgAAQIDBAUGBwgAAQIDBAUGBwgAAQ==\n' \
    >"$work/seeds/signature"
printf 'untrusted comment: minisign public key\nRWQBAgMEBQYHCAABAgMEBQYHCAABAgMEBQYHCAABAgMEBQYHCAABAgME\n' >"$work/seeds/key"
printf '{"version":"1.2.0-beta.1+linux","url":"https://dl.test/q.tar","signature":"s"}' >"$work/seeds/answer"
printf 'timestamp:1700000000\tfile:q.tar\tversion:1.2.0 file:q.tar' >"$work/seeds/trusted_comment"
exec "$build/tests/fuzz/update_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/" "$work/corpus" "$work/seeds"
