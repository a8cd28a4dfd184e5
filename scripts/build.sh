#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/. Arguments go to
# the configuration (e.g. -DVID_WARNINGS_AS_ERRORS=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build
