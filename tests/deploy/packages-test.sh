#!/usr/bin/env bash
# The Debian packages as an administrator uses them: installed with apt, the installed Urnix
# run as its service user with the packaged settings and the unit's own command line (no
# systemd here), the voting page loaded from it and a member found, the installed Mensor's
# per-user folder made at its first start; then both packages purged.
# Needs root, the packages (scripts/package.sh) and the local Firebird (scripts/firebird.sh).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
pkgdir="${1:-$root/build-pkg}"
. "$root/scripts/common.sh"

failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

urnix_deb=$(ls "$pkgdir"/kelmo-urnix_*.deb 2>/dev/null | head -1)
mensor_deb=$(ls "$pkgdir"/kelmo-mensor_*.deb 2>/dev/null | head -1)
if [ -z "$urnix_deb" ] || [ -z "$mensor_deb" ]; then
    echo "No packages in $pkgdir: run scripts/package.sh first." >&2
    exit 1
fi
if [ "$(id -u)" != 0 ]; then
    echo "Installing packages needs root." >&2
    exit 1
fi

work=$(mktemp -d)
urnix_pid=
cleanup() {
    [ -n "$urnix_pid" ] && kill -KILL "$urnix_pid" 2>/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kelmo-urnix kelmo-mensor >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# ---- install
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$urnix_deb" "$mensor_deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; echo "FAILED: apt install"; exit 1; }
echo "ok: apt install of both packages"
check "programs in /usr/bin" test -x /usr/bin/urnix -a -x /usr/bin/mensor
check "page files in /usr/share/kelmo-urnix" test -f /usr/share/kelmo-urnix/web/client.js
check "Font Awesome from Debian's package" \
    test -f /usr/share/kelmo-urnix/vendor/font-awesome/css/font-awesome.min.css
check "service user" getent passwd kelmo-urnix
check "settings readable by the service user alone" \
    test "$(stat -c '%U %a' /etc/kelmo/ini.conf)" = "kelmo-urnix 600"
unit=/lib/systemd/system/kelmo-urnix.service
check "unit installed" test -f "$unit"
check "systemd-analyze verify accepts the unit" systemd-analyze verify "$unit"
check "desktop entry" desktop-file-validate /usr/share/applications/kelmo-mensor.desktop
check "autostart entry" desktop-file-validate /etc/xdg/autostart/kelmo-mensor.desktop
check "icon" test -f /usr/share/icons/hicolor/scalable/apps/kelmo-mensor.svg

# ---- the installed Urnix, as the unit runs it, on the test database
db="$KELMO_DB_DIR/test/package-$$.fdb"
"$root/scripts/db-create.sh" --demo --replace "$db" >/dev/null
cat >/etc/kelmo/ini.conf <<INI
[Banco de dados]
Database=$db
User_Name=SYSDBA
Password=$(cat "$KELMO_SECRET_FILE")
DriverID=FB
Server=$KELMO_FB_HOST
Port=$KELMO_FB_PORT
Protocol=TCPIP
INI
code="mesa-do-pacote-1"
echo "$code" | env URNIX_CONF_DIR=/etc/kelmo /usr/bin/urnix --definir-codigo-acesso
check "the access code stored as a hash, the file still the service's alone" \
    test "$(stat -c '%U %a' /etc/kelmo/ini.conf)" = "kelmo-urnix 600"
check "no code in the clear" sh -c "! grep -q '$code' /etc/kelmo/ini.conf"
# What StateDirectory= would make.
install -d -m 0750 -o kelmo-urnix -g kelmo-urnix /var/lib/kelmo-urnix
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
unit_env=$(sed -n 's/^Environment=//p' "$unit")
user=$(sed -n 's/^User=//p' "$unit")
port=
for p in $(seq 5440 5520); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { port=$p; break; }
done
# shellcheck disable=SC2086
# setpriv execs in place: the pid is the server's own, as under systemd.
setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
    env -i PATH=/usr/bin:/bin $unit_env URNIX_PORT="$port" $exec_start >"$work/urnix.log" 2>&1 &
