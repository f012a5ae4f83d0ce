# Shared settings of the scripts; sourced, never run.
# The database password lives outside the repository, readable by its owner only.
KELMO_SECRET_DIR="${KELMO_SECRET_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/kelmo}"
KELMO_SECRET_FILE="$KELMO_SECRET_DIR/db-password"
KELMO_DB_DIR="${KELMO_DB_DIR:-/var/lib/kelmo}"
KELMO_DEMO_DB="$KELMO_DB_DIR/KELMOFB3.FDB"
KELMO_FB_HOST=127.0.0.1
KELMO_FB_PORT=3050
KELMO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

fb_listening() {
    (exec 3<>"/dev/tcp/$KELMO_FB_HOST/$KELMO_FB_PORT") 2>/dev/null
}

# Exports ISC_USER/ISC_PASSWORD for isql-fb without putting the password on a command line.
fb_credentials() {
    export ISC_USER=SYSDBA
    ISC_PASSWORD="$(cat "$KELMO_SECRET_FILE")"
    export ISC_PASSWORD
}

# For db-*-user.sh: the database and the user's name from the arguments (the name: the default
# given when the second is missing), the new user's password from standard input. Sets db, user,
# password, quoted (the password as an SQL string's inside) and url, and the credentials.
db_user_args() {
    local usage=$1 default=$2
    shift 2
    db=${1:?usage: $usage}
    user=${2:-$default}
    [[ "$user" =~ ^[A-Za-z][A-Za-z0-9_]{0,30}$ ]] || { echo "invalid user name: $user" >&2; exit 2; }
    IFS= read -r password || true
    [ -n "$password" ] || { echo "no password on standard input" >&2; exit 2; }
    fb_credentials
    url="$KELMO_FB_HOST/$KELMO_FB_PORT:$db"
    quoted=${password//\'/\'\'}
}
