#!/usr/bin/env bash
# Creates (or updates) a database user for Urnix with only what Urnix does, instead of SYSDBA.
#   db-urnix-user.sh /absolute/path/to/file.fdb [USER]      (USER: URNIX when omitted)
# Reads the new user's password from standard input (one line). Then, in Urnix's ini.conf:
#   User_Name=USER and Password=that password, section "Banco de dados".
set -euo pipefail
. "$(dirname "$0")/common.sh"
db_user_args "db-urnix-user.sh /path/file.fdb [USER] < password" URNIX "$@"
{
    printf "create or alter user %s password '%s';\ncommit;\n" "$user" "$quoted"
    # The audit trail, the chain's end and the accounts (Urnix could not make them without
    # rights it should not have), and the running tally's rights, which its trigger and the
    # tally read need.
    cat "$KELMO_ROOT/db/urnix-auditoria.sql"
    sed "s/\bUSUARIO_URNIX\b/$user/g" "$KELMO_ROOT/db/urnix-user.sql"
    if [ "$(echo "select count(*) from rdb\$relations where rdb\$relation_name = 'URNIX_CONTAGEM';" | isql-fb -q "$url" | tr -dc 0-9)" != 0 ]; then
        printf 'grant select on URNIX_CONTAGEM to user %s;\n' "$user"
        printf 'grant select, update on URNIX_CONTAGEM to trigger URNIX_CONTAGEM_MEMBROS;\n'
        printf 'grant select on URNIX to trigger URNIX_CONTAGEM_MEMBROS;\ncommit;\n'
    fi
} | isql-fb -q -ch UTF8 "$url"
echo "user $user ready on $db"
