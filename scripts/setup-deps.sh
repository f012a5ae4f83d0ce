#!/usr/bin/env bash
# Installs what building, running and testing need (Debian 12), only what is missing.
set -euo pipefail
. "$(dirname "$0")/common.sh"

pkgs=(build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
      qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase
      qtkeychain-qt6-dev gnome-keyring dbus
      libqt6svg6 xvfb xauth xfonts-base fonts-dejavu-core
      libsodium-dev libsimpleini-dev libicu-dev nlohmann-json3-dev libsimdjson-dev libsoci-dev libcpp-httplib-dev libssl-dev
      chromium curl
      dpkg-dev fakeroot lintian haproxy fonts-font-awesome adduser init-system-helpers
      desktop-file-utils libcairo2-dev libpango1.0-dev poppler-utils)
# Node.js may come from outside Debian (it does on our machines); only add Debian's when absent.
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# The page's libraries (SweetAlert2, Font Awesome) and the browser test driver, from npm.
cd "$KELMO_ROOT"
if [ ! -d node_modules/sweetalert2 ] || [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
