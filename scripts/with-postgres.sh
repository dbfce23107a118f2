#!/usr/bin/env bash
# Runs a command next to a private PostgreSQL server of its own:
#
#   scripts/with-postgres.sh COMMAND [ARG...]
#
# The server lives in a new temporary folder (initdb), listens on a free
# loopback port only, asks every client for a password, and is stopped and
# removed when the command ends, however it ends. In front of it runs a
# connection pooler, pgbouncer, in transaction mode: each transaction of a
# client goes to whichever of at most 3 server sessions per database is
# free, taken in turn, so that whatever a client leaves in a session (a
# cursor, a prepared statement, a setting, a temporary table) is met by
# other clients and not by itself. The command sees
#
#   RUX_PG_URI=postgresql://rux:<password>@127.0.0.1:<port>/rux
#   RUX_PG_POOLER_URI=postgresql://rux:<password>@127.0.0.1:<pooler port>/rux
#                       (any database name is passed on to the server)
#   RUX_PG_REQUIRED=1   (tests that need the server fail instead of skipping)
#
# and the script exits with the command's status. The server refuses to run
# as root: as root it runs as the system user "postgres" (made by Debian's
# postgresql package).
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

bindir=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
        bindir=$dir
        break
    fi
done
if [ -z "$bindir" ] && command -v initdb >/dev/null 2>&1; then
    bindir=$(dirname "$(command -v initdb)")
fi
if [ -z "$bindir" ]; then
    echo "with-postgres: initdb not found; install Debian's postgresql (scripts/install-deps.sh)" >&2
    exit 1
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
    # Under /tmp, which the server's user can reach whatever TMPDIR says.
    tmp=$(mktemp -d /tmp/rux-pg.XXXXXX)
else
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/rux-pg.XXXXXX")
fi
if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
        echo "with-postgres: running as root, but there is no user 'postgres' to run the server" >&2
        rm -rf "$tmp"
        exit 1
    fi
    chown postgres: "$tmp"
    as_server=(runuser -u postgres --)
fi
run_server() { ${as_server[@]+"${as_server[@]}"} "$@"; }

started=0
pooler_pid=""
cleanup() {
    if [ -n "$pooler_pid" ]; then
        # pgbouncer's own process, not the runuser before it.
        if [ -s "$tmp/pgbouncer.pid" ]; then
            kill "$(cat "$tmp/pgbouncer.pid")" 2>/dev/null || true
        fi
        kill "$pooler_pid" 2>/dev/null || true
        wait "$pooler_pid" 2>/dev/null || true
    fi
    if [ "$started" -eq 1 ]; then
        run_server "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$tmp/pwfile"
chmod 600 "$tmp/pwfile"
if [ "${#as_server[@]}" -gt 0 ]; then
    chown postgres: "$tmp/pwfile"
fi

if ! run_server "$bindir/initdb" -D "$tmp/data" -U rux --pwfile="$tmp/pwfile" \
        --auth=scram-sha-256 -E UTF8 --no-locale >"$tmp/initdb.log" 2>&1; then
    echo "with-postgres: initdb failed:" >&2
    cat "$tmp/initdb.log" >&2
    exit 1
fi
rm -f "$tmp/pwfile"

cat >>"$tmp/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$tmp'
max_connections = 40
fsync = off
synchronous_commit = off
full_page_writes = off
EOF

# A port that nothing answers on; should another program take it first,
# the start fails and the next one is tried.
port=""
for attempt in $(seq 1 20); do
    candidate=$((20000 + (RANDOM % 20000)))
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        continue
    fi
    if run_server "$bindir/pg_ctl" -D "$tmp/data" -o "-p $candidate" -l "$tmp/server.log" \
            -w -t 60 start >/dev/null 2>&1; then
        port=$candidate
        started=1
        break
    fi
    run_server "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1 || true
done
if [ -z "$port" ]; then
    echo "with-postgres: the server did not start:" >&2
    tail -n 20 "$tmp/server.log" >&2 || true
    exit 1
fi

if ! PGPASSWORD=$password "$bindir/psql" -X -q -h 127.0.0.1 -p "$port" -U rux -d postgres \
        -c "CREATE DATABASE rux" >"$tmp/createdb.log" 2>&1; then
    echo "with-postgres: could not create the database:" >&2
    cat "$tmp/createdb.log" >&2
    exit 1
fi

export RUX_PG_URI="postgresql://rux:$password@127.0.0.1:$port/rux"
export RUX_PG_REQUIRED=1
echo "with-postgres: server on 127.0.0.1:$port (data in $tmp)"

pgbouncer=$(command -v pgbouncer || ls /usr/sbin/pgbouncer 2>/dev/null || true)
if [ -z "$pgbouncer" ]; then
    echo "with-postgres: pgbouncer not found; install Debian's pgbouncer (scripts/install-deps.sh)" >&2
    exit 1
fi
pooler_port=""
for attempt in $(seq 1 50); do
    candidate=$((20000 + (RANDOM % 20000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        pooler_port=$candidate
        break
    fi
done
if [ -z "$pooler_port" ]; then
    echo "with-postgres: no free port for the pooler" >&2
    exit 1
fi
# The pooler logs in to the server with the client's password, which it
# knows from its user list.
printf '"rux" "%s"\n' "$password" >"$tmp/userlist.txt"
cat >"$tmp/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$port
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $pooler_port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $tmp/userlist.txt
pool_mode = transaction
default_pool_size = 3
server_round_robin = 1
max_client_conn = 200
logfile = $tmp/pgbouncer.log
pidfile = $tmp/pgbouncer.pid
INI
chmod 600 "$tmp/userlist.txt" "$tmp/pgbouncer.ini"
if [ "${#as_server[@]}" -gt 0 ]; then
    chown postgres: "$tmp/userlist.txt" "$tmp/pgbouncer.ini"
fi
# pgbouncer refuses to run as root: it runs as the server's user. It writes
# to its log only, so that it holds none of the command's output open.
run_server "$pgbouncer" -q "$tmp/pgbouncer.ini" </dev/null >/dev/null 2>&1 &
pooler_pid=$!
for attempt in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$pooler_port") 2>/dev/null; then
        break
    fi
    if ! kill -0 "$pooler_pid" 2>/dev/null; then
        echo "with-postgres: pgbouncer did not start:" >&2
        tail -n 20 "$tmp/pgbouncer.log" >&2 || true
        exit 1
    fi
    sleep 0.1
done
export RUX_PG_POOLER_URI="postgresql://rux:$password@127.0.0.1:$pooler_port/rux"
echo "with-postgres: pgbouncer (transaction pooling) on 127.0.0.1:$pooler_port"

status=0
"$@" || status=$?
exit "$status"
