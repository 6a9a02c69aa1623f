#!/usr/bin/env bash
# The install script's apt source step, run against the apt configuration of made-up machines:
# what it writes must be that machine's own deb lines as deb-src, and nothing when the machine
# already has deb-src lines of its own.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run_case NAME EXPECTED: the machine's files are already in $work/NAME/apt; EXPECTED is what the
# step must write ("" for nothing).
run_case() {
  local name=$1 expected=$2 dir=$work/$1
  out=$dir/out.sources
  ZORVIK_APT_DIR=$dir/apt ZORVIK_DEB_SRC_FILE=$out "$script" deb-src >"$dir/log" 2>&1
  local got=""
  [ -f "$out" ] && got=$(cat "$out")
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: wrote"
    echo "${got:-(nothing)}"
    echo "--- expected"
    echo "${expected:-(nothing)}"
    cat "$dir/log"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
machine() { mkdir -p "$work/$1/apt/sources.list.d"; }

# A deb822 machine: two stanzas, a comment, a key; the security stanza has two suites.
machine deb822
cat >"$work/deb822/apt/sources.list.d/debian.sources" <<'S'
Types: deb
# the school's own mirror
URIs: http://mirror.example.invalid/debian
Suites: fakerelease fakerelease-updates
Components: main contrib
Signed-By: /usr/share/keyrings/example-keyring.gpg

Types: deb
URIs: http://mirror.example.invalid/debian-security
Suites: fakerelease-security
Components: main
S
run_case deb822 "$(cat <<'S'
Types: deb-src
# the school's own mirror
URIs: http://mirror.example.invalid/debian
Suites: fakerelease fakerelease-updates
Components: main contrib
Signed-By: /usr/share/keyrings/example-keyring.gpg

Types: deb-src
URIs: http://mirror.example.invalid/debian-security
Suites: fakerelease-security
Components: main
S
)"

# deb822 with deb-src already in its Types: nothing to add.
machine deb822-with-src
cat >"$work/deb822-with-src/apt/sources.list.d/debian.sources" <<'S'
Types: deb deb-src
URIs: http://mirror.example.invalid/debian
Suites: fakerelease
Components: main
S
run_case deb822-with-src ""

# One-line format: options become fields, a commented line and a trailing comment are left out,
# a stanza of another type (deb-src commented out) does not count.
machine one-line
cat >"$work/one-line/apt/sources.list" <<'S'
# deb http://old.example.invalid/debian oldrelease main
deb [arch=amd64,i386 signed-by=/usr/share/keyrings/example-keyring.gpg] http://mirror.example.invalid/debian fakerelease main non-free-firmware # the school
#deb-src http://mirror.example.invalid/debian fakerelease main
S
cat >"$work/one-line/apt/sources.list.d/extra.list" <<'S'
deb http://mirror.example.invalid/extra fakerelease-updates main
S
run_case one-line "$(cat <<'S'
Types: deb-src
URIs: http://mirror.example.invalid/debian
Suites: fakerelease
Components: main non-free-firmware
Architectures: amd64 i386
Signed-By: /usr/share/keyrings/example-keyring.gpg

Types: deb-src
URIs: http://mirror.example.invalid/extra
Suites: fakerelease-updates
Components: main
S
)"

# One-line format with a deb-src line of its own: nothing to add.
machine one-line-with-src
cat >"$work/one-line-with-src/apt/sources.list" <<'S'
deb http://mirror.example.invalid/debian fakerelease main
deb-src http://mirror.example.invalid/debian fakerelease main
S
run_case one-line-with-src ""

# A file written before, for a mirror the machine no longer uses: written again from today's lines.
machine stale
cat >"$work/stale/apt/sources.list" <<'S'
deb http://new.example.invalid/debian fakerelease main
S
printf 'Types: deb-src\nURIs: http://old.example.invalid/debian\nSuites: fakerelease\nComponents: main\n\n' \
  >"$work/stale/out.sources"
run_case stale "$(printf 'Types: deb-src\nURIs: http://new.example.invalid/debian\nSuites: fakerelease\nComponents: main')"

# Without root and without sudo, the step that must write as root says so in one line.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  machine noroot
  echo 'deb http://mirror.example.invalid/debian fakerelease main' >"$work/noroot/apt/sources.list"
  chmod 755 "$work"
  mkdir -p "$work/noroot/bin" && ln -s "$(command -v bash)" "$(command -v env)" "$(command -v awk)" \
    "$(command -v grep)" "$(command -v cat)" "$(command -v dirname)" "$(command -v id)" \
    "$(command -v tee)" "$work/noroot/bin/"
  msg=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env PATH="$work/noroot/bin" \
    ZORVIK_APT_DIR="$work/noroot/apt" ZORVIK_DEB_SRC_FILE="$work/noroot/apt/out.sources" \
    bash "$script" deb-src 2>&1 >/dev/null)
  code=$?
  if [ $code -ne 1 ] || [ "$(printf '%s\n' "$msg" | wc -l)" -ne 1 ] || [[ "$msg" != *"needs root"*"sudo"* ]]; then
    echo "FAIL noroot: exit $code, said: $msg"
    failures=$((failures + 1))
  else
    echo "ok   noroot: $msg"
  fi
fi

[ $failures -eq 0 ]
