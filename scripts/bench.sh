#!/usr/bin/env bash
# Runs the busy-site benchmark (bench/bench_busysite.cpp) on SQLite and on PostgreSQL for each
# person-table size given (default: 10 thousand and 10 million), against a throwaway
# PostgreSQL 15 cluster on loopback with the server's default durability (fsync on) and
# pg_stat_statements loaded, so that the round trips of each card are counted on the server.
# "--backend pg" or "--backend sqlite" (before the sizes) runs one backend only. Arguments
# after "--" go to the benchmark (--list, --cards, --soak, --photos: see the benchmark):
#
#   bash scripts/bench.sh                                   # the full run (hours of generating: see README)
#   bash scripts/bench.sh 10000 -- --list 100000 --cards 100 --soak 0 --photos 10000
#   bash scripts/bench.sh --backend pg 10000000 -- --soak 0
#
# Printed first: the machine (processors, memory) and its load averages before the run; then
# for each size and backend the benchmark's figures: generating times, the card photo's size,
# store and compare per card for each kind of hit (median, p99, round trips per card on
# PostgreSQL, alarms per card, the slowest statements), the whole card in the main window
# (median, p99, round trips, the longest block of the window's thread with and without the
# cards), the counter and alarm statements, alarm to main window, start to login, memory;
# and the load averages again after each run.
#
# It builds a RelWithDebInfo tree in build-bench/; ORVO_BUILD=<folder> uses that build as it
# is configured (only the benchmark target is brought up to date).
if [ -n "${ORVO_BUILD:-}" ]; then ORVO_OWN_BUILD=1; fi
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sizes=()
backends=(sqlite pg)
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        --backend)
            case "${2:-}" in
                pg|sqlite) backends=("$2") ;;
                *) echo "--backend takes pg or sqlite" >&2; exit 2 ;;
            esac
            shift 2 ;;
        *) sizes+=("$1"); shift ;;
    esac
done
[ $# -gt 0 ] && shift
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 10000000)

orvo_install_packages
if [ -n "${ORVO_OWN_BUILD:-}" ]; then
    cmake --build "$ORVO_BUILD" --target bench_busysite
else
    orvo_build RelWithDebInfo
fi
if [[ " ${backends[*]} " == *" pg "* ]]; then orvo_start_pg -c shared_preload_libraries=pg_stat_statements; fi
echo "${PG_PORT:+PostgreSQL for the benchmarks on 127.0.0.1:$PG_PORT; }$(nproc) processors, $(free -g | awk '/^Mem:/{print $2}') GiB"
print_load() { echo "load average $1: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes)"; }
print_load "before the runs"

for n in "${sizes[@]}"; do
    for db in "${backends[@]}"; do
        ORVO_TEST_DB=$db ORVO_SOURCE_DIR="$ORVO_ROOT" ORVO_PROGRAM_DIR="$ORVO_PROGRAM_DIR" \
            "$ORVO_BUILD/bench/bench_busysite" --persons "$n" "$@"
        print_load "after $db, $n persons"
    done
done
