#!/usr/bin/env bash
# Builds the program and its data files (not the tests and benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --program
exec build/bin/vidivazuva
