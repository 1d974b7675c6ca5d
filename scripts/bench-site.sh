#!/usr/bin/env bash
# Runs the site benchmark (bench/bench_site.cpp): N simulated stations on one shared
# PostgreSQL 15 cluster of its own (throwaway, on loopback, fsync on), started with enough
# connections for every station's three (main, alarm polling, counting thread) and the
# live query terminals, and with the file descriptors they need. Arguments go to the
# benchmark:
#
#   bash scripts/bench-site.sh                                  # 100, 500 and 1,000 stations
#   bash scripts/bench-site.sh --stations 50 --seconds 30 --persons 100000 --list 100000
#
# It builds a RelWithDebInfo tree in build-bench/; ORVO_BUILD=<folder> uses that build as it
# is configured (only the benchmark target is brought up to date).
if [ -n "${ORVO_BUILD:-}" ]; then ORVO_OWN_BUILD=1; fi
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

most=1000
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    if [ "${args[$i]}" = "--stations" ]; then
        most=$(tr ',' '\n' <<<"${args[$((i + 1))]}" | sort -n | tail -1)
    fi
done
every=10
for ((i = 0; i < ${#args[@]}; i++)); do
    if [ "${args[$i]}" = "--terminal-every" ]; then every=${args[$((i + 1))]}; fi
done

orvo_install_packages
if [ -n "${ORVO_OWN_BUILD:-}" ]; then
    cmake --build "$ORVO_BUILD" --target bench_site
else
    orvo_build RelWithDebInfo
fi

# Three connections a station, one a terminal, and room for the benchmark and the server's
# own processes. Each one is a file descriptor here and a process there.
connections=$((most * 3 + most / (every > 0 ? every : most) + 50))
ulimit -n "$(ulimit -Hn)"
# The server's statement statistics and WAL timings tell where a statement's time goes.
orvo_start_pg -c max_connections=$connections -c shared_buffers=1GB -c max_wal_size=4GB \
    -c shared_preload_libraries=pg_stat_statements -c track_wal_io_timing=on -c log_checkpoints=on
export ORVO_BENCH_PG_DATA=$PG_DIR/data ORVO_BENCH_PG_LOG=$PG_DIR/server.log ORVO_TEST_DB=pg
echo "PostgreSQL for the benchmark on 127.0.0.1:$PG_PORT (max_connections $connections); $(nproc) processors, $(free -g | awk '/^Mem:/{print $2}') GiB; open files $(ulimit -n)"

ORVO_SOURCE_DIR="$ORVO_ROOT" ORVO_PROGRAM_DIR="$ORVO_PROGRAM_DIR" "$ORVO_BUILD/bench/bench_site" "$@"
