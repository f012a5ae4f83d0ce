#!/usr/bin/env bash
# Runs a command inside its own D-Bus session with an unlocked gnome-keyring (Secret Service).
set -euo pipefail
exec dbus-run-session -- bash -c \
    'echo -n kelmo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
    keyring "$@"
