#!/usr/bin/env bash
# Writes the seed corpora afresh and compares them with the ones in the tree.
#   check_seeds.sh MAKE_SEEDS TREE_SEEDS SCRATCH
set -euo pipefail
make_seeds=$1 tree=$2 now=$3
rm -rf "$now"
for t in "$tree"/*/; do mkdir -p "$now/$(basename "$t")"; done
"$make_seeds" "$now"
if ! diff -r "$tree" "$now"; then
  echo "the seeds in $tree are not what make_seeds writes now: run make fuzz (or make_seeds $tree) and commit them"
  exit 1
fi
