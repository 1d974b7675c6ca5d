#!/usr/bin/env bash
# Runs the sheet preview benchmark (bench/bench_sheetpreview.cpp) on the shipped templates,
# the committed crafted ones and the large crafted ones that
# tests/shell/fixtures/make_templates.py --full writes (into $TMPDIR/orvo-bench-sheets, kept and
# made again when that script changes).
# Arguments (templates or folders) replace that list:
#
#   bash scripts/bench-sheets.sh
#   bash scripts/bench-sheets.sh assets/Report/LPersonInfo.json
#
# It builds bench_sheetpreview in build-bench/ (RelWithDebInfo); ORVO_BUILD=<folder> uses that
# build as it is configured.
ORVO_BUILD=${ORVO_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ -f "$ORVO_BUILD/CMakeCache.txt" ] \
    || cmake -S "$ORVO_ROOT" -B "$ORVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_BUILD_TESTS=ON
cmake --build "$ORVO_BUILD" -j "$ORVO_JOBS" --target bench_sheetpreview
if [ $# -eq 0 ]; then
    full=${TMPDIR:-/tmp}/orvo-bench-sheets
    maker=$ORVO_ROOT/tests/shell/fixtures/make_templates.py
    # Made again when the script has changed since (it may have gained shapes).
    if [ ! -d "$full" ] || [ "$maker" -nt "$full" ]; then
        python3 "$maker" --full "$full"
        touch "$full"
    fi
    set -- "$ORVO_ROOT/assets/Report" "$ORVO_ROOT/tests/shell/fixtures/sheettemplate" "$full"
fi
echo "$(nproc) processors; $(uptime)"
QT_QPA_PLATFORM=offscreen "$ORVO_BUILD/bench/bench_sheetpreview" "$@"
