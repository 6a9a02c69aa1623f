#!/usr/bin/env bash
# The data folder as a classroom device uses it and under its faults, through the real game and
# its tools: two copies started together, a second copy while one is open, a tiny disk that
# fills up mid-session (in a private mount namespace), a FIFO, a link and a huge file in the
# files' places, a torn journal, a data folder whose parents are missing, and the adult's notice
# on the start and login screens while the disk takes no research records.
# The research server is down (a closed port) unless a case starts it on a free loopback port.
# Usage: data_folder.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CACHE_HOME="$work/cache"
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
offline="http://127.0.0.1:$closed"
fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
demo() {  # demo NAME DATA_DIR [URL]: plays the demo session; prints its exit code
  timeout 300 "$build/zorvik" --headless --seed 5 --demo "$work/$1" --data-dir "$2" --research-url "${3:-$offline}" \
    >"$work/$1.log" 2>&1 && echo 0 || echo $?
}
counts() { "$build/zorvik-outbox" show "$1" | sed 1d | head -3; }
roster() { "$build/zorvik-roster" show "$1/ZorvikData.dat"; }
# Every file under a folder with its size, time and checksum.
snapshot() {
  python3 - "$1" <<'PY'
import hashlib, os, sys
for root, dirs, files in sorted(os.walk(sys.argv[1])):
    for f in sorted(files):
        p = os.path.join(root, f)
        st = os.lstat(p)
        h = hashlib.sha1(open(p, "rb").read()).hexdigest() if os.path.isfile(p) and not os.path.islink(p) else "-"
        print(p, st.st_size, st.st_mtime_ns, h)
PY
}

# What one undisturbed demo session leaves on the device.
[ "$(demo reference "$work/reference")" = 0 ] || { echo "the reference demo failed"; cat "$work/reference.log"; exit 1; }
ref_roster=$(roster "$work/reference")
ref_counts=$(counts "$work/reference")

echo "== two copies started together"
for round in 1 2 3; do
  data="$work/together$round"
  "$build/zorvik" --headless --seed 5 --demo "$work/t${round}a" --data-dir "$data" --research-url "$offline" \
    >"$work/t${round}a.log" 2>&1 &
  a=$!
  "$build/zorvik" --headless --seed 5 --demo "$work/t${round}b" --data-dir "$data" --research-url "$offline" \
    >"$work/t${round}b.log" 2>&1 &
  b=$!
  ra=0; wait "$a" || ra=$?
  rb=0; wait "$b" || rb=$?
  check "round $round: one copy plays, the other finds it open" "$(printf '%s\n' "$ra" "$rb" | sort | tr '\n' ' ')" "0 3 "
  loser=$([ "$ra" = 3 ] && echo a || echo b)
  check "round $round: the second copy says so" \
    "$(grep -c "Zorvik is already open on the data folder" "$work/t$round$loser.log")" 1
  check "round $round: the roster is the whole session's" "$(roster "$data")" "$ref_roster"
  check "round $round: every record of the session waits" "$(counts "$data")" "$ref_counts"
done

echo "== a second copy while one is open writes nothing"
data="$work/open"
"$build/zorvik" --headless --frames 100000000 --data-dir "$data" --research-url "$offline" >"$work/holder.log" 2>&1 &
holder=$!
pids+=("$holder")
for _ in $(seq 200); do [ -f "$data/ZorvikData.dat" ] && break; sleep 0.05; done
sleep 1
# A journal for the tools to find (the game read the folder's at its start, when there was none).
cp "$work/reference/ZorvikOutbox.journal" "$data/"
before=$(snapshot "$data")
rc=0; "$build/zorvik" --headless --frames 30 --data-dir "$data" --screenshot "$work/open.png" >"$work/second.log" 2>&1 || rc=$?
check "the second copy ends with its own exit code" "$rc" 3
check "the second copy shows its screen" "$([ -s "$work/open.png" ] && echo yes)" yes
printf '%s\n' "$ref_roster" >"$work/roster.json"
rc=0; "$build/zorvik-roster" import "$work/roster.json" "$data/ZorvikData.dat" 2>"$work/import.err" || rc=$?
check "zorvik-roster import refuses while the game is open" "$rc" 3
check "and says why" "$(grep -c "close Zorvik and try again" "$work/import.err")" 1
rc=0; "$build/zorvik-outbox" retry "$data" >/dev/null 2>"$work/retry.err" || rc=$?
check "zorvik-outbox retry refuses while the game is open" "$rc" 3
check "nothing in the folder changed" "$(snapshot "$data")" "$before"
kill "$holder"; wait "$holder" 2>/dev/null || true

