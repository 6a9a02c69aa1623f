#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed game run headless from there:
# it speaks its prompts and shows its texts from the files installed beside it.
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
fail=0
check() {  # check DESCRIPTION ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; fail=1; else echo "ok: $1"; fi
}
for f in bin/zorvik bin/zorvik-research-server bin/zorvik-roster bin/zorvik-outbox share/zorvik/font.otf \
         share/zorvik/assets/voz/textos.tsv share/zorvik/voz/animo_en.wav share/zorvik/zorvik-research-server.service; do
  check "installed $f" "$([ -s "$prefix/$f" ] && echo yes)" yes
done

# The login screen asks the child's mood aloud as it opens; its nickname field shows a text of
# the catalogue. The dump tells whether the question sounded and what the field says.
run() {  # run NAME: plays the login screen from the installed copy, dumps its state to $work/NAME.json
  printf 'wait 20\nstate %s\n' "$work/$1.json" >"$work/$1.script"
  (cd "$work" && "$prefix/bin/zorvik" --headless --lang en --scene escena_login --data-dir "$work/data-$1" \
     --research-url http://127.0.0.1:9 --script "$work/$1.script") >"$work/$1.log" 2>&1
}
heard() {  # the login's spoken question: did it sound?
  python3 - "$1" <<'PY'
import json, sys
def walk(o):
    sound = o.get("components", {}).get("SoundSource")
    if o.get("name") == "voz" and sound:
        print(sound["clip"], str(sound["heard"]).lower())
        return True
    return any(walk(ch) for ch in o.get("children", []))
state = json.load(open(sys.argv[1]))
if not any(walk(o) for o in state["objects"]): print("no voice")
PY
}
nick_text() {
  python3 - "$1" <<'PY'
import json, sys
def walk(o):
    field = o.get("components", {}).get("InputField")
    if o.get("name") == "nombre" and field:
        print(field["text"])
        return True
    return any(walk(ch) for ch in o.get("children", []))
state = json.load(open(sys.argv[1]))
walk({"children": state["objects"]})
PY
}
run installed
check "the installed copy speaks its question" "$(heard "$work/installed.json")" "voz_animo_en true"

# The clip and the text come from the prefix, not from the build: with the installed clip spoilt
# the question is silent, and an installed catalogue's text is the one shown.
echo "not a sound" >"$prefix/share/zorvik/voz/animo_en.wav"
sed -i 's/^nick\t[^\t]*\t/nick\tInstalled nickname\t/' "$prefix/share/zorvik/assets/voz/textos.tsv"
run changed
check "with its installed clip spoilt the question is silent" "$(heard "$work/changed.json")" "voz_animo_en false"
check "the text comes from the installed catalogue" "$(nick_text "$work/changed.json")" "Installed nickname"
[ $fail = 0 ] || { tail -n 5 "$work"/*.log; exit 1; }
