#!/usr/bin/env bash
# Runs the import decoding fuzz target for a few seconds over small audio files of every import
# format made with ffmpeg (each seed's first byte picks the extension hint).
# Usage: run_import_fuzz.sh <build folder> [seconds]
set -euo pipefail
build=$1
seconds=${QUORVALE_FUZZ_SECONDS:-${2:-10}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus" "$build/tests/fuzz/findings"
if command -v ffmpeg >/dev/null; then
    index=0
    for format in mp3:libmp3lame wav:pcm_s16le flac:flac ogg:libvorbis m4a:aac aiff:pcm_s16be caf:pcm_s16le; do
        extension=${format%%:*}
        codec=${format##*:}
        ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2" \
            -ac 2 -c:a "$codec" "$work/seed.$extension"
        { printf "\\x$(printf %02x $index)"; cat "$work/seed.$extension"; } >"$work/seeds/$extension"
        index=$((index + 1))
    done
fi
exec "$build/tests/fuzz/import_decode_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/findings/" \
    "$work/corpus" "$work/seeds"
