#!/usr/bin/env bash
# Runs the page modules' vitest suite: run-vitest.sh UI_DIR. Skipped (77) where ui/ has no npm packages.
set -euo pipefail
ui="$1"
if [ ! -f "$ui/node_modules/vitest/vitest.mjs" ]; then
    echo "skipped: ui/ has no npm packages; run scripts/setup"
    exit 77
fi
cd "$ui"
exec node node_modules/vitest/vitest.mjs run --reporter=dot
