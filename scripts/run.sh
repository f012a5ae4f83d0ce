#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the programs: a local Firebird with the demo
# database, then Mensor (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
scripts/setup-deps.sh
scripts/firebird.sh start
scripts/db-create.sh --demo "$KELMO_DEMO_DB"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

prog=build/mensor
if [ ! -f "$prog/Ini.conf" ]; then
    # Eight lines: line 2 the database path, line 4 the host, line 8 the port.
    printf 'Kelmo\r\n%s\r\n\r\n%s\r\n\r\n\r\n\r\n%s\r\n' "$KELMO_DEMO_DB" "$KELMO_FB_HOST" "$KELMO_FB_PORT" > "$prog/Ini.conf"
fi
# Chromium refuses to run as root with its sandbox on; a normal user keeps it.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$PWD/build/xdg-runtime"; mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
echo "Demo database: $KELMO_FB_HOST/$KELMO_FB_PORT:$KELMO_DEMO_DB"
if [ -n "${DISPLAY:-}" ]; then
    exec "$prog/mensor"
else
    echo "No display: Mensor runs under Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$prog/mensor"
fi
