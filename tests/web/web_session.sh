#!/usr/bin/env bash
# The game in a browser: the real research server serves build-web/site on loopback, Debian's
# headless chromium plays a first session by touches (a new child, the tutorial, level 1 to the
# heap of leaves), the server's records are checked field by field, a reload finds the child in
# the roster, and three screens are compared with the native build's; the start screen is drawn whole and
# sharp at device pixel ratios 1, 1.5 and 2 (compared with the native build at those sizes), and a tap
# where play is drawn opens the login; turned upright it is laid out as the native build opens it.
# Also: the text field's cases, mistyped address options, the device kind, a name of three scripts.
#   web_session.sh BUILD_DIR      (exit 77, skipped, when build-web/site was not built)
set -uo pipefail
. "$(dirname "$0")/web_common.sh" "$1" zorvik.wasm index.html

# The native build's pictures of the same three screens, from the same seed and density (the
# page's own estimate depends on the browser's screen), with motion stilled so both builds show
# the same moment of the level's demonstration.
for screen in start:escena_start menu:escena_menu level1:escena_juego1; do
  name=${screen%%:*}
  SDL_AUDIODRIVER=dummy "$build/zorvik" --headless --seed 7 --size 1280x800 --scene "${screen#*:}" --frames 60 --density 6 \
    --reduced-motion \
    --screenshot "$work/native-$name.png" --data-dir "$work/native-data-$name" \
    --research-url http://127.0.0.1:9 >/dev/null || { echo "FAIL: native screenshot of $name"; exit 1; }
done

# The start screen at the sizes the page takes at device pixel ratios 1, 1.5 and 2, and upright.
SDL_AUDIODRIVER=dummy "$build/zorvik" --headless --seed 7 --size 800x1280 --scene escena_start --frames 60 --density 6 \
  --reduced-motion --screenshot "$work/native-upright.png" --data-dir "$work/native-data-ratio" \
  --research-url http://127.0.0.1:9 >/dev/null || { echo "FAIL: native screenshot upright"; exit 1; }
for ratio in 1:1280x800 1.5:1920x1200 2:2560x1600; do
  SDL_AUDIODRIVER=dummy "$build/zorvik" --headless --seed 7 --size "${ratio#*:}" --scene escena_start --frames 60 --density 6 \
    --reduced-motion --screenshot "$work/native-start-${ratio%%:*}.png" --data-dir "$work/native-data-ratio" \
    --research-url http://127.0.0.1:9 >/dev/null || { echo "FAIL: native screenshot at ${ratio#*:}"; exit 1; }
done

start_server

start=$(date +%s.%N)
if ! node "$root/tests/web/web_session.js" "http://127.0.0.1:$port/" "$work" "$work" "$build/zorvik"; then
  echo "FAIL: the browser session"
  sed -n '1,40p' "$work/server.log"
  fail=1
fi
echo "browser session took $(awk -v a="$start" -v b="$(date +%s.%N)" "BEGIN {printf \"%.1f\", b - a}") s"
session() { node -e "const s=require('$work/session.json'); const v=($1); console.log(typeof v==='string'?v:JSON.stringify(v))"; }

check "the child is in the roster after a reload" "$(session s.rosterAfterReload)" true
check "the browser dealt the native board for the seed" "$(session s.deal)" \
  "$("$build/zorvik" --headless --seed 7 --size 1280x800 --scene escena_juego1 --frames 2 --data-dir "$work/deal" \
      --research-url http://127.0.0.1:9 --script <(printf 'wait 1\nstate %s\n' "$work/deal.json") >/dev/null;
     node -e "console.log(JSON.stringify(require('$work/deal.json').parametros.vectorPosicionesInts))")"

