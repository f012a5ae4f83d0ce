#!/usr/bin/env bash
# Links Urnix's web files into a program folder: the page script and style files, and
# SweetAlert2 and Font Awesome from node_modules (npm ci first).
set -euo pipefail
dest=${1:?usage: deploy-urnix-assets.sh PROGRAM_FOLDER}
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$dest/vendor" "$dest/files"
ln -sfn "$root/urnix/web" "$dest/web"
ln -sfn "$root/urnix/files/css" "$dest/files/css"
if [ -d "$root/node_modules/sweetalert2/dist" ]; then
    ln -sfn "$root/node_modules/sweetalert2/dist" "$dest/vendor/sweetalert2"
    ln -sfn "$root/node_modules/font-awesome" "$dest/vendor/font-awesome"
else
    echo "warning: node_modules missing; run npm ci for the page's libraries" >&2
fi
