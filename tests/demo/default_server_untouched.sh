#!/usr/bin/env bash
# No test writes into a research server it did not start. A research server listens on the
# build's own address (127.0.0.1:8471, where `make play` and a teacher's server listen) while the
# game-side tests and the demo scripts run; afterwards it has received no request and its
# database holds no row. It all runs in a network namespace of its own (`unshare -n`, with a
# loopback of its own), so it never meets a real server on this machine.
#   default_server_untouched.sh BUILD_DIR DEFAULT_URL
#   (exit 77, skipped, where unshare -n is not permitted or the address is not on loopback)
set -uo pipefail
build=$(cd "$1" && pwd)
url=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
PATH=$PATH:/usr/sbin:/sbin

port=$(printf '%s\n' "$url" | sed -n 's#^http://\(127\.0\.0\.1\|localhost\):\([0-9][0-9]*\)/*$#\2#p')
if [ -z "$port" ]; then
  echo "the build's research address $url is not a loopback one: skipped"
  exit 77
fi
if [ -z "${ZORVIK_OWN_NETWORK:-}" ]; then
  # As root a network namespace alone; otherwise inside a user namespace of its own, where the
  # system allows one.
  for how in -n -rn; do
    if unshare $how true 2>/dev/null; then ZORVIK_OWN_NETWORK=1 exec unshare $how "$0" "$@"; fi
  done
  echo "unshare -n is not permitted here (it needs root or user namespaces): skipped"
  exit 77
fi

# From here on: a network of our own, with nothing but its loopback.
ip link set lo up || { echo "FAIL: cannot bring up the namespace's loopback"; exit 1; }
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

"$build/zorvik-research-server" serve --db "$work/research.db" --port "$port" \
  >"$work/server.out" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on 127.0.0.1:$port" "$work/server.out" && break
  sleep 0.05
done
grep -q "listening on 127.0.0.1:$port" "$work/server.out" \
  || { echo "FAIL: the research server did not start on $port"; cat "$work/server.log"; exit 1; }

# The game-side tests, in four processes side by side, and the demo scripts beside them. Their
# own results are checked by their own tests; here only what reached the server counts.
shards=4
pids=()
for i in $(seq 0 $((shards - 1))); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$build/zorvik_tests" --gtest_brief=1 \
    >"$work/tests-$i.log" 2>&1 &
  pids+=($!)
done
"$root/tests/demo/demo_session.sh" "$build" >"$work/demo.log" 2>&1 &
pids+=($!)
"$root/tests/demo/demo_session.sh" "$build" offline >"$work/demo-offline.log" 2>&1 &
pids+=($!)
"$root/tests/demo/outbox_kill_loop.sh" "$build" >"$work/kill-loop.log" 2>&1 &
pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done
ran=$(cat "$work"/tests-*.log | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' \
  | awk '{s += $1} END {print s + 0}')
echo "game-side tests run: $ran; demo scripts: 3"
[ "$ran" -gt 0 ] || { echo "FAIL: no game-side test ran"; cat "$work/tests-0.log"; exit 1; }

kill "$server" && wait "$server" 2>/dev/null
server=""
fail=0
requests=$(grep -cE ' (GET|POST|PUT|HEAD|DELETE|OPTIONS|PATCH) | - - |refused a connection' "$work/server.log")
if [ "$requests" != 0 ]; then
  echo "FAIL: the server on $url was reached $requests times:"
  grep -E ' (GET|POST|PUT|HEAD|DELETE|OPTIONS|PATCH) | - - |refused a connection' "$work/server.log" | head -20
  fail=1
fi
rows=$(python3 - "$work/research.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")]
for t in tables:
    n = db.execute('SELECT COUNT(*) FROM "%s"' % t.replace('"', '""')).fetchone()[0]
    print(f"{t}={n}")
EOF
)
echo "rows in the server's database: $(echo $rows)"
[ -n "$rows" ] || { echo "FAIL: the server's database has no tables"; fail=1; }
if echo "$rows" | grep -qv '=0$'; then
  echo "FAIL: tests wrote into the server on $url"
  fail=1
fi
[ $fail = 0 ] && echo "ok: nothing reached the server on $url"
exit $fail
