#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, local Firebird), builds everything and runs
# every test; windowed tests run under Xvfb. The Debian packages are built and checked with
# lintian, and one test installs, runs and removes them. Then Urnix's tests run again with Urnix built
# under ThreadSanitizer (Urnix alone: Qt and the Firebird client are not instrumented).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/firebird.sh start
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# The Debian packages, for the test that installs them.
scripts/package.sh
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELMO_TSAN=ON -DKELMO_MENSOR=OFF -DKELMO_BENCH=OFF
cmake --build build-tsan
# A report stops the process that made it, so the test that drove it fails.
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 die_after_fork=0" \
    ctest --test-dir build-tsan --output-on-failure --timeout 900 -j "$(nproc)" -E build_configure_checks
