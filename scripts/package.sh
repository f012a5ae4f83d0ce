#!/usr/bin/env bash
# Builds the Debian packages kelmo-urnix and kelmo-mensor into build-pkg/ (the programs
# installed under /usr, their settings where Debian puts them) and checks them with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
scripts/setup-deps.sh
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKELMO_TESTS=OFF -DKELMO_BENCH=OFF
cmake --build build-pkg
rm -f build-pkg/*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
for deb in build-pkg/kelmo-*.deb; do
    echo "== $deb"
    # Errors fail the build; warnings and notes are shown.
    lintian --fail-on error --tag-display-limit 0 "$deb"
done
ls -1 build-pkg/kelmo-*.deb
