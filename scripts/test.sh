#!/usr/bin/env bash
# Builds everything, with every compiler warning an error, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DVID_WARNINGS_AS_ERRORS=ON
cd build
ctest --output-on-failure -j "$(nproc)"
