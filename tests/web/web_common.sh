# The start every browser test's script shares, sourced with the build folder and the files the
# site must hold:   . "$(dirname "$0")/web_common.sh" BUILD_DIR FILE...
# Sets build, root, site and work (a fresh folder, removed at exit unless ZORVIK_WEB_KEEP is set),
# exits 77 (skipped) when build-web/site was not built, and gives check and start_server.
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
site=$root/build-web/site
for file in "${@:2}"; do
  if [ ! -f "$site/$file" ]; then
    echo "build-web/site was not built (make web): skipped"
    exit 77
  fi
done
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

# The research server on a free loopback port, serving the site, its database work/research.db:
# sets server (its process) and port; exits when it does not start.
start_server() {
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
}
