#!/usr/bin/env bash
# The set-up's check of the Node.js version against what the pages' tool chain needs (^20.19 or >=22.12).
# Usage: node_accepted_test.sh SCRIPTS_DIR
set -uo pipefail
check="$1/node-accepted"
failures=0
# version as `node --version` prints it, and whether it is accepted
while read -r version verdict; do
    [ "$version" = '""' ] && version=""
    if "$check" "$version" 2>/dev/null; then got=yes; else got=no; fi
    if [ "$got" != "$verdict" ]; then
        echo "FAIL: \"$version\" accepted: $got, wanted $verdict"
        failures=$((failures + 1))
    fi
done <<'TABLE'
v18.20.4 no
v18.99.0 no
v19.9.0 no
v20.0.0 no
v20.18.3 no
v20.19.0 yes
v20.20.2 yes
v21.7.3 no
v22.11.0 no
v22.12.0 yes
v23.0.0 yes
v24.11.1 yes
v100.0.0 yes
20.19.0 yes
v20.19 no
v20.19.0-pre no
"" no
node no
TABLE
# The reason names the version, so that a set-up that refuses one says which.
why=$("$check" v18.20.4 2>&1 >/dev/null) || true
[[ $why == *"v18.20.4"* ]] || { echo "FAIL: the refusal does not name the version: $why"; failures=$((failures + 1)); }
exit $((failures > 0))
