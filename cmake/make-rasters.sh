#!/bin/sh
# Makes every scene's first rasters at common screen sizes into OUT: the game started headless on
# each scene at each size with an empty cache folder of its own, whose rasters become OUT (then
# marked `made`).
#   cmake/make-rasters.sh GAME OUT
set -eu
game=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder of an earlier build goes first: the game would read its rasters instead of making them.
rm -rf "$out" "$out.new"
# One scene at one size; false only for a scene the game does not have.
run() {
  # A closed port for the research server: nothing leaves the machine.
  if SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$game" --headless --size "$1" --scene "$2" --frames 2 \
      --research-url http://127.0.0.1:1 --data-dir "$work/data" --cache-dir "$work/cache" >"$work/log" 2>&1; then
    return 0
  fi
  grep -q "no scene named" "$work/log" && return 1
  cat "$work/log" >&2
  exit 1
}
for size in 800x480 1280x800 1366x768 1920x1080; do
  for scene in escena_start escena_login escena_newUser escena_tutorial escena_menu escena_tienda; do
    run "$size" "$scene" || { echo "make-rasters: the game has no scene $scene" >&2; exit 1; }
  done
  # The levels, escena_juego1 on, as many as the game has.
  n=1
  while run "$size" "escena_juego$n"; do n=$((n + 1)); done
done
mkdir -p "$work/cache/rasters"
mv "$work/cache/rasters" "$out.new"
touch "$out.new/made"
mv "$out.new" "$out"
