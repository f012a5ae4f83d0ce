#!/usr/bin/env bash
# Signs a page script for publishing: writes SCRIPT.sig (the Ed25519 signature of the file's
# bytes, base64), to be served beside the script at the same address plus ".sig".
#   scripts/js-assinar.sh PRIVATE.pem path/to/js.abr
set -euo pipefail
key=${1:?usage: js-assinar.sh PRIVATE.pem SCRIPT}
script=${2:?usage: js-assinar.sh PRIVATE.pem SCRIPT}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
openssl pkeyutl -sign -inkey "$key" -rawin -in "$script" -out "$tmp"
base64 -w0 "$tmp" > "$script.sig"
echo >> "$script.sig"
echo "$script.sig"
