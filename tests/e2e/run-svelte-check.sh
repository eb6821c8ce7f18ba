#!/usr/bin/env bash
# Type-checks the pages, components and modules alike, with warnings as failures:
# run-svelte-check.sh UI_DIR TSCONFIG. Skipped (77) where ui/ has no npm packages.
set -euo pipefail
ui="$1"
tsconfig="$2"
if [ ! -f "$ui/node_modules/svelte-check/bin/svelte-check" ]; then
    echo "skipped: ui/ has no npm packages; run scripts/setup"
    exit 77
fi
cd "$ui"
exec node node_modules/svelte-check/bin/svelte-check --workspace "$ui" --tsconfig "$tsconfig" \
    --fail-on-warnings --output machine
