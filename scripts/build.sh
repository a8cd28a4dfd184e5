#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: everything, or with
# --program first only the program and its data files (the target vidivazuva, which depends on
# the tools' targets that make them). Other arguments go to the configuration
# (e.g. -DVID_WARNINGS_AS_ERRORS=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = "--program" ]; then
  targets=(--target vidivazuva)
  shift
fi
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build "${targets[@]}"
