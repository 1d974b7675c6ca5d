# Sourced by run.sh and test.sh: installs the Debian packages and builds the tree.
set -euo pipefail

ORVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORVO_BUILD=${ORVO_BUILD:-$ORVO_ROOT/build}
ORVO_PROGRAM_DIR=$ORVO_BUILD/Orvo

ORVO_PACKAGES=(
    build-essential cmake ninja-build pkg-config git python3
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev qt6-qpa-plugins
    libqt6sql6-sqlite libqt6sql6-psql libgl-dev
    libzip-dev libfreexl-dev libxlsxwriter-dev unicode-data
    postgresql-15 sqlite3 xvfb xauth fonts-wqy-microhei qt6-translations-l10n poppler-utils
)
# Only the fuzz command (scripts/fuzz.sh) needs these.
ORVO_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

orvo_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

orvo_install_packages() {
    local missing=()
    for p in "${ORVO_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        orvo_sudo apt-get update -qq
        orvo_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

orvo_build() {
    local type=${1:-RelWithDebInfo} tests=${2:-ON}
    cmake -S "$ORVO_ROOT" -B "$ORVO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DORVO_BUILD_TESTS="$tests"
    cmake --build "$ORVO_BUILD" -j "$(nproc)"
}
