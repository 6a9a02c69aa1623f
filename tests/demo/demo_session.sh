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

demo() {  # demo OUTPUT_DIR DATA_DIR: plays the session, prints its exit code
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    "$build/zorvik" --headless --demo "$1" --data-dir "$2" --research-url "http://127.0.0.1:$port" >/dev/null 2>&1 \
    && echo 0 || echo $?
}

fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
players() { "$build/zorvik-roster" show "$1" | tr -d ' \n' | sed -n 's/.*"numeroUsuarios":\([0-9]*\).*/\1/p'; }

check "the demo plays on a fresh roster" "$(demo "$work/demo" "$work/data")" 0
shots=$(ls "$work/demo"/*.png | wc -l)
check "screenshots written" "$([ "$shots" -ge 20 ] && echo yes)" yes
check "the demo log is beside them" "$([ -s "$work/demo/log.txt" ] && echo yes)" yes

"$build/zorvik-research-server" export --db "$work/research.db" --out "$work/csv"
rows() { echo $(( $(wc -l <"$work/csv/$1.csv") - 1 )); }
check "one new player" "$(rows usuario)" 1
check "one match begun" "$(rows partida)" 1
check "two levels played" "$(rows estadistica)" 2
check "two final match records" "$(rows partida_final)" 2
check "the player's nickname" "$(grep -c 'Lucía' "$work/csv/usuario.csv")" 1
# Both level records belong to the match the server numbered.
check "levels linked to the match" "$(awk -F, 'NR>1 {print $2}' "$work/csv/estadistica.csv" | sort -u | tr -d '"\r')" 1

roster=$("$build/zorvik-roster" show "$work/data/ZorvikData.dat")
check "the roster holds the player" "$(echo "$roster" | grep -c 'Lucía')" 1
check "one player in the roster" "$(players "$work/data/ZorvikData.dat")" 1

# Again on the roster it wrote itself: a second new player beside the first, whose points stay.
check "the demo plays again on the same folder" "$(demo "$work/demo2" "$work/data")" 0
check "screenshots of the second session" "$([ "$(ls "$work/demo2"/*.png | wc -l)" -ge 20 ] && echo yes)" yes
check "two players in the roster" "$(players "$work/data/ZorvikData.dat")" 2
first_score() {
  "$build/zorvik-roster" show "$1" | tr -d ' \n' | sed -n 's/.*"vectorDataScoresMasivo":\[\([0-9]*\),.*/\1/p'
}
check "the first player keeps her points" "$(first_score "$work/data/ZorvikData.dat")" 12

# A full roster of six is left as it is: the demo plays on a roster of its own.
"$build/zorvik-roster" show "$work/data/ZorvikData.dat" \
  | sed 's/"numeroUsuarios": 2/"numeroUsuarios": 6/; s/"Me"/"Niño"/g' >"$work/full.json"
mkdir -p "$work/full"
"$build/zorvik-roster" import "$work/full.json" "$work/full/ZorvikData.dat" >/dev/null
cp "$work/full/ZorvikData.dat" "$work/full-before.dat"
check "six players in the full roster" "$(players "$work/full/ZorvikData.dat")" 6
check "the demo plays on a full roster" "$(demo "$work/demo3" "$work/full")" 0
check "the full roster is untouched" "$(cmp -s "$work/full/ZorvikData.dat" "$work/full-before.dat" && echo yes)" yes
check "the demo's own roster holds its player" "$(players "$work/demo3/roster/ZorvikData.dat")" 1
exit $fail