# What reached the server, field by field.
"$build/zorvik-research-server" export --db "$work/research.db" --out "$work/csv" >/dev/null
col() {  # col TABLE COLUMN: that column of every row, in order
  awk -F, -v want="$2" 'NR==1 {for (i = 1; i <= NF; i++) if ($i == want) c = i; next}
                        {v = $c; gsub(/["\r]/, "", v); print v}' "$work/csv/$1.csv"
}
rows() { echo $(( $(wc -l <"$work/csv/$1.csv") - 1 )); }
# Quoted fields hold commas: read those rows with a real CSV reader.
field() {  # field TABLE COLUMN
  python3 -c "import csv,sys; r=list(csv.DictReader(open(sys.argv[1]))); print('\n'.join(x[sys.argv[2]] for x in r))" \
    "$work/csv/$1.csv" "$2"
}
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'
check "one new player" "$(rows usuario)" 1
check "one match begun" "$(rows partida)" 1
check "one level played" "$(rows estadistica)" 1
check "one final match record (none sent twice across the reload)" "$(rows partida_final)" 1
check "usuario: Publicacion" "$(col usuario Publicacion)" androidMasivo
check "usuario: Nombre typed on the page's field" "$(col usuario Nombre)" "$(session s.name)"
check "usuario: Exp" "$(col usuario Exp)" 51
check "usuario: FechaAlta" "$(col usuario FechaAlta | grep -cE "$stamp")" 1
check "usuario: Centro, ClaseNumero, ClaseLetra" "$(col usuario Centro) $(col usuario ClaseNumero) $(col usuario ClaseLetra)" "NA 0 NA_-"
check "usuario: EdadMeses (one tap on plus: 7 years)" "$(col usuario EdadMeses)" 84
check "usuario: Genero (girl)" "$(col usuario Genero)" 1
check "usuario: NecEsp UsoProg UsoDisp UsoPlat Otros" \
  "$(col usuario NecEsp) $(col usuario UsoProg) $(col usuario UsoDisp) $(col usuario UsoPlat) $(col usuario Otros)" "0 0 0 0 NA"
check "partida: Dispositivo (a touch screen of a tablet's size)" "$(col partida Dispositivo)" androidMasivo_Handheld
check "partida: FechaHora" "$(col partida FechaHora | grep -cE "$stamp")" 1
check "partida: the registered child plays" "$(col partida IdUsuario2)" "$(col usuario Id)"
check "partida: scores and wins start at zero" \
  "$(col partida Puntuacion1) $(col partida Puntuacion2) $(col partida Ganadas1) $(col partida Ganadas2)" "0 0 0 0"
check "partida: the mood before playing" "$(col partida AnimoPre2) $(col partida AnimoPos2)" "5 0"
check "estadistica: linked to the match" "$(field estadistica IdPartida)" "$(col partida Id)"
check "estadistica: Nivel" "$(field estadistica Nivel)" 1
check "estadistica: TiempoInicio" "$(field estadistica TiempoInicio | grep -cE "$stamp")" 1
steps=$(session s.program.length)
check "estadistica: PasosProp, PasosDados" "$(field estadistica PasosProp) $(field estadistica PasosDados)" "$steps $steps"
board=$(session "'['+s.board.map(t=>({empty:0,blueAnt:1,redAnt:2,leaf:3,leaves:4,leaf2:5})[t]).join(',')+']'")
check "estadistica: VectorPosiciones is the board played" "$(field estadistica VectorPosiciones)" "$board"
program=$(session "'['+s.program.map(a=>'('+a+',1)').join('')+'(empty,0)'.repeat(8-s.program.length)+']'")
check "estadistica: VectorProp is the program dragged in" "$(field estadistica VectorProp)" "$program"
check "estadistica: VectorEjecutado is the path walked" "$(field estadistica VectorEjecutado)" \
  "$(session "'['+s.after.vectorEjecutadoInts.join(',')+']'")"
check "estadistica: the path starts on the ant's tile" "$(session "s.after.vectorEjecutadoInts[0]")" "$(session s.start)"
check "estadistica: Ganador (the program reached the heap)" "$(field estadistica Ganador)" 2
check "partida_final: the match it ends" "$(col partida_final Id)" "$(col partida Id)"
check "partida_final: the scores of the level" "$(col partida_final Puntuacion1) $(col partida_final Puntuacion2)" \
  "$(session "s.after.intScore1 + ' ' + s.after.intScore2")"
check "partida_final: one level won" "$(col partida_final Ganadas1) $(col partida_final Ganadas2)" "0 1"

# What the page weighs.
for f in index.html zorvik.js zorvik.wasm zorvik.data; do
  raw=$(stat -c %s "$site/$f")
  gz=$(gzip -9c "$site/$f" | wc -c)
  echo "size: $f $raw bytes ($gz gzipped)"
done
echo "first frame $(session s.firstFrameMs) ms after the page was asked for"
echo "fetched when first wanted: $(du -sh "$site/lazy/voz" | cut -f1) of spoken prompts, $(du -sh "$site/lazy/fonts" | cut -f1) of fonts (with their .gz)"
exit $fail
