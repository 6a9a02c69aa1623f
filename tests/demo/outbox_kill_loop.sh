#!/usr/bin/env bash
# The game killed at random moments of its session while the research server comes and goes:
# every record the game made durably reaches the server exactly once, none is lost.
# Usage: outbox_kill_loop.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$1
rounds=${2:-6}
work=$(mktemp -d)
server_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill -9 "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port"
journal="$work/data/ZorvikOutbox.journal"
mkdir -p "$work/data" "$work/seen"

server_up() {
  [ -n "$server_pid" ] && return
  "$build/zorvik-research-server" serve --db "$work/research.db" --port "$port" >>"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on 127.0.0.1:$port" "$work/server.out" 2>/dev/null && return
    sleep 0.05
  done
  echo "the research server did not start"; cat "$work/server.out"; exit 1
}
server_down() {  # killed, as a crash or a pulled plug would
  [ -z "$server_pid" ] && return
  kill -9 "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
# Every record id a journal holds at this moment: made durably, so it must reach the server.
note_journal() {
  [ -f "$journal" ] || return 0
  python3 - "$journal" >>"$work/seen/ids" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    parts = line.rstrip("\n").split(" ")
    if len(parts) > 2 and parts[1] == "R":
        print(parts[2])
PY
}

RANDOM=7
for round in $(seq "$rounds"); do
  if (( RANDOM % 2 )); then server_up; else server_down; fi
  "$build/zorvik" --headless --demo "$work/demo$round" --data-dir "$work/data" --research-url "$url" \
    >"$work/game$round.log" 2>&1 &
  game_pid=$!
  sleep "$(( RANDOM % 7 + 1 )).$(( RANDOM % 10 ))"
  # The server may go while the game plays.
  if (( RANDOM % 3 == 0 )); then server_down; fi
  note_journal
  kill -9 "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=""
  note_journal
done

# The server back, and one more start of the game to send what waits.
server_up
"$build/zorvik" --headless --frames 3000 --data-dir "$work/data" --research-url "$url" >"$work/drain.log" 2>&1
waiting=$("$build/zorvik-outbox" show "$work/data" | sed -n 's/^\([0-9]*\) records\{0,1\} waits\{0,1\} .*/\1/p')
server_down

python3 - "$work/research.db" "$work/seen/ids" "$waiting" <<'PY'
import sqlite3, sys
db, seen_file, waiting = sys.argv[1], sys.argv[2], sys.argv[3]
seen = set(l.strip() for l in open(seen_file) if l.strip()) if __import__("os").path.exists(seen_file) else set()
con = sqlite3.connect(db)
stored, keyless = [], 0
for table in ("usuario", "partida", "partida_final", "estadistica"):
    for (key,) in con.execute(f'SELECT idempotency_key FROM "{table}"'):
        if key: stored.append(key)
        else: keyless += 1
# An event record is stored as one row per event, keyed by the record's key and the event's place.
event_keys = [k for (k,) in con.execute('SELECT idempotency_key FROM "evento"')]
keyless += sum(1 for k in event_keys if not k)
stored_records = set(stored) | set(k.rsplit(":", 1)[0] for k in event_keys if k)
fail = 0
def check(what, ok, detail=""):
    global fail
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else " " + detail))
    fail |= not ok
check("records were made", len(seen) > 0, "no record id was ever seen in the journal")
check("nothing waits on the device", waiting == "0", f"{waiting} wait")
check("every durable record reached the server", seen <= stored_records, f"missing {sorted(seen - stored_records)[:5]}")
check("none stored twice", len(stored) == len(set(stored)) and len(event_keys) == len(set(event_keys)),
      f"{len(stored) - len(set(stored))} duplicates")
check("every stored record carries its key", keyless == 0, f"{keyless} without")
print(f"{len(stored)} records stored, {len(seen)} seen in the journal")
sys.exit(fail)
PY
