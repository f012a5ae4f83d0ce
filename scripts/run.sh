#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the programs: a local Firebird with the demo
# database, Urnix on http://localhost:5425, then Mensor (under Xvfb when there is no display).
# Closing Mensor stops Urnix too.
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
# Urnix: ini.conf for the demo database (it holds the password: owner only).
if [ ! -f build/urnix/ini.conf ]; then
    (umask 077; printf '[Banco de dados]\r\nDatabase=%s\r\nUser_Name=SYSDBA\r\nPassword=%s\r\nDriverID=FB\r\nServer=%s\r\nPort=%s\r\nProtocol=TCPIP\r\n' \
        "$KELMO_DEMO_DB" "$(cat "$KELMO_SECRET_FILE")" "$KELMO_FB_HOST" "$KELMO_FB_PORT" > build/urnix/ini.conf)
fi
# Operators sign in with personal accounts: the demo's supervisor "demo" gets a fresh password
# at each run, shown below.
demo_code="${URNIX_CODIGO_DEMO:-$(python3 -c 'import secrets; print(secrets.token_urlsafe(9))')}"
if ! echo "$demo_code" | build/urnix/urnix --operador adicionar demo supervisor 2>/dev/null; then
    echo "$demo_code" | build/urnix/urnix --operador senha demo
fi
# Whatever ends this script (Ctrl-C, a closed terminal, kill, Mensor closing), what it started
# stops with it.
urnix_pid=
mensor_pid=
standin_pid=
cleanup() {
    set +e
    # xvfb-run leaves its command running when it is killed: end the command first.
    if [ -n "$mensor_pid" ]; then
        # With a display Mensor is the child itself.
        pkill -TERM -P "$mensor_pid" -x mensor 2>/dev/null || kill -TERM "$mensor_pid" 2>/dev/null
        for _ in $(seq 1 100); do kill -0 "$mensor_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$mensor_pid" 2>/dev/null
    fi
    [ -n "$urnix_pid" ] && kill "$urnix_pid" 2>/dev/null
    [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if (exec 3<>/dev/tcp/127.0.0.1/5425) 2>/dev/null; then
    echo "Port 5425 is taken (an Urnix left running?); stop it first." >&2
    exit 1
fi
build/urnix/urnix &
urnix_pid=$!
echo "Urnix: http://localhost:5425 (a phone's browser signs in, then gets the voting screen)"
echo "  Operador: demo (supervisor)   Senha: $demo_code"

# WhatsApp Web: the demo cannot reach the real one, so by default Mensor talks to the stand-in
# (tests/standin), a local imitation that says so on its page. MENSOR_WHATSAPP=real uses the
# real WhatsApp Web instead.
if [ "${MENSOR_WHATSAPP:-standin}" = real ]; then
    unset ZEREZAV_WHATSAPP_URL
    echo "WhatsApp Web: the real https://web.whatsapp.com/"
else
    standin_port="${STANDIN_PORT:-5426}"
    if (exec 3<>"/dev/tcp/127.0.0.1/$standin_port") 2>/dev/null; then
        echo "Port $standin_port is taken (a stand-in left running?); stop it first." >&2
        exit 1
    fi
    build/tests/engine/standin_server --root tests/standin/www --port "$standin_port" >/dev/null &
    standin_pid=$!
    export ZEREZAV_WHATSAPP_URL="http://127.0.0.1:$standin_port/"
    echo "WhatsApp Web: the STAND-IN at $ZEREZAV_WHATSAPP_URL (an imitation, not WhatsApp)."
    echo "  Mensor shows its QR code window after about 5 s. Pair as a phone would:"
    echo "    scripts/standin-phone.sh pair"
    echo "  The demo queue's rows then go out (first pass 15 s later, paced) and get their send date."
fi

# Run as root, Mensor starts Chromium without its sandbox (Chromium refuses otherwise) and says so
# in its log; a normal user keeps the sandbox.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$PWD/build/xdg-runtime"; mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
echo "Demo database: $KELMO_FB_HOST/$KELMO_FB_PORT:$KELMO_DEMO_DB"
# Mensor runs in the background so this script's traps run as soon as a signal arrives.
if [ -n "${DISPLAY:-}" ]; then
    "$prog/mensor" &
else
    echo "No display: Mensor runs under Xvfb."
    xvfb-run -a -s "-screen 0 1280x1024x24" "$prog/mensor" &
fi
mensor_pid=$!
wait "$mensor_pid"
