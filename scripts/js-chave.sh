#!/usr/bin/env bash
# Makes the key pair that signs the published page script (js.abr).
#   scripts/js-chave.sh PRIVATE.pem
# Writes the private key to PRIVATE.pem (readable by its owner alone; keep it off the
# repository and off the download server) and prints the public key, the value of
# "Chave pública do script" in [Zerezav Comp] of each Mensor's ConfZErezav.ini.
set -euo pipefail
key=${1:?usage: js-chave.sh PRIVATE.pem}
[ -e "$key" ] && { echo "js-chave.sh: $key already exists" >&2; exit 1; }
(umask 077; openssl genpkey -algorithm ed25519 -out "$key")
# The raw 32-byte key is the last 32 bytes of its DER form.
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
echo
