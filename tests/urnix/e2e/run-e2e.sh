#!/usr/bin/env bash
# Runs the voting page in headless Chromium against a real urnix and a fresh database.
#   run-e2e.sh URNIX_BINARY OUTPUT_FOLDER [SCRIPT]   (SCRIPT: voting.mjs unless named)
set -euo pipefail
urnix=${1:?urnix binary}
out=${2:?output folder}
script=${3:-voting.mjs}
root="$(cd "$(dirname "$0")/../../.." && pwd)"
. "$root/scripts/common.sh"
mkdir -p "$out"
home=$(mktemp -d)
db="$KELMO_DB_DIR/test/e2e-$$.fdb"
pid=
cleanup() {
    local rc=$?
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$home"
    exit $rc
}
trap cleanup EXIT

"$root/scripts/db-create.sh" --demo --replace "$db" >/dev/null
fb_credentials
# A member whose name looks like markup: it must show as text.
echo "insert into associado (codigo, nome, nascimento, cpf, empresa, status) values (3001, '<b>Negrito</b><img src=x onerror=window.pwned=1>', '1980-05-06', '1', null, 1); insert into urnix (cod_associado) values (3001); commit;" \
    | isql-fb -q -ch UTF8 "$KELMO_FB_HOST/$KELMO_FB_PORT:$db"
"$root/scripts/deploy-urnix-assets.sh" "$home"
# Three sessions per address, so the fourth sign-in is told the server is busy.
(umask 077; printf '[Banco de dados]\nDatabase=%s\nUser_Name=SYSDBA\nPassword=%s\nDriverID=FB\nServer=%s\nPort=%s\nProtocol=TCPIP\n[Servidor]\nSessões por endereço=3\n' \
    "$db" "$ISC_PASSWORD" "$KELMO_FB_HOST" "$KELMO_FB_PORT" > "$home/ini.conf")
# An operator's account, made as an administrator does (the password from standard input).
code="mesa-e2e-2026"
echo "$code" | URNIX_HOME="$home" "$urnix" --operador adicionar mesa1 supervisor
# A free port below the system's ephemeral range: one from bind(0) may be handed to some other
# test's outgoing connection before urnix binds it.
port=$(python3 -c '
import random, socket
for _ in range(200):
    p = random.randint(20000, 32000)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()
')
URNIX_HOME="$home" URNIX_PORT="$port" "$urnix" &
pid=$!
node "$root/tests/urnix/e2e/$script" "http://127.0.0.1:$port" "$out" "$pid" "$code"