echo "== many roster imports at once"
data="$work/imports"
mkdir -p "$data"
printf '%s\n' "$ref_roster" >"$work/one.json"
python3 - "$work/one.json" "$work/two.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
r["vectorDataScoresMasivo"] = [n + 1000 for n in r["vectorDataScoresMasivo"]]
json.dump(r, open(sys.argv[2], "w"))
PY
"$build/zorvik-roster" import "$work/two.json" "$work/two.dat"
import_pids=()
for _ in $(seq 25); do
  "$build/zorvik-roster" import "$work/one.json" "$data/ZorvikData.dat" 2>>"$work/imports.err" &
  import_pids+=($!)
  "$build/zorvik-roster" import "$work/two.json" "$data/ZorvikData.dat" 2>>"$work/imports.err" &
  import_pids+=($!)
done
done_ok=0
for p in "${import_pids[@]}"; do wait "$p" && done_ok=$((done_ok + 1)) || true; done
check "imports at once all finish" "$done_ok" 50
shown=$("$build/zorvik-roster" show "$data/ZorvikData.dat")
check "the roster left is one of the two, whole" \
  "$([ "$shown" = "$ref_roster" ] || [ "$shown" = "$("$build/zorvik-roster" show "$work/two.dat")" ] && echo yes)" yes
check "no temporary file is left" "$(ls "$data" | grep -c tmp || true)" 0

echo "== a data folder whose parents are missing"
rc=0; "$build/zorvik" --headless --frames 10 --data-dir "$work/missing/a/b/c" >/dev/null 2>&1 || rc=$?
check "the game runs" "$rc" 0
check "the folder is made, private" "$(stat -c %a "$work/missing/a/b/c") $(stat -c %a "$work/missing/a")" "700 700"
check "the roster is in it" "$([ -f "$work/missing/a/b/c/ZorvikData.dat" ] && echo yes)" yes
: >"$work/a-file"
rc=0; "$build/zorvik" --headless --frames 10 --data-dir "$work/a-file/b" >/dev/null 2>"$work/nofolder.err" || rc=$?
check "a folder that cannot be made stops the game" "$rc" 1
check "with a clear line" "$(grep -c "cannot create the data folder $work/a-file/b" "$work/nofolder.err")" 1

echo "== files that are not what their names say"
data="$work/odd"
mkdir -p "$data"
mkfifo "$data/ZorvikOutbox.journal" "$data/ZorvikDevice.id" "$data/ZorvikData.dat"
rc=0; timeout 120 "$build/zorvik" --headless --frames 120 --data-dir "$data" >"$work/fifo.log" 2>&1 || rc=$?
check "FIFOs in the files' places: the game starts and ends" "$rc" 0
check "the journal's FIFO is set aside" "$(ls "$data" | grep -c '^ZorvikOutbox.journal.unreadable-')" 1
check "a session plays on the FIFOs" "$(demo fifo "$data")" 0
check "the roster's FIFO is set aside at its first save" "$(ls "$data" | grep -c '^ZorvikData.dat.unreadable-')" 1
check "the roster is the session's" "$(roster "$data")" "$ref_roster"
check "the installation id is a file" "$([ -f "$data/ZorvikDevice.id" ] && [ ! -p "$data/ZorvikDevice.id" ] && echo yes)" yes
check "and every record waits in a journal file" "$(counts "$data")" "$ref_counts"
data="$work/linked"
mkdir -p "$data"
printf 'not the game'"'"'s\n' >"$work/elsewhere"
ln -s "$work/elsewhere" "$data/ZorvikOutbox.journal"
check "a link in the journal's place: the session plays" "$(demo linked "$data")" 0
check "the link's target is untouched" "$(cat "$work/elsewhere")" "not the game's"
check "the journal is a file of its own with every record" "$(counts "$data")" "$ref_counts"
data="$work/huge"
mkdir -p "$data"
truncate -s 1G "$data/ZorvikOutbox.journal"
check "a 1 GB journal: the session plays" "$(demo huge "$data")" 0
check "the huge journal is kept aside whole" \
  "$(stat -c %s "$data"/ZorvikOutbox.journal.unreadable-*)" 1073741824
