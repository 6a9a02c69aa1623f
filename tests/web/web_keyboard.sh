#!/usr/bin/env bash
# The browser build played from the keyboard alone: the real research server serves
# build-web/site on loopback, Debian's headless chromium presses keys only (Tab, Return, Space,
# the letters of a name) from the start screen through a new child to a win in level 1, and the
# server's records are checked.
#   web_keyboard.sh BUILD_DIR      (exit 77, skipped, when build-web/site was not built)
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
site=$root/build-web/site
if [ ! -f "$site/zorvik.wasm" ] || [ ! -f "$site/index.html" ]; then
  echo "build-web/site was not built (make web): skipped"
  exit 77
fi
if [ ! -d "$root/tests/web/node_modules/playwright-core" ]; then
  echo "FAIL: playwright-core is missing (scripts/install-deps installs it)"
  exit 1
fi
export NODE_PATH=$root/tests/web/node_modules
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [ -n "${ZORVIK_WEB_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}

"$build/zorvik-research-server" serve --db "$work/research.db" --port 0 --web "$site" \
  >"$work/server.out" 2>"$work/server.log" &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "FAIL: the research server did not start"; cat "$work/server.log"; exit 1; }

if ! node "$root/tests/web/web_keyboard.js" "http://127.0.0.1:$port/" "$work"; then
  echo "FAIL: the keyboard session"
  exit 1
fi
session() { node -e "const s=require('$work/keyboard.json'); const v=($1); console.log(typeof v==='string'?v:JSON.stringify(v))"; }

"$build/zorvik-research-server" export --db "$work/research.db" --out "$work/csv" >/dev/null
field() {  # field TABLE COLUMN: that column of every row, in order
  python3 -c "import csv,sys; r=list(csv.DictReader(open(sys.argv[1]))); print('\n'.join(x[sys.argv[2]] for x in r))" \
    "$work/csv/$1.csv" "$2"
}
check "usuario: the name typed from the keyboard" "$(field usuario Nombre)" "$(session s.name)"
check "usuario: Genero (the girl chosen with Space)" "$(field usuario Genero)" 1
check "partida: the mood chosen with Space" "$(field partida AnimoPre2)" 5
check "estadistica: Nivel" "$(field estadistica Nivel)" 1
program=$(session "'['+s.program.map(a=>'('+a+',1)').join('')+'(empty,0)'.repeat(8-s.program.length)+']'")
check "estadistica: VectorProp is the program carried in by keys" "$(field estadistica VectorProp)" "$program"
check "estadistica: Ganador (the program reached the heap)" "$(field estadistica Ganador)" 2
check "partida_final: one level won" "$(field partida_final Ganadas2)" 1
exit $fail
