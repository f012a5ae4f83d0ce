#!/usr/bin/env bash
# Builds a database of 10,000 members, starts urnix against it and runs the load generator.
#   bench/urnix-load.sh [SESSIONS=200]
# BENCH_ASYNC_WRITES=1 turns the benchmark database's forced writes off (no fsync per commit),
# to see what is left when the disk is not the limit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/common.sh"
sessions=${1:-200}
members=10000
build="$root/build"
home=$(mktemp -d)
db="$KELMO_DB_DIR/bench/load-$$.fdb"
pid=
cleanup() { local rc=$?; [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$home"; as_root rm -f "$db"; exit $rc; }
trap cleanup EXIT

"$root/scripts/db-create.sh" --replace "$db" >/dev/null
fb_credentials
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
      values (:i, 'Associado ' || :i, dateadd(:i day to date '1950-01-01'), lpad(:i, 11, '0'), '12.345.678/0001-90', 1);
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
"$root/scripts/deploy-urnix-assets.sh" "$home"
(umask 077; printf '[Banco de dados]\nDatabase=%s\nUser_Name=SYSDBA\nPassword=%s\nDriverID=FB\nServer=%s\nPort=%s\nProtocol=TCPIP\n' \
    "$db" "$ISC_PASSWORD" "$KELMO_FB_HOST" "$KELMO_FB_PORT" > "$home/ini.conf")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
URNIX_HOME="$home" URNIX_PORT="$port" "$build/urnix/urnix" 2>/dev/null &
pid=$!
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$build/bench/urnix_load" 127.0.0.1 "$port" "$pid" "$db" "$sessions" "$members"
