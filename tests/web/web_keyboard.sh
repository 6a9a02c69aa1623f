#!/usr/bin/env bash
# The browser build played from the keyboard alone: the real research server serves
# build-web/site on loopback, Debian's headless chromium presses keys only (Tab, Return, Space,
# the letters of a name) from the start screen through a new child to a win in level 1, and the
# server's records are checked.
#   web_keyboard.sh BUILD_DIR      (exit 77, skipped, when build-web/site was not built)
set -uo pipefail
. "$(dirname "$0")/web_common.sh" "$1" zorvik.wasm index.html

start_server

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
