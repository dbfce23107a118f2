#!/usr/bin/env bash
# Runs a command next to a private PostgreSQL server of its own:
#
#   scripts/with-postgres.sh COMMAND [ARG...]
#
# The server lives in a new temporary folder (initdb), listens on a free
# loopback port only, asks every client for a password, and is stopped and
# removed when the command ends, however it ends. The command sees
#
#   RUX_PG_URI=postgresql://rux:<password>@127.0.0.1:<port>/rux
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
cleanup() {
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

status=0
"$@" || status=$?
exit "$status"
