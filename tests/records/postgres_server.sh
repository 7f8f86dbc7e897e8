#!/usr/bin/env bash
# A throwaway PostgreSQL server for the records tests and benchmarks, in a
# temporary directory of its own, on 127.0.0.1 at a free port (and a Unix
# socket in that directory).
#
#   postgres_server.sh start STATE   start one; its URL goes to STATE/url
#   postgres_server.sh stop STATE    stop it and remove everything it made
#   postgres_server.sh pause STATE   stop it, keeping its data and port
#   postgres_server.sh resume STATE  start it again after a pause
#
# PostgreSQL refuses to run as root: as root the server runs as the user
# "postgres". Durability is turned off (fsync) unless ORV_PG_DURABLE=1: a
# test server's data need not survive a power cut.
set -euo pipefail

bin=${ORV_PG_BIN:-/usr/lib/postgresql/15/bin}
command=${1:?start, stop, pause or resume}
state=${2:?the state directory}

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_server() {
  local dir=$1 port=$2
  local durable="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [ "${ORV_PG_DURABLE:-0}" = 1 ] && durable=""
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200 $durable" start >/dev/null
}

case "$command" in
  start)
    [ -x "$bin/initdb" ] || { echo "postgres_server.sh: no PostgreSQL in $bin (scripts/install-deps.sh installs it)" >&2; exit 1; }
    mkdir -p "$state"
    dir=$(mktemp -d /tmp/orv-postgres.XXXXXX)
    echo "$dir" >"$state/server"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    # A free port: one that a server could bind a moment ago; another try if it was taken meanwhile.
    for attempt in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 30000))
      if start_server "$dir" "$port"; then
        echo "$port" >"$state/port"
        echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$state/url"
        cat "$state/url"
        exit 0
      fi
    done
    cat "$dir/log" >&2
    exit 1
    ;;
  stop)
    [ -f "$state/server" ] || exit 0
    dir=$(cat "$state/server")
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir" "$state/server" "$state/url" "$state/port"
    ;;
  pause)
    dir=$(cat "$state/server")
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    dir=$(cat "$state/server")
    start_server "$dir" "$(cat "$state/port")"
    ;;
  *)
    echo "postgres_server.sh: unknown command $command" >&2
    exit 2
    ;;
esac
