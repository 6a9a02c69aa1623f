#!/usr/bin/env bash
# Plays the demo session in a window (on a virtual X display), where frames come in real time:
# its waits follow game time, so it plays through as it does headless. The research address is a
# loopback port that refuses, so the records stay on the device.
# Usage: demo_window.sh BUILD_DIR   (exit 77: no virtual display on this machine)
set -euo pipefail
build=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
code=0
xvfb-run -a -s "-screen 0 1280x800x24" "$build/zorvik" --size 1280x800 --demo "$work/demo" --data-dir "$work/data" \
  --research-url "http://127.0.0.1:$port" >"$work/out.log" 2>&1 || code=$?
if [ "$code" != 0 ]; then
  echo "FAIL: the demo in a window exited $code"
  grep 'Demo:' "$work/demo/log.txt" 2>/dev/null || tail -20 "$work/out.log"
  exit 1
fi
shots=$(ls "$work/demo"/*.png | wc -l)
[ "$shots" -ge 20 ] || { echo "FAIL: $shots screenshots"; exit 1; }
echo "ok: the demo played in a window ($shots screenshots)"
