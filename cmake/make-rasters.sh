#!/bin/sh
# Makes the first screen's rasters at common screen sizes into OUT: the game started headless at
# each size with an empty cache folder of its own, whose rasters become OUT (then marked `made`).
#   cmake/make-rasters.sh GAME OUT
set -eu
game=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder of an earlier build goes first: the game would read its rasters instead of making them.
rm -rf "$out" "$out.new"
for size in 800x480 1280x800 1920x1080 1366x768; do
  # A closed port for the research server: nothing leaves the machine.
  if ! SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$game" --headless --size "$size" --frames 2 \
      --research-url http://127.0.0.1:1 --data-dir "$work/data" --cache-dir "$work/cache" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    exit 1
  fi
done
mkdir -p "$work/cache/rasters"
mv "$work/cache/rasters" "$out.new"
touch "$out.new/made"
mv "$out.new" "$out"
