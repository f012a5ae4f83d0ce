#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, local Firebird), builds everything and runs
# every test; windowed tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/firebird.sh start
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"
