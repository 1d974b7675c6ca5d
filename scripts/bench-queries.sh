#!/usr/bin/env bash
# Runs the benchmarks of the two person lists against a throwaway PostgreSQL 15 cluster on
# loopback (and SQLite where the benchmark has both):
#   bench_personquery: the person query opening on a busy day (rows of today, default 100,000)
#   bench_livequery:   the live query terminal's refresh over the person table (default
#                      10,000,000 persons; generating takes minutes)
#
#   bash scripts/bench-queries.sh [rows-of-today] [persons]
#
# It builds a RelWithDebInfo tree in build-bench/; ORVO_BUILD=<folder> uses that build as it
# is configured (only the two benchmark targets are brought up to date).
if [ -n "${ORVO_BUILD:-}" ]; then ORVO_OWN_BUILD=1; fi
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rows=${1:-100000}
persons=${2:-10000000}

orvo_install_packages
if [ -n "${ORVO_OWN_BUILD:-}" ]; then
    cmake --build "$ORVO_BUILD" --target bench_personquery bench_livequery
else
    orvo_build RelWithDebInfo
fi
orvo_start_pg
echo "PostgreSQL for the benchmarks on 127.0.0.1:$PG_PORT; $(nproc) processors, $(free -g | awk '/^Mem:/{print $2}') GiB"

ORVO_SOURCE_DIR="$ORVO_ROOT" "$ORVO_BUILD/bench/bench_personquery" "$rows"
as_pg "$PG_BIN/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$PG_USER" -d postgres -c "CREATE DATABASE orvo_bench"
ORVO_SOURCE_DIR="$ORVO_ROOT" "$ORVO_BUILD/bench/bench_livequery" "$persons"
