#!/usr/bin/env bash
# Installs what the tests need, builds everything, starts a throwaway PostgreSQL 15 cluster
# on loopback (in a temporary folder, on a free port, as a non-root user), runs every test
# with CTest and stops the cluster again.
# The tests build apart from the demo (Debug, build-test/) so neither rebuilds the other.
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-test}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

orvo_install_packages
orvo_build Debug

orvo_start_pg -c fsync=off -c shared_preload_libraries=pg_stat_statements
echo "PostgreSQL for the tests on 127.0.0.1:$PG_PORT"
# The role a site gives a station: the database suites' third run connects with it after
# the schema's owner made the schema and granted it the rows (tests/support/TestDb.h).
"$PG_BIN/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$PG_USER" -d postgres -c "CREATE ROLE orvo_station LOGIN"
export ORVO_PG_ROW_ROLE=orvo_station

cd "$ORVO_BUILD"
ctest --output-on-failure -j "${ORVO_JOBS:-$(nproc)}" "$@"
