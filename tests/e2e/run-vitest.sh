#!/usr/bin/env bash
# Runs the page modules' vitest suite, or the part of it that vitest's filters and options choose:
# run-vitest.sh UI_DIR [FILTER|OPTION ...]. Skipped (77) where ui/ has no npm packages.
set -euo pipefail
ui="$1"
if [ ! -f "$ui/node_modules/vitest/vitest.mjs" ]; then
    echo "skipped: ui/ has no npm packages; run scripts/setup"
    exit 77
fi
cd "$ui"
shift
exec node node_modules/vitest/vitest.mjs run --reporter=dot "$@"
