#!/usr/bin/env bash
# Configure-time checks: Urnix alone needs neither Qt WebEngine, GoogleTest nor Google
# Benchmark; without the page libraries configure stops and names the command to run.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$src" -B "$work/urnix-only" -G Ninja -DKELMO_MENSOR=OFF -DKELMO_TESTS=OFF -DKELMO_BENCH=OFF >/dev/null
for pkg in Qt6WebEngineCore_DIR GTest_DIR benchmark_DIR; do
    if grep -q "^$pkg:.*=/" "$work/urnix-only/CMakeCache.txt"; then
        echo "FAIL: an Urnix-only configure looked up $pkg"; exit 1
    fi
done
ninja -C "$work/urnix-only" -t targets all > "$work/targets.txt"
grep -q '^urnix:' "$work/targets.txt" || { echo "FAIL: no urnix target"; exit 1; }
grep -q '^mensor:' "$work/targets.txt" && { echo "FAIL: Mensor built too"; exit 1; }

if cmake -S "$src" -B "$work/no-npm" -G Ninja -DKELMO_MENSOR=OFF -DKELMO_TESTS=OFF -DKELMO_BENCH=OFF \
        -DKELMO_NODE_MODULES="$work/none" >"$work/out.txt" 2>&1; then
    echo "FAIL: configure succeeded without the page libraries"; exit 1
fi
grep -q "Run \`npm ci\` in $src" "$work/out.txt" || { echo "FAIL: no instruction"; cat "$work/out.txt"; exit 1; }
grep -q "sweetalert2/dist/sweetalert2.all.min.js" "$work/out.txt" || { echo "FAIL: missing file not named"; exit 1; }
echo "configure checks passed"