check "and the session's records wait in a new one" "$(counts "$data")" "$ref_counts"

echo "== a torn journal"
for kind in whole torn; do
  cp -r "$work/reference" "$work/$kind"
  rm -f "$work/$kind/ZorvikData.dat"
done
printf '0badc0de R torn-by-a-kill 0 -1 - Nombre=' >>"$work/torn/ZorvikOutbox.journal"
check "a second session on the whole journal plays" "$(demo whole2 "$work/whole")" 0
check "after a torn tail: the session plays" "$(demo torn2 "$work/torn")" 0
rc=0; "$build/zorvik-outbox" show "$work/torn" >/dev/null || rc=$?
check "the journal is whole" "$rc" 0
check "both sessions' records wait, none glued to the tail" "$(counts "$work/torn")" "$(counts "$work/whole")"
cp "$work/reference/ZorvikOutbox.journal" "$work/damaged.journal"
printf 'x' | dd of="$work/damaged.journal" bs=1 seek=30 conv=notrunc 2>/dev/null
rc=0; "$build/zorvik-outbox" show "$work/damaged.journal" >/dev/null || rc=$?
check "show exits non-zero on a damaged journal" "$rc" 1
# A refused record, set aside as the game notes it, and put back with and without room on the disk.
data="$work/aside"
cp -r "$work/reference" "$data"
python3 - "$data/ZorvikOutbox.journal" <<'PY'
import sys, zlib
path = sys.argv[1]
ids = [l.split(" ")[2] for l in open(path) if l.split(" ")[1] == "R"]
line = "X " + ids[0] + " refused"
open(path, "a").write("%08x %s\n" % (zlib.crc32(line.encode()), line))
PY
check "the set-aside record is seen" "$("$build/zorvik-outbox" show "$data" | sed -n 's/^\([0-9]*\) records\{0,1\} w[a-z]* refused.*/\1/p')" 1
rc=0; out=$(bash -c "trap '' XFSZ; ulimit -f 1; exec '$build/zorvik-outbox' retry '$data'" 2>/dev/null) || rc=$?
check "retry on a disk with no room puts nothing back" "$out" "0 records set aside are back in the queue"
check "and says it failed" "$rc" 1
out=$("$build/zorvik-outbox" retry "$data")
check "retry with room puts it back" "$out" "1 record set aside is back in the queue"
check "nothing is set aside any more" "$("$build/zorvik-outbox" show "$data" | sed -n 's/^\([0-9]*\) records\{0,1\} w[a-z]* refused.*/\1/p')" 0

echo "== a tiny disk that fills up mid-session"
if unshare -m true 2>/dev/null; then
  mkdir -p "$work/small"
  # In a mount namespace of its own: the tmpfs is seen by this test's game and nobody else.
  unshare -m --propagation private bash -s "$build" "$work" "$offline" <<'SH' >"$work/small.out" 2>&1 || true
set -u
build=$1; work=$2; offline=$3
mount -t tmpfs -o size=300k tmpfs "$work/small" || exit 1
data="$work/small/data"
mkdir -p "$data"
# All but 16 KB taken.
dd if=/dev/zero of="$work/small/filler" bs=1k count=284 2>/dev/null
"$build/zorvik" --headless --seed 5 --demo "$work/smalldemo" --data-dir "$data" --research-url "$offline" \
  >"$work/small.log" 2>&1 &
game=$!
# Room again as soon as the game says the journal could not be written.
for _ in $(seq 1000); do
  grep -q "The research journal could not be written" "$work/small.log" && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.01
