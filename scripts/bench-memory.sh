#!/usr/bin/env bash
# Runs the card-memory benchmark (bench/bench_cardmemory.cpp) on SQLite and on PostgreSQL,
# against a throwaway PostgreSQL 15 cluster on loopback. Arguments go to the benchmark:
#
#   bash scripts/bench-memory.sh                          # 2,000 warm-up cards, then 10,000
#   bash scripts/bench-memory.sh 5000 --station --hits 5  # main window, alarm thread, pop-ups
#
# It builds bench_cardmemory in build-test/ (ORVO_BUILD=<folder> uses that build instead).
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-test}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ -f "$ORVO_BUILD/CMakeCache.txt" ] \
    || cmake -S "$ORVO_ROOT" -B "$ORVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVO_BUILD_TESTS=ON
cmake --build "$ORVO_BUILD" --target bench_cardmemory
orvo_start_pg
for db in sqlite pg; do
    ORVO_TEST_DB=$db ORVO_SOURCE_DIR="$ORVO_ROOT" ORVO_PROGRAM_DIR="$ORVO_PROGRAM_DIR" \
        "$ORVO_BUILD/bench/bench_cardmemory" "$@"
done
