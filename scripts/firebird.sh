#!/usr/bin/env bash
# Local Firebird 3 server on 127.0.0.1:3050 without systemd.
#   firebird.sh start   start it (if needed) and make sure SYSDBA has our secret password
#   firebird.sh stop    stop the guardian that this script started
#   firebird.sh status
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUN_DIR=/run/firebird3.0
PID_FILE=$RUN_DIR/firebird.pid
SYS_PW_FILE=/etc/firebird/3.0/SYSDBA.password

start_server() {
    if fb_listening; then return 0; fi
    as_root install -d -o firebird -g firebird -m 0770 "$RUN_DIR"
    as_root start-stop-daemon --start --chuid firebird --pidfile "$PID_FILE" \
        --exec /usr/sbin/fbguard -- -daemon -forever -pidfile "$PID_FILE"
    for _ in $(seq 1 100); do
        fb_listening && return 0
        sleep 0.1
    done
    echo "Firebird did not start listening on $KELMO_FB_HOST:$KELMO_FB_PORT" >&2
    exit 1
}

# Runs isql-fb against the admin database with the password read from file $1.
isql_with() {
    local pwfile=$1; shift
    ISC_USER=SYSDBA ISC_PASSWORD="$(cat "$pwfile")" isql-fb -q "$@"
}

ensure_password() {
    as_root install -d -o firebird -g firebird -m 0770 "$KELMO_DB_DIR"
    install -d -m 0700 "$KELMO_SECRET_DIR"
    if [ ! -s "$KELMO_SECRET_FILE" ]; then
        (umask 077; head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24 > "$KELMO_SECRET_FILE")
    fi
    chmod 0600 "$KELMO_SECRET_FILE"
    local admin="$KELMO_FB_HOST/$KELMO_FB_PORT:$KELMO_DB_DIR/admin.fdb"
    local tmp
    tmp=$(mktemp); chmod 600 "$tmp"
    # The package's generated password, if the server still has it.
    as_root sh -c ". $SYS_PW_FILE && printf %s \"\$ISC_PASSWORD\"" > "$tmp" 2>/dev/null || true
    if ! as_root test -f "$KELMO_DB_DIR/admin.fdb"; then
        local pw
        for pw in "$KELMO_SECRET_FILE" "$tmp"; do
            echo "create database '$admin'; commit;" | isql_with "$pw" >/dev/null 2>&1 && break
        done
    fi
    if echo "select 1 from rdb\$database;" | isql_with "$KELMO_SECRET_FILE" "$admin" >/dev/null 2>&1; then
        rm -f "$tmp"; return 0
    fi
    # Set SYSDBA's password to our secret, typed on stdin so it never shows in a process list.
    { printf "alter user SYSDBA password '"; cat "$KELMO_SECRET_FILE"; printf "';\ncommit;\n"; } \
        | isql_with "$tmp" "$admin" >/dev/null
    rm -f "$tmp"
    # Keep the package's password file in step with the server.
    as_root sh -c "umask 077; printf 'ISC_USER=SYSDBA\nISC_PASSWORD=\"%s\"\n' \"\$(cat '$KELMO_SECRET_FILE')\" > $SYS_PW_FILE"
    echo "select 1 from rdb\$database;" | isql_with "$KELMO_SECRET_FILE" "$admin" >/dev/null
}

case "${1:-start}" in
    start) start_server; ensure_password ;;
    stop)
        # The guardian writes the server's PID into the pid file; stopping only the server
        # would have the guardian start it again. Stop our guardian: it stops the server.
        guardian=$(pgrep -u firebird -f -- "fbguard -daemon -forever -pidfile $PID_FILE" || true)
        if [ -n "$guardian" ]; then as_root kill -TERM $guardian || true
        elif [ -f "$PID_FILE" ]; then as_root kill -TERM "$(cat "$PID_FILE")" || true; fi
        for _ in $(seq 1 200); do fb_listening || exit 0; sleep 0.1; done
        echo "Firebird still listening" >&2; exit 1 ;;
    status)
        if fb_listening; then echo "Firebird listening on $KELMO_FB_HOST:$KELMO_FB_PORT"; else echo "Firebird not running"; exit 1; fi ;;
    *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
