#!/usr/bin/env bash
# Creates (or updates) a database user for Mensor with only what Mensor does, instead of SYSDBA.
#   db-mensor-user.sh /absolute/path/to/file.fdb [USER]      (USER: MENSOR when omitted)
# Reads the new user's password from standard input (one line). Then, for each Mensor:
#   MENSOR_DB_USER=USER, and the password in ~/.config/kelmo/db-password.
set -euo pipefail
. "$(dirname "$0")/common.sh"
db_user_args "db-mensor-user.sh /path/file.fdb [USER] < password" MENSOR "$@"
# The state table from before refusals were counted gets its column (Mensor alone could not
# alter a table it does not own).
{
    printf "create or alter user %s password '%s';\ncommit;\n" "$user" "$quoted"
    cat <<'SQL'
set term ^ ;
execute block as
begin
  if (not exists(select 1 from rdb$relation_fields where rdb$relation_name = 'WHATS_FILA_ESTADO'
                 and rdb$field_name = 'RECUSAS')) then
    execute statement 'alter table WHATS_FILA_ESTADO add RECUSAS integer default 0 not null';
end^
set term ; ^
commit;
SQL
    sed "s/\bMENSOR\b/$user/g" "$KELMO_ROOT/db/mensor-user.sql"
} | isql-fb -q -ch UTF8 "$url"
echo "user $user ready on $db"
