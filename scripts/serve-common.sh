# Starting the research server from the scripts (sourced by scripts/play and scripts/classroom).

# start_server LOG ARGS...: starts `zorvik-research-server serve ARGS...` in the background with
# its log appended to LOG, and waits until it listens. Sets server (its pid) and listening (the
# address it printed). When it ends instead, prints why on one line and returns 1.
start_server() {
  local log=$1 out
  shift
  out=$(mktemp)
  build/zorvik-research-server serve "$@" >"$out" 2>>"$log" &
  server=$!
  listening=""
  local waited=0
  # Until it listens or ends; a large database brought forward by a new release takes a while.
  while kill -0 "$server" 2>/dev/null; do
    listening=$(sed -n 's/^listening on //p' "$out")
    [ -n "$listening" ] && break
    waited=$((waited + 1))
    [ $waited = 50 ] && echo "The research server is starting (its log: $log)..."
    sleep 0.1
  done
  [ -z "$listening" ] && listening=$(sed -n 's/^listening on //p' "$out")
  rm -f "$out"
  if [ -z "$listening" ]; then
    wait "$server" 2>/dev/null
    server=""
    echo "The research server did not start: $(tail -n 1 "$log" | sed 's/^zorvik-research-server: //')"
    return 1
  fi
}

# The machine's own addresses on the school's network (IPv4), one a line.
network_addresses() {
  hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' || true
}
