#!/usr/bin/env bash
# Plays the whole demo session against a real research server, then checks what reached the
# server (through its CSV export) and what the roster file holds (through the roster tool).
# Usage: demo_session.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/zorvik-research-server" serve --db "$work/research.db" --port 0 >"$work/server.out" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the research server did not start"; cat "$work/server.out"; exit 1; }

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  "$build/zorvik" --headless --demo "$work/demo" --data-dir "$work/data" --research-url "http://127.0.0.1:$port"

fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
shots=$(ls "$work/demo"/*.png | wc -l)
check "screenshots written" "$([ "$shots" -ge 20 ] && echo yes)" yes
check "the demo log is beside them" "$([ -s "$work/demo/log.txt" ] && echo yes)" yes

"$build/zorvik-research-server" export --db "$work/research.db" --out "$work/csv"
rows() { echo $(( $(wc -l <"$work/csv/$1.csv") - 1 )); }
check "one new player" "$(rows usuario)" 1
check "one match begun" "$(rows partida)" 1
check "two levels played" "$(rows estadistica)" 2
check "three final match records: two resets, then the moods after play" "$(rows partida_final)" 3
col() {  # col TABLE COLUMN: the column's values, one a line
  awk -F, -v name="$2" 'NR==1 {for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == name) c = i } next}
                        {v = $c; gsub(/["\r]/, "", v); print v}' "$work/csv/$1.csv"
}
check "the moods after play reach the match they follow" "$(col partida_final AnimoPos2 | tail -1 | grep -vc '^0$')" 1
check "the match record names the registered child" "$(col partida IdUsuario2)" "$(col usuario Id)"
check "the player's nickname" "$(grep -c 'Lucía' "$work/csv/usuario.csv")" 1
# Both level records belong to the match the server numbered.
check "levels linked to the match" "$(awk -F, 'NR>1 {print $2}' "$work/csv/estadistica.csv" | sort -u | tr -d '"\r')" 1

roster=$("$build/zorvik-roster" show "$work/data/ZorvikData.dat")
check "the roster holds the player" "$(echo "$roster" | grep -c 'Lucía')" 1
check "one player in the roster" "$(echo "$roster" | tr -d ' \n' | sed -n 's/.*"numeroUsuarios":\([0-9]*\).*/\1/p')" 1
exit $fail
