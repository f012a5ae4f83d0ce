#!/usr/bin/env bash
# Urnix under load at several database sizes: for each, a database of that many members, a
# fresh urnix against it with HAProxy in front (deploy/haproxy.cfg, TLS with a throw-away
# certificate, its limits on), and the load generator twice: straight to Urnix over HTTP, then
# through HAProxy over TLS (page loads at once, closed loops over HTTP and direct, the tally's
# cost, an open loop at 50 % and 80 % of the maximum). Sessions signed in with an operator's
# account (each request checks it), each from a
# loopback address of its own. Urnix's own limits stay at their defaults but one: the lookups
# per session, a human's pace (30 a minute), which a load generator passes at once.
#   bench/urnix-load.sh [SESSIONS=200] [MEMBERS="1000 10000 100000"]
# BENCH_ASYNC_WRITES=1 turns the benchmark database's forced writes off (no fsync per commit).
# URNIX_BUILD=DIR takes urnix from another build (a ThreadSanitizer build, say); the load
# generator always comes from build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
sessions=${1:-200}
sizes=${2:-1000 10000 100000}
build="${URNIX_BUILD:-$root/build}"
# A ThreadSanitizer build reports into urnix's error output, with our suppressions.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/tests/tsan.supp die_after_fork=0}"
home=$(mktemp -d)
db=
pid=
proxy=
cleanup() {
    local rc=$?
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$proxy" ] && kill "$proxy" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$home"
    [ -n "$db" ] && as_root rm -f "$db"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fb_credentials
"$root/scripts/deploy-urnix-assets.sh" "$home"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$home/key.pem" -out "$home/cert.pem" -days 1 \
    -subj /CN=localhost 2>/dev/null
cat "$home/cert.pem" "$home/key.pem" > "$home/urnix.pem"
export URNIX_CODIGO
URNIX_CODIGO=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
rows=()
rc=0
for members in $sizes; do
    db="$KELMO_DB_DIR/bench/load-$$-$members.fdb"
    "$root/scripts/db-create.sh" --replace "$db" >/dev/null
    isql-fb -q "$KELMO_FB_HOST/$KELMO_FB_PORT:$db" <<SQL
insert into situacao (codigo, descricao) values (1, 'Ativo');
insert into empresa (cnpj, razaosocial) values ('12.345.678/0001-90', 'Empresa Exemplo');
set term ^ ;
execute block as
declare i integer = 1;
begin
  while (i <= $members) do
  begin
    insert into associado (codigo, nome, nascimento, cpf, empresa, status)
      values (:i, 'Associado ' || :i, dateadd(mod(:i, 20000) day to date '1950-01-01'), lpad(:i, 11, '0'), '12.345.678/0001-90', 1);
    insert into urnix (cod_associado) values (:i);
    i = i + 1;
  end
end^
set term ; ^
commit;
SQL
    if [ "${BENCH_ASYNC_WRITES:-0}" = 1 ]; then
        gfix -write async "$KELMO_FB_HOST/$KELMO_FB_PORT:$db"
    fi
    (umask 077; printf '[Banco de dados]\nDatabase=%s\nUser_Name=SYSDBA\nPassword=%s\nDriverID=FB\nServer=%s\nPort=%s\nProtocol=TCPIP\n[Servidor]\nProxies confiáveis=127.0.0.1\nPesquisas por janela=1000000\n' \
        "$db" "$ISC_PASSWORD" "$KELMO_FB_HOST" "$KELMO_FB_PORT" > "$home/ini.conf")
    # The sessions sign in with an account, whose every request is checked against the database.
    echo "$URNIX_CODIGO" | URNIX_HOME="$home" "$build/urnix/urnix" --operador adicionar carga 2>/dev/null
    port=$(free_port); front=$(free_port); plain=$(free_port)
    URNIX_HOME="$home" URNIX_PORT="$port" "$build/urnix/urnix" 2>"$home/urnix.err" &
    pid=$!
    URNIX_HTTPS="127.0.0.1:$front" URNIX_HTTP="127.0.0.1:$plain" URNIX_CERT="$home/urnix.pem" \
        URNIX1="127.0.0.1:$port" URNIX2="127.0.0.1:$port" haproxy -db -f "$root/deploy/haproxy.cfg" &
    proxy=$!
    for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
    for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$front") 2>/dev/null && break; sleep 0.1; done
    sleep 2 # the proxy's first health checks
    for url in "http://127.0.0.1:$port" "https://127.0.0.1:$front"; do
        echo "== $members members, $url"
        # The direct path seals its audit rows with Urnix's key, for Urnix's chainer to chain.
        out=$(URNIX_CHAVE="$home/auditoria.chave" "$root/build/bench/urnix_load" "$url" "$pid" "$db" "$sessions" "$members") || rc=1
        echo "$out" | grep -v '^TABLE|'
        case $url in https*) way="HAProxy + TLS" ;; *) way="HTTP straight" ;; esac
        rows+=("$(echo "$out" | grep '^TABLE|' | sed "s/^TABLE|/TABLE|$way|/")")
    done
    kill "$proxy"; wait "$proxy" 2>/dev/null || true; proxy=
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
    if grep -q "ThreadSanitizer" "$home/urnix.err"; then echo "ThreadSanitizer reports in urnix:"; cat "$home/urnix.err"; rc=1; fi
    as_root rm -f "$db"; db=
done
echo
echo "| way | members | sessions | HTTP votes/s | direct votes/s (full count) | direct votes/s (counters) | HTTP/direct | tally ms (full count) | tally ms (counters) | tally share (full count) | tally share (counters) | unloaded p50 ms | p99 at 50 % ms | p99 at 80 % ms | failures |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do echo "$r" | awk -F'|' '{printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s %% | %s %% | %s | %s | %s | %s |\n", $2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16}'; done
exit $rc
