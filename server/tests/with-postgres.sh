#!/bin/bash
# Runs a command beside a throwaway PostgreSQL server on loopback, with ZORVIK_TEST_PG set to
# a connection string for an empty database on it. The server and its files are removed
# afterwards, however the command ends.
#   server/tests/with-postgres.sh build/server/zorvik_server_tests
# As root, PostgreSQL runs as the "postgres" user (or "nobody" when there is none).
# The tests' server skips syncs to the disk; ZORVIK_PG_DURABLE=1 keeps them (benchmarks).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

bindir=${ZORVIK_PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$dir/initdb" ]; then bindir=$dir; break; fi
  done
fi
if [ -z "$bindir" ] && command -v pg_config >/dev/null; then bindir=$(pg_config --bindir); fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "$0: PostgreSQL server programs not found (apt-get install postgresql)" >&2
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root.
  pguser=postgres
  id -u "$pguser" >/dev/null 2>&1 || pguser=nobody
  base=/tmp  # reachable for that user, unlike root's own TMPDIR
  if command -v runuser >/dev/null; then
    as_pg() { (cd / && runuser -u "$pguser" -- "$@"); }
  else
    as_pg() { (cd / && su -s /bin/sh "$pguser" -c '"$0" "$@"' -- "$@"); }
  fi
else
  base=${TMPDIR:-/tmp}
  as_pg() { "$@"; }
fi

tmp=$(mktemp -d "$base/zvpg.XXXXXX")
data=$tmp/data
started=0
cleanup() {
  if [ "$started" -eq 1 ]; then
    as_pg "$bindir/pg_ctl" stop -D "$data" -m immediate -w -t 30 >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$tmp/pw"
chmod 600 "$tmp/pw"
mkdir "$tmp/sock"
if [ "$(id -u)" -eq 0 ]; then chown -R "$pguser" "$tmp"; fi

if ! as_pg "$bindir/initdb" -D "$data" -U zorvik --pwfile="$tmp/pw" --auth=scram-sha-256 \
    -E UTF8 --locale=C -N >"$tmp/initdb.log" 2>&1; then
  echo "$0: initdb failed:" >&2
  cat "$tmp/initdb.log" >&2
  exit 1
fi
rm -f "$tmp/pw"
cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$tmp/sock'
max_connections = 100
CONF
if [ -z "${ZORVIK_PG_DURABLE:-}" ]; then
  cat >>"$data/postgresql.conf" <<CONF
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
fi

# A free port above the usual one; another run may take the same, so try a few.
port=
first=$((55432 + RANDOM % 1000))
for try in $(seq 0 19); do
  candidate=$((first + try))
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
  if as_pg "$bindir/pg_ctl" start -D "$data" -w -t 30 -l "$tmp/server.log" \
      -o "-p $candidate" >/dev/null 2>&1; then
    port=$candidate
    started=1
    break
  fi
  # A server that did not come up within the wait may still be starting: stop it.
  as_pg "$bindir/pg_ctl" stop -D "$data" -m immediate -w -t 10 >/dev/null 2>&1 || true
done
if [ -z "$port" ]; then
  echo "$0: PostgreSQL did not start:" >&2
  tail -n 20 "$tmp/server.log" >&2 || true
  exit 1
fi

if ! PGPASSWORD=$password PGCONNECT_TIMEOUT=10 "$bindir/createdb" -h 127.0.0.1 -p "$port" \
    -U zorvik zorvik_test; then
  echo "$0: createdb failed" >&2
  exit 1
fi

export ZORVIK_TEST_PG="postgresql://zorvik:$password@127.0.0.1:$port/zorvik_test"
set +e
"$@"
status=$?
set -e
exit $status
