#!/usr/bin/env bash
# The build refuses a text id the text catalogue lacks: a few lines of game code that name texts
# and prompts are compiled the way the game's own files are, and only those whose ids are all in
# assets/voz/textos.tsv compile. A refusal must be the catalogue check's, not some other error.
# Usage: text_ids_checked.sh SOURCE_DIR BUILD_DIR CXX
set -euo pipefail
src=$1
build=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# case NAME EXPECTED(builds|refused) CODE: CODE is the body of a function in a file of the game.
case_() {
  local name=$1 expected=$2 code=$3
  printf '#include "data/SoundClips.h"\nstd::string Probe(const std::string& idioma) {\n  (void)idioma;\n  %s\n}\n' \
    "$code" >"$work/probe.cpp"
  local got=builds
  if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$src/src" -I"$build/generated" \
    "$work/probe.cpp" >"$work/out.txt" 2>&1; then
    got=refused
    if [ "$expected" = refused ] && ! grep -q TextoQueNoEstaEnElCatalogo "$work/out.txt"; then
      got="refused for another reason"
    fi
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: $got, expected $expected"
    cat "$work/out.txt"
    fail=1
  else
    echo "ok: $name: $got"
  fi
}

case_ "ids of the catalogue" builds \
  'return Texto("nick") + Texto("id_usuario", "7") + ClipDeVoz("hoja", idioma) + ClipDeVoz("info_1", "es");'
case_ "a misspelled text" refused 'return Texto("nik");'
case_ "a misspelled prompt" refused 'return ClipDeVoz("hojaz", idioma);'
case_ "an id that differs only in case" refused 'return Texto("Nick");'
case_ "a clip name where an id belongs" refused 'return ClipDeVoz("voz_hoja_en", idioma);'
case_ "an empty id" refused 'return Texto("");'

# An id known only while the game runs does not compile at all: no check could be made of it.
printf '#include "data/SoundClips.h"\nstd::string Probe(const char* id) { return Texto(id); }\n' >"$work/runtime.cpp"
if "$cxx" -std=c++20 -fsyntax-only -I"$src/src" -I"$build/generated" "$work/runtime.cpp" >"$work/out.txt" 2>&1; then
  echo "FAIL: an id made while the game runs compiled"
  fail=1
else
  echo "ok: an id made while the game runs: refused"
fi
exit $fail
