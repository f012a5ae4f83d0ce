#!/usr/bin/env bash
# Creates a fresh database with the shared schema.
#   db-create.sh [--demo] [--replace] [--utf8] /absolute/path/to/file.fdb
# --utf8: every text column in UTF8 (any text can be queued; Mensor's Ini.conf line 6: UTF8).
set -euo pipefail
. "$(dirname "$0")/common.sh"

demo=0; replace=0; charset=WIN1252
while [ $# -gt 1 ]; do
    case "$1" in
        --demo) demo=1 ;;
        --replace) replace=1 ;;
        --utf8) charset=UTF8 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
db=${1:?usage: db-create.sh [--demo] [--replace] [--utf8] /path/file.fdb}
case "$db" in /*) ;; *) echo "the database path must be absolute" >&2; exit 2 ;; esac

dir=$(dirname "$db")
as_root install -d -o firebird -g firebird -m 0770 "$dir"
if as_root test -e "$db"; then
    if [ $replace = 1 ]; then as_root rm -f "$db"; else echo "$db exists"; exit 0; fi
fi
fb_credentials
url="$KELMO_FB_HOST/$KELMO_FB_PORT:$db"
echo "create database '$url' page_size 8192 default character set $charset; commit;" \
    | isql-fb -q >/dev/null
isql-fb -q -ch UTF8 -i "$KELMO_ROOT/db/schema.sql" "$url"
isql-fb -q -ch UTF8 -i "$KELMO_ROOT/db/urnix-tally.sql" "$url"
if [ $demo = 1 ]; then
    isql-fb -q -ch UTF8 -i "$KELMO_ROOT/db/demo.sql" "$url"
fi
