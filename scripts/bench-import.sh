#!/usr/bin/env bash
# Runs the import benchmark of the local control list (bench/bench_blankimport.cpp) on SQLite
# and on PostgreSQL, against a throwaway PostgreSQL 15 cluster on loopback with the server's
# default durability (fsync on). Arguments go to the benchmark:
#
#   bash scripts/bench-import.sh                       # a 100,000-row .xlsx and a 65,535-row .xls
#   bash scripts/bench-import.sh 20000 --workbooks /tmp/wb
#
# The workbooks are written by LibreOffice at the first run (minutes) and kept (see the
# benchmark). It builds a RelWithDebInfo tree in build-bench/; ORVO_BUILD=<folder> uses that
# build as it is configured (only the benchmark target is brought up to date).
if [ -n "${ORVO_BUILD:-}" ]; then ORVO_OWN_BUILD=1; fi
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

orvo_install_packages
if [ -n "${ORVO_OWN_BUILD:-}" ]; then
    cmake --build "$ORVO_BUILD" --target bench_blankimport
else
    orvo_build RelWithDebInfo
fi
orvo_start_pg
echo "PostgreSQL for the benchmark on 127.0.0.1:$PG_PORT; $(nproc) processors, $(free -g | awk '/^Mem:/{print $2}') GiB; $(uptime)"
ORVO_SOURCE_DIR="$ORVO_ROOT" ORVO_PROGRAM_DIR="$ORVO_PROGRAM_DIR" "$ORVO_BUILD/bench/bench_blankimport" "$@"
