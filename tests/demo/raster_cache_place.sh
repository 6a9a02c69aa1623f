#!/usr/bin/env bash
# Where the game keeps the pictures it has made: in the user's cache folder, compressed, never in
# the data folder, and an earlier version's raster folder in the data folder goes.
# Usage: raster_cache_place.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
game() {  # game DATA_DIR [OPTIONS...]: a few frames of the menu, at a closed research port
  local data=$1
  shift
  # At a size whose rasters the build did not make, so the game makes and keeps its own.
  "$build/zorvik" --headless --size 1000x700 --scene escena_menu --frames 20 --data-dir "$data" --research-url http://127.0.0.1:9 "$@" \
    >"$work/game.log" 2>&1 || { echo "FAIL: the game exited $?"; cat "$work/game.log"; exit 1; }
}
in_data() { find "$1" -name '*.raster*' | wc -l; }

# An earlier version's folder, with rasters of its own kind in it.
mkdir -p "$work/data/raster-cache"
for n in 1 2 3; do head -c 100000 /dev/zero >"$work/data/raster-cache/old$n.raster"; done
XDG_CACHE_HOME="$work/xdg" game "$work/data"
check "the earlier version's raster folder is gone" "$([ -e "$work/data/raster-cache" ] && echo there || echo gone)" gone
check "no raster file in the data folder" "$(in_data "$work/data")" 0
rasters="$work/xdg/Zorvik/rasters"
kept=$(find "$rasters" -name '*.raster' 2>/dev/null | wc -l)
check "rasters kept under XDG_CACHE_HOME" "$([ "$kept" -gt 0 ] && echo yes)" yes
# The name tells each raster's size: what the pixels take, against what the files take.
ratio=$(python3 - "$rasters" <<'PY'
import os, re, sys
raw = disk = 0
for n in os.listdir(sys.argv[1]):
    m = re.search(r"_(\d+)x(\d+)\.raster$", n)
    if m:
        raw += int(m.group(1)) * int(m.group(2)) * 4
        disk += os.path.getsize(os.path.join(sys.argv[1], n))
print(int(raw / max(disk, 1)))
PY
)
check "the rasters are kept at least 5 times smaller than their pixels (${ratio}x)" "$([ "$ratio" -ge 5 ] && echo yes)" yes

# Without XDG_CACHE_HOME: the home's .cache. A relative XDG_CACHE_HOME counts as none.
mkdir -p "$work/home"
HOME="$work/home" XDG_CACHE_HOME=relative/cache game "$work/data2"
check "rasters kept in ~/.cache/Zorvik" "$(find "$work/home/.cache/Zorvik/rasters" -name '*.raster' | wc -l | sed 's/^[1-9][0-9]*$/some/')" some
check "no raster file in the second data folder" "$(in_data "$work/data2")" 0

# A cache folder given inside the data folder is not used.
XDG_CACHE_HOME="$work/xdg" game "$work/data3" --cache-dir "$work/data3/cache"
check "no raster file when the cache folder would be in the data folder" "$(in_data "$work/data3")" 0
exit $fail
