#!/usr/bin/env bash
# The engine's layers are folders, lowest first. A unit (a header and its source, and the pieces
# named after it) includes only units of its own layer or of the layers below, and the includes
# between units form no circle.
set -euo pipefail
engine=$(cd "$(dirname "$0")/../../engine" && pwd)
cd "$engine"

layers=(platform base settings model browser protocol page component)
rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

# A file's unit: its name without the extension. A file named after another unit of its folder
# with one more part (uZErezav.Steps.cpp beside uZErezav.h) is a piece of that unit.
unit() {
    local stem=${1%.*}
    while [[ "$(basename "$stem")" == *.* ]]; do
        local shorter=${stem%.*}
        [ -f "$shorter.h" ] || break
        stem=$shorter
    done
    echo "$stem"
}

edges=$(mktemp)
trap 'rm -f "$edges" "$edges.err"' EXIT
failed=0
sources=$(find . -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sed 's|^\./||' | sort)
stray=$(find . -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||')
if [ -n "$stray" ]; then
    echo "FAIL: engine sources outside a layer's folder: $stray"
    failed=1
fi
for file in $sources; do
    layer=${file%%/*}
    from_rank=$(rank "$layer")
    if [ "$from_rank" -lt 0 ]; then
        echo "FAIL: $file is in no known layer (${layers[*]})"
        failed=1
        continue
    fi
    from=$(unit "$file")
    dir=$(dirname "$file")
    while read -r inc; do
        # An include is looked up next to the file first, then from engine/.
        if [ -f "$dir/$inc" ]; then
            target="$dir/$inc"
        elif [ -f "$inc" ]; then
            target=$inc
        else
            continue # a library's header
        fi
        target=${target#./}
        to=$(unit "$target")
        to_rank=$(rank "${target%%/*}")
        if [ "$to_rank" -gt "$from_rank" ]; then
            echo "FAIL: $file ($layer) includes $target, a layer above it"
            failed=1
        fi
        [ "$from" != "$to" ] && echo "$from $to" >> "$edges"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

if ! tsort "$edges" > /dev/null 2> "$edges.err"; then
    echo "FAIL: the engine's includes form a circle:"
    cat "$edges.err"
    failed=1
fi
# Flows that wait are moved on by signals and timers: no loop inside a loop, in the engine or
# the program.
nested=$(grep -rnE 'QEventLoop|processEvents|WaitProcessing|WaitUntil' \
    --include='*.h' --include='*.cpp' "$engine" "$engine/../mensor" || true)
if [ -n "$nested" ]; then
    echo "FAIL: a nested event loop:"
    echo "$nested"
    failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "engine layers (${layers[*]}): $(sort -u "$edges" | wc -l) include edges, none upward, no circle"
