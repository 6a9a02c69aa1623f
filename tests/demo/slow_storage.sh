#!/usr/bin/env bash
# The whole demo session on slow storage (every fsync 150 ms, by an LD_PRELOAD shim built here in
# the build folder): no frame waits for the disk, because every flush to the disk is made off the
# frame's thread, and nothing is lost or out of order, because the roster at the end is exactly
# the one the same session leaves on ordinary storage.
# Usage: slow_storage.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
shim_dir="$build/slow-storage-test"
mkdir -p "$shim_dir"
cc -shared -fPIC -O2 -Wall -Werror -o "$shim_dir/libslow_fsync.so" "$here/slow_fsync.c" -ldl -lpthread
# A research server that is not there: the records wait in the journal, which is flushed too.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
demo() {  # demo DATA_DIR [ENV...]
  local data=$1
  shift
  env "$@" "$build/zorvik" --headless --demo "$data-shots" --data-dir "$data" --research-url "http://127.0.0.1:$port" \
    >"$data.log" 2>&1 || { echo "FAIL: the demo exited $?"; tail -20 "$data.log"; exit 1; }
}
demo "$work/plain"
# The sanitizer build's runtime must come first; the shim goes after it.
demo "$work/slow" LD_PRELOAD="$shim_dir/libslow_fsync.so" ZORVIK_SLOW_FSYNC_MS=150 \
  ZORVIK_SLOW_FSYNC_LOG="$work/fsync.log" ZORVIK_BENCH_FRAME_WALL="$work/walls.txt" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
count() { grep -c "$1" "$work/fsync.log" || true; }
check "the shim saw the roster flushed" "$([ "$(count " $work/slow/ZorvikData.dat")" -gt 0 ] && echo yes)" yes
check "the shim saw the installation id flushed" "$([ "$(count " $work/slow/ZorvikDevice.id")" -gt 0 ] && echo yes)" yes
check "the shim saw the journal flushed" "$([ "$(count "ZorvikOutbox.journal")" -gt 0 ] && echo yes)" yes
check "flushes made on the frame's thread" "$(count '^[a-z]* main ')" 0
grep ' main ' "$work/fsync.log" | sort | uniq -c | head -5 || true
check "the roster is the one of ordinary storage" \
  "$(cmp -s "$work/plain/ZorvikData.dat" "$work/slow/ZorvikData.dat" && echo same || echo different)" same
check "the installation id was kept" "$([ -s "$work/slow/ZorvikDevice.id" ] && echo yes)" yes
echo "longest frame on slow storage: $(sort -n "$work/walls.txt" | tail -1) ms (not checked: a timing)"
exit $fail
