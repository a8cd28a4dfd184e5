#!/usr/bin/env bash
# Runs the device line's seeded adversary over many seeds (default a million, from seed 1),
# sharded over the machine's cores, and prints every failing seed and the totals. Needs a build
# of the tests (bash scripts/test.sh, or scripts/build.sh). Usage:
#   bash scripts/adversary.sh [count] [first] [jobs]
# A failing seed runs again on its own, with its whole timeline:
#   VID_ADVERSARY_SEED=<seed> build/tests/test_adversary
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
first=${2:-1}
jobs=${3:-$(nproc)}
binary=build/tests/test_adversary
[ -x "$binary" ] || { echo "build the tests first: bash scripts/build.sh" >&2; exit 1; }
shard=5000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One shard per line: its first seed and its count.
for ((s = first; s < first + count; s += shard)); do
  n=$((first + count - s < shard ? first + count - s : shard))
  echo "$s $n"
done | xargs -P "$jobs" -n 2 sh -c \
  'VID_ADVERSARY_SEEDS=$0:$1 "'"$binary"'" seeds > "'"$out"'/$0.log" 2>&1 || true'
cat "$out"/*.log | grep -hE "adversary seed [0-9]+ failed" | sed -E 's/^QWARN *: TestAdversary::seeds\([^)]*\) //' | sort -k3,3n || true
cat "$out"/*.log | grep -h "adversary totals:" | awk '
  {
    for (i = 1; i <= NF; i++) {
      if ($i == "contract") { v = $(i + 1); inc += v }
      if ($i == "(healthy") { v = $(i + 1); sub(/\),?/, "", v); healthy += v }
      if ($i == "failures") { v = $(i + 1); sub(/,/, "", v); failures += v }
      if ($i == "beyond" && $(i + 1) ~ /^[0-9]/) { v = $(i + 1); sub(/,/, "", v); beyond += v }
      if ($i == "values") { v = $(i + 1); sub(/,/, "", v); values += v }
      if ($i == "wrong") { v = $(i + 1); sub(/,/, "", v); wrong += v }
      if ($i == "generator") { v = $(i + 1); sub(/,/, "", v); version = v }
    }
    shards++
  }
  END {
    printf "generator %s: %d shards, in contract %d (healthy %d), failures %d, beyond contract %d, beyond wrong values %d of %d (%.3f%%)\n",
      version, shards, inc, healthy, failures, beyond, wrong, values, values ? 100 * wrong / values : 0
  }'
