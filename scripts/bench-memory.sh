#!/usr/bin/env bash
# Runs the card-memory benchmark (bench/bench_cardmemory.cpp) on SQLite and on PostgreSQL,
# against a throwaway PostgreSQL 15 cluster on loopback. Arguments go to the benchmark:
#
#   bash scripts/bench-memory.sh                          # 2,000 warm-up cards, then 10,000
#   bash scripts/bench-memory.sh 5000 --station --hits 5  # main window, alarm thread, pop-ups
#   bash scripts/bench-memory.sh --screen                 # that main window on X, styled
#   bash scripts/bench-memory.sh --repaint                # ... drawn again after every card
#
# With --screen or --repaint the benchmark runs on the xcb platform: on the X server of
# DISPLAY when one is set, else on a virtual screen of its own (xvfb-run, a free display from
# :120 on, 1920x1080 at 24 bits as a station's screen).
# It builds bench_cardmemory in build-test/ (ORVO_BUILD=<folder> uses that build instead).
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-test}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ -f "$ORVO_BUILD/CMakeCache.txt" ] \
    || cmake -S "$ORVO_ROOT" -B "$ORVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVO_BUILD_TESTS=ON
cmake --build "$ORVO_BUILD" --target bench_cardmemory
orvo_start_pg
screen=()
for arg in "$@"; do
    if [ "$arg" = "--screen" ] || [ "$arg" = "--repaint" ]; then
        export QT_QPA_PLATFORM=xcb
        [ -n "${DISPLAY:-}" ] || screen=(xvfb-run -a -n 120 -s "-screen 0 1920x1080x24 -nolisten tcp")
    fi
done
for db in sqlite pg; do
    ORVO_TEST_DB=$db ORVO_SOURCE_DIR="$ORVO_ROOT" ORVO_PROGRAM_DIR="$ORVO_PROGRAM_DIR" \
        "${screen[@]}" "$ORVO_BUILD/bench/bench_cardmemory" "$@"
done
