#!/usr/bin/env bash
# Builds the given targets, printing the build's output only when it fails.
# Usage: build_quietly.sh <build folder> <target>...
set -uo pipefail
build=$1
shift
if ! output=$(cmake --build "$build" --target "$@" 2>&1); then
    printf '%s\n' "$output"
    exit 1
fi