urnix_pid=$!
up=
for _ in $(seq 1 100); do
    if curl -fsS -o /dev/null "http://127.0.0.1:$port/ui/ping"; then up=1; break; fi
    sleep 0.1
done
check "installed Urnix answers as $user" test -n "$up"
check "it runs as the service user" test "$(ps -o user= -p "$urnix_pid" | tr -d ' ')" = "$user"
phone='Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mobile/15E148'
jar="$work/cookies"
curl -fsS -A "$phone" -c "$jar" -o "$work/page.html" "http://127.0.0.1:$port/"
check "voting page served" grep -q 'urnix/client.js' "$work/page.html"
for f in urnix/client.js vendor/sweetalert2/sweetalert2.all.min.js \
    ajax/libs/font-awesome/4.7.0/css/font-awesome.min.css \
    ajax/libs/font-awesome/4.7.0/fonts/fontawesome-webfont.woff2 files/css/Butons.css; do
    check "page file /$f" curl -fsS -o /dev/null "http://127.0.0.1:$port/$f"
done
curl -fsS -A "$phone" -b "$jar" -o "$work/form.json" "http://127.0.0.1:$port/ui/form"
check "sign-in screen" grep -q '"edtCodigoAcesso"' "$work/form.json"
# The session and its cookie come with the sign-in.
event() {
    curl -fsS -A "$phone" -b "$jar" -c "$jar" -H 'Content-Type: application/json' \
        -H "Origin: http://127.0.0.1:$port" -d "$1" -o "$2" "http://127.0.0.1:$port/ui/event"
}
event '{"control":"btnEntrar","event":"click","values":{"edtCodigoAcesso":"'"$code"'"}}' "$work/entrar.json"
check "the audit trail's key made for the service alone" \
    test "$(stat -c '%U %a' /var/lib/kelmo-urnix/auditoria.chave)" = "kelmo-urnix 600"
curl -fsS -A "$phone" -b "$jar" -o "$work/form.json" "http://127.0.0.1:$port/ui/form"
check "voting screen after sign-in" grep -q '"btnPesquisar"' "$work/form.json"
event '{"control":"btnPesquisar","event":"click","values":{"edtMatricula":"1002"}}' \
    "$work/search.json"
check "a member found through the packaged settings" grep -q 'Maria Aparecida' "$work/search.json"
start=$(date +%s%N)
kill -TERM "$urnix_pid"
wait "$urnix_pid" 2>/dev/null
stopped_ms=$((($(date +%s%N) - start) / 1000000))
urnix_pid=
check "SIGTERM ends it within a second (${stopped_ms} ms)" test "$stopped_ms" -lt 1000

# ---- the installed Mensor's per-user folder, at its first start
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work" \
    QT_QPA_PLATFORM=offscreen \
    timeout 20 /usr/bin/mensor >"$work/mensor.log" 2>&1
mensor_rc=$?
user_dir="$home/.local/share/kelmo-mensor"
check "Mensor's folder made per user" test -d "$user_dir"
check "page script copied there" cmp -s "$user_dir/js.abr" /usr/share/kelmo-mensor/js.abr
check "browser profile folder made there" test -d "$user_dir/CEF/User Data"
check "engine settings written there" test -f "$user_dir/ConfZErezav.ini"
check "Mensor started and kept running until stopped" test "$mensor_rc" = 124

# ---- removal
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kelmo-urnix kelmo-mensor >"$work/apt.log" 2>&1
check "packages purged" test ! -e /usr/bin/urnix -a ! -e /usr/bin/mensor
check "settings and service user gone" test ! -e /etc/kelmo/ini.conf
check "service user removed" bash -c '! getent passwd kelmo-urnix'
rm -f "$db"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    cat "$work/urnix.log" "$work/mensor.log" 2>/dev/null | tail -30
    exit 1
fi
