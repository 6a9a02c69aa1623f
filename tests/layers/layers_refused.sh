#!/usr/bin/env bash
# The build refuses an include across the layers. A small tree of four game folders, built
# with the game's own table (cmake/Layers.cmake), builds as it is; each wrong include below
# makes the build fail with the file, the line and the rule, and the tree builds again without
# it. The last case builds the object file alone, past the include check: the compiler itself
# finds no header of a folder the library may not use.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
build=$work/build
failures=0

mkdir -p "$tree/src/platform" "$tree/src/state" "$tree/src/board" "$tree/src/screens"
cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(layers_tree CXX)
include($source_dir/cmake/Layers.cmake)
foreach(folder platform state board screens)
  add_library(zv\${folder} STATIC src/\${folder}/\${folder}.cpp)
  zorvik_layer(zv\${folder} \${folder} \${CMAKE_SOURCE_DIR}/src)
endforeach()
CMAKE
echo 'int Azar();' >"$tree/src/platform/Random.h"
printf '#include "Random.h"\nint Azar() { return 4; }\n' >"$tree/src/platform/platform.cpp"
echo 'enum class Tipo { hoja };' >"$tree/src/state/Tipos.h"
printf '#include "state/Tipos.h"\n#include "platform/Random.h"\nint Estado() { return Azar(); }\n' \
  >"$tree/src/state/state.cpp"
echo 'int Musica();' >"$tree/src/screens/Musica.h"
printf '#include "screens/Musica.h"\n#include "state/Tipos.h"\nint Musica() { return 1; }\n' \
  >"$tree/src/screens/screens.cpp"
printf '#include "state/Tipos.h"\nint Casilla() { return 2; }\n' >"$tree/src/board/board.cpp"

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

builds() {
  cmake -G "Unix Makefiles" -S "$tree" -B "$build" >"$work/configure.log" 2>&1 && cmake --build "$build" >"$work/build.log" 2>&1
}

if ! builds; then
  cat "$work/configure.log" "$work/build.log"
  echo "FAIL: the tree without a wrong include does not build"
  exit 1
fi

# file | the include put first in it | what the build must say
cases=(
  'src/platform/platform.cpp|#include "../state/Tipos.h"|src/platform/platform.cpp:1: #include "../state/Tipos.h" goes up out of src/platform'
  'src/board/board.cpp|#include "screens/Musica.h"|src/board/board.cpp:1: #include "screens/Musica.h": src/board may not use src/screens (src/board may use state, research, data, platform'
  'src/state/Tipos.h|#include <board/Casilla.h>|src/state/Tipos.h:1: #include <board/Casilla.h>: src/state may not use src/board'
  'src/platform/Random.h|#include "state/Tipos.h"|src/platform/Random.h:1: #include "state/Tipos.h": src/platform may not use src/state (src/platform may use no other folder'
  'src/screens/screens.cpp|#include "./../board/x.h"|src/screens/screens.cpp:1: #include "./../board/x.h" goes up out of src/screens'
)
for case in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$case"
  cp "$tree/$file" "$work/kept"
  { echo "$line"; cat "$work/kept"; } >"$tree/$file"
  if builds; then
    fail "$file with $line builds"
  elif ! grep -qF -- "$expected" "$work/build.log"; then
    fail "$file with $line: the build does not say: $expected"
    cat "$work/build.log"
  fi
  cp "$work/kept" "$tree/$file"
  builds || fail "the tree does not build again after $file lost $line"
done

# The compiler alone: board's object file, built past the include check, finds no screens/.
printf '#include "screens/Musica.h"\n' >"$tree/src/board/board.cpp"
cmake -G "Unix Makefiles" -S "$tree" -B "$build" >"$work/configure.log" 2>&1
if make -C "$build" -f CMakeFiles/zvboard.dir/build.make CMakeFiles/zvboard.dir/src/board/board.cpp.o \
    >"$work/compile.log" 2>&1; then
  fail "the compiler finds screens/Musica.h for the board"
elif ! grep -q 'screens/Musica.h' "$work/compile.log"; then
  fail "the board's object file fails for another reason"
  cat "$work/compile.log"
fi

[ "$failures" -eq 0 ] && echo "every wrong include was refused"
exit $((failures > 0))
