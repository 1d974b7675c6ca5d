#!/usr/bin/env bash
# Installs what the tests need, builds everything, starts a throwaway PostgreSQL 15 cluster
# on loopback (in a temporary folder, on a free port, as a non-root user), runs every test
# with CTest and stops the cluster again.
# The tests build apart from the demo (Debug, build-test/) so neither rebuilds the other.
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-test}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

orvo_install_packages
orvo_build Debug

PG_BIN=/usr/lib/postgresql/15/bin
PG_DIR=$(mktemp -d /tmp/orvo-pg.XXXXXX)
PG_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
PG_USER=$(id -un)
as_pg() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
    PG_USER=postgres
    chown postgres "$PG_DIR"
    as_pg() { runuser -u postgres -- "$@"; }
fi

stop_pg() {
    as_pg "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$PG_DIR"
}
trap stop_pg EXIT

as_pg "$PG_BIN/initdb" -D "$PG_DIR/data" -U "$PG_USER" --auth=trust -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 \
    || { cat "$PG_DIR/initdb.log"; exit 1; }
as_pg "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w \
    -o "-k $PG_DIR -c listen_addresses=127.0.0.1 -p $PG_PORT -c fsync=off -c max_connections=200" start >/dev/null \
    || { cat "$PG_DIR/server.log"; exit 1; }

export ORVO_PG_HOST=127.0.0.1 ORVO_PG_PORT=$PG_PORT ORVO_PG_USER=$PG_USER ORVO_PG_DB=postgres
echo "PostgreSQL for the tests on 127.0.0.1:$PG_PORT"

cd "$ORVO_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
