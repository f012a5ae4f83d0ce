#!/usr/bin/env bash
# Plays the phone of the stand-in WhatsApp Web that the demo runs (never the real WhatsApp):
#   scripts/standin-phone.sh pair            scan the QR code shown, as a phone would
#   scripts/standin-phone.sh logout          log the browser out from the phone
#   scripts/standin-phone.sh battery 15 [1]  set the battery level (1: charging)
#   scripts/standin-phone.sh state           what the stand-in shows and has recorded
#   scripts/standin-phone.sh records         everything sent to a chat so far
set -euo pipefail
base="http://127.0.0.1:${STANDIN_PORT:-5426}"
case "${1:-}" in
    pair) curl -fsS -X POST -d "" "$base/control/pair" ;;
    logout) curl -fsS -X POST -d "" "$base/control/logout" ;;
    battery) curl -fsS -X POST -d "" "$base/control/battery?level=${2:?level}&plugged=${3:-0}" ;;
    state) curl -fsS "$base/control/state" | sed 's/"qrPng":"[^"]*"/"qrPng":"..."/' ;;
    records) curl -fsS "$base/control/records" ;;
    *) sed -n '2,8p' "$0" >&2; exit 2 ;;
esac
echo
