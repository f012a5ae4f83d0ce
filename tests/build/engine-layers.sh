#!/usr/bin/env bash
# The engine's units point down: no unit includes one built on it, so the includes between
# units (a header and its source are one unit) form no circle. The units below the engine
# component never include its header.
set -euo pipefail
engine=$(cd "$(dirname "$0")/../../engine" && pwd)
cd "$engine"

unit() { # a file's unit: its name without the extension
    echo "${1%.*}"
}

edges=$(mktemp)
trap 'rm -f "$edges" "$edges.err"' EXIT
for file in *.h *.cpp platform/*.h platform/*.cpp; do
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
        [ "$from" != "$to" ] && echo "$from $to" >> "$edges"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

if ! tsort "$edges" > /dev/null 2> "$edges.err"; then
    echo "FAIL: the engine's includes form a circle:"
    cat "$edges.err"
    exit 1
fi

below=$(grep -l '#include "uZErezav.h"' uZErezav.Console.* uZErezav.Config.* uZErezav.Classes.* \
    uZErezav.Constant.* uZErezav.JS.* platform/* || true)
if [ -n "$below" ]; then
    echo "FAIL: units below the engine include its header:"
    echo "$below"
    exit 1
fi
echo "engine layers: $(sort -u "$edges" | wc -l) include edges, no circle"
