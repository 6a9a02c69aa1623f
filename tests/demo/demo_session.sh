#!/usr/bin/env bash
# Plays the whole demo session against a real research server, then checks what reached the
# server (through its CSV export) and what the roster file holds (through the roster tool).
# With "offline", the server is down for the whole session and started afterwards: the records
# wait on the device and go out at the game's next start, exactly as they would have.
# Usage: demo_session.sh BUILD_DIR [offline]
set -euo pipefail
build=$1
mode=${2:-online}
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

start_server() {  # start_server PORT (0: any free one); sets port
  "$build/zorvik-research-server" serve --db "$work/research.db" --port "$1" >"$work/server.out" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the research server did not start"; cat "$work/server.out"; exit 1; }
}

demo() {  # demo OUTPUT_DIR DATA_DIR: plays the session, prints its exit code
  "$build/zorvik" --headless --demo "$1" --data-dir "$2" --research-url "http://127.0.0.1:$port" >/dev/null 2>&1 \
    && echo 0 || echo $?
}
first_demo=0
if [ "$mode" = offline ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  first_demo=$(demo "$work/demo" "$work/data")
  waiting=$("$build/zorvik-outbox" show "$work/data" | sed -n 's/^\([0-9]*\) records\{0,1\} waits\{0,1\} .*/\1/p')
  [ "$waiting" = 7 ] || { echo "FAIL: 7 records should wait on the device, $waiting do"; exit 1; }
  start_server "$port"
  # The next start of the game sends what waits.
  "$build/zorvik" --headless --frames 1200 --data-dir "$work/data" --research-url "http://127.0.0.1:$port" \
    >"$work/second-run.log" 2>&1
else
  start_server 0
  first_demo=$(demo "$work/demo" "$work/data")
fi

roster=$("$build/zorvik-roster" show "$work/data/ZorvikData.dat")
fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
players() { "$build/zorvik-roster" show "$1" | tr -d ' \n' | sed -n 's/.*"numeroUsuarios":\([0-9]*\).*/\1/p'; }
check "the demo plays on a fresh roster" "$first_demo" 0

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
check "levels linked to the match" "$(col estadistica IdPartida | sort -u)" "$(col partida Id)"
check "final records linked to the match" "$(col partida_final Id | sort -u)" "$(col partida Id)"

check "nothing waits on the device" "$("$build/zorvik-outbox" show "$work/data" | sed -n 's/^\([0-9]*\) records\{0,1\} waits\{0,1\} .*/\1/p')" 0
check "the roster holds the player's server number" "$(echo "$roster" | tr -d ' \n' | sed -n 's/.*"vectorDataIdsMasivo":\[\([0-9]*\).*/\1/p')" "$(col usuario Id)"
check "the roster holds the player" "$(echo "$roster" | grep -c 'Lucía')" 1
check "one player in the roster" "$(players "$work/data/ZorvikData.dat")" 1

[ "$mode" = online ] || exit $fail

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
