#!/usr/bin/env bash
# Plays the phone of the stand-in WhatsApp Web that the demo runs (never the real WhatsApp):
#   scripts/standin-phone.sh pair               scan the QR code shown, as a phone would
#   scripts/standin-phone.sh logout             log the browser out from the phone
#   scripts/standin-phone.sh state              what the stand-in shows and has recorded
#   scripts/standin-phone.sh records            everything sent to a chat so far
#   scripts/standin-phone.sh fail-next-send R   WhatsApp refuses the next message (reason R)
#   scripts/standin-phone.sh ack 2|3            the messages sent so far delivered / read
#   scripts/standin-phone.sh conflict           another window takes the session
set -euo pipefail
base="http://127.0.0.1:${STANDIN_PORT:-5426}"
post() { curl -fsS -X POST -d "" "$base$1"; }
case "${1:-}" in
    pair) post /control/pair ;;
    logout) post /control/logout ;;
    state) curl -fsS "$base/control/state" | sed 's/"qrPng":"[^"]*"/"qrPng":"..."/' ;;
    records) curl -fsS "$base/control/records" ;;
    fail-next-send) curl -fsS -X POST -G --data-urlencode "reason=${2:?reason}" "$base/control/fail-next-send" ;;
    ack) post "/control/ack?level=${2:?level}" ;;
    conflict) post /control/conflict ;;
    *) sed -n '2,9p' "$0" >&2; exit 2 ;;
esac
echo
