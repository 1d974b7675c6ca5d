#!/usr/bin/env bash
# fuzz.sh [seconds per target] [target...]: builds the fuzz targets of fuzz/targets/ with
# clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (in build-fuzz/) and
# runs each for the given time (default 60 s), every target when none is named
# (names as in fuzz/corpus/: cardtext, base64, ...).
# Each run starts from the committed corpus fuzz/corpus/<target>/; new inputs collect in
# build-fuzz/fuzz-work/<target>/, inputs that fail (crash, undefined behaviour, failed
# check, hang over 10 s (30 s for the workbooks), more than 2 GB) in build-fuzz/fuzz-findings/<target>/. Once a
# parser is fixed, its failing input goes into fuzz/crashes/<target>/, where the ordinary
# test command replays it for good.
ORVO_BUILD=${ORVO_FUZZ_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-fuzz}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_PER_TARGET=${1:-60}
shift || true

ORVO_PACKAGES+=("${ORVO_FUZZ_PACKAGES[@]}")
orvo_install_packages

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$ORVO_ROOT" -B "$ORVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DORVO_FUZZ=ON -DORVO_BUILD_TESTS=OFF
cmake --build "$ORVO_BUILD" --target orvo_fuzz_targets -j "${ORVO_JOBS:-$(nproc)}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$ORVO_ROOT"/fuzz/targets/fuzz_*.cpp; do
        name=$(basename "$src" .cpp)
        targets+=("${name#fuzz_}")
    done
fi

# Leaks are not looked for: Qt keeps its codecs and caches for the process's life.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# A hang is an input that runs over 10 s. The crafted workbooks at the readers' bounds (a
# million empty elements, the most cells) take about a second in a normal build and up to
# 15 s under the sanitizers, so the workbook targets allow 30 s.
timeout_of() {
    case "$1" in
        xlsx|xlsxparts) echo 30 ;;
        *) echo 10 ;;
    esac
}

failed=()
for t in "${targets[@]}"; do
    work="$ORVO_BUILD/fuzz-work/$t"
    findings="$ORVO_BUILD/fuzz-findings/$t"
    mkdir -p "$work" "$findings" "$ORVO_ROOT/fuzz/corpus/$t"
    echo "== fuzz_$t for ${SECONDS_PER_TARGET} s"
    if ! "$ORVO_BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout="$(timeout_of "$t")" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$ORVO_ROOT/fuzz/corpus/$t" \
        >"$findings/run.log" 2>&1; then
        failed+=("$t")
        tail -n 40 "$findings/run.log"
    else
        grep -E '^(stat::number_of_executed_units|Done)' "$findings/run.log" || tail -n 3 "$findings/run.log"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Failing inputs found for: ${failed[*]} (see $ORVO_BUILD/fuzz-findings/)"
    exit 1
fi
echo "No failing input found."