done
rm -f "$work/small/filler"
rc=0; wait "$game" || rc=$?
echo "demo=$rc"
"$build/zorvik-outbox" show "$data" | sed 1d | head -3 >"$work/small.counts"
"$build/zorvik-roster" show "$data/ZorvikData.dat" >"$work/small.roster"
SH
  check "the tiny disk's session plays" "$(grep -c '^demo=0$' "$work/small.out")" 1
  check "the failed journal write is logged" \
    "$(grep -c "The research journal could not be written (.*No space left on device.*): .* research records are kept in memory and written again" "$work/small.log")" 1
  check "and its records are written once there is room" \
    "$(grep -c "The research journal is written again: every waiting record is on the disk" "$work/small.log")" 1
  check "every record of the session waits on the disk" "$(cat "$work/small.counts")" "$ref_counts"
  check "the roster is the whole session's" "$(cat "$work/small.roster")" "$ref_roster"
else
  echo "skip: no mount namespace here"
fi

echo "== the adult's notice while the records cannot be saved"
if unshare -m true 2>/dev/null; then
  mkdir -p "$work/full"
  # A journal with more events waiting than it keeps (the game notes the oldest as dropped when it
  # starts), filling its last page whole, so that on a full disk that note finds no room.
  python3 - "$work/full.journal" <<'PY'
import sys, zlib
def line(s): return "%08x %s\n" % (zlib.crc32(s.encode()), s)
text = "".join(line("R old.%d 4 -1 - evento=Tipo%%3DX" % i) for i in range(20000))
last = lambda pad: line("R old.last 4 -1 - evento=Tipo%3DX" + "x" * pad)
text += last((-(len(text) + len(last(0)))) % 4096)
open(sys.argv[1], "w").write(text)
PY
  # On the start screen (the note at the start fails), and on the login screen (a new child's
  # registration fails): the notice shows, and goes once the test makes room on the disk.
  # The notice stays while the disk is full, so the first look may come late (reading the long
  # journal takes a while in the sanitizer build).
  printf 'wait 1200\nstate %s\nwait 7200\nstate %s\n' "$work/start-full.json" "$work/start-room.json" >"$work/start.script"
  printf 'wait 10\ntap 640 520\nwait 30\ntap 640 185\ntype Ana\ntap 930 450\nwait 300\nstate %s\nwait 7200\nstate %s\n' \
    "$work/login-full.json" "$work/login-room.json" >"$work/login.script"
  unshare -m --propagation private bash -s "$build" "$work" "$offline" <<'SH' >"$work/full.out" 2>&1 || true
set -u
build=$1; work=$2; offline=$3
mount -t tmpfs -o size=2m tmpfs "$work/full" || exit 1
for screen in start login; do
  rm -rf "$work/full/data" "$work/full/filler"
  mkdir -p "$work/full/data"
  [ "$screen" = start ] && cp "$work/full.journal" "$work/full/data/ZorvikOutbox.journal"
  dd if=/dev/zero of="$work/full/filler" bs=1k count=4000 2>/dev/null  # every block taken
  "$build/zorvik" --headless --size 1280x800 --script "$work/$screen.script" --data-dir "$work/full/data" \
    --research-url "$offline" >"$work/full-$screen.log" 2>&1 &
  game=$!
  for _ in $(seq 3000); do [ -f "$work/$screen-full.json" ] && break; sleep 0.01; done
  rm -f "$work/full/filler"
  rc=0; wait "$game" || rc=$?
  echo "$screen=$rc"
done
SH
  notice() {  # notice STATE_FILE: the scene and whether the notice is shown
    python3 - "$1" <<'PY'
import json, sys
def find(objs):
    for o in objs:
        if o["name"] == "avisoSinDisco_panel": return o
        found = find(o.get("children", []))
        if found: return found
try:
    state = json.load(open(sys.argv[1]))
    print(state["scene"], "shown" if find(state["objects"])["shown"] else "hidden")
except Exception as e:
    print("no state:", e)
PY
  }
  check "the full disk's games end well" "$(grep -c '^\(start\|login\)=0$' "$work/full.out")" 2
  check "start screen, disk full: the notice shows" "$(notice "$work/start-full.json")" "escena_start shown"
  check "start screen, room again: it goes" "$(notice "$work/start-room.json")" "escena_start hidden"
  check "login screen, disk full: the notice shows" "$(notice "$work/login-full.json")" "escena_login shown"
  check "login screen, room again: it goes" "$(notice "$work/login-room.json")" "escena_login hidden"
  check "and the registration is on the disk" "$(grep -c "The research journal is written again" "$work/full-login.log")" 1
else
  echo "skip: no mount namespace here"
fi

exit $fail
