# Sourced by run.sh, test.sh and bench.sh: installs the Debian packages and builds the tree.
set -euo pipefail

ORVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORVO_BUILD=${ORVO_BUILD:-$ORVO_ROOT/build}
ORVO_PROGRAM_DIR=$ORVO_BUILD/Orvo
# Parallel jobs of the build and of CTest (default: one per processor).
ORVO_JOBS=${ORVO_JOBS:-$(nproc)}

ORVO_PACKAGES=(
    build-essential cmake ninja-build pkg-config git python3
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev qt6-qpa-plugins
    libqt6sql6-sqlite libqt6sql6-psql libgl-dev
    libzip-dev libxlsxwriter-dev libpq-dev unicode-data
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
    cmake --build "$ORVO_BUILD" -j "${ORVO_JOBS:-$(nproc)}"
}

# Starts a throwaway PostgreSQL 15 cluster on loopback (in a temporary folder, on a free port,
# as a non-root user), stopped again when the script exits, and exports ORVO_PG_HOST/PORT/
# USER/DB for the programs that use it. Arguments go to the server (e.g. -c fsync=off).
orvo_start_pg() {
    PG_BIN=/usr/lib/postgresql/15/bin
    PG_DIR=$(mktemp -d /tmp/orvo-pg.XXXXXX)
    PG_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    PG_USER=$(id -un)
    as_pg() { "$@"; }
    if [ "$(id -u)" -eq 0 ]; then
        PG_USER=postgres
        chown postgres "$PG_DIR"
        as_pg() { runuser -u postgres -- "$@"; }
    fi
    stop_pg() {
        as_pg "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$PG_DIR"
    }
    trap stop_pg EXIT
    as_pg "$PG_BIN/initdb" -D "$PG_DIR/data" -U "$PG_USER" --auth=trust -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 \
        || { cat "$PG_DIR/initdb.log"; exit 1; }
    as_pg "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w \
        -o "-k $PG_DIR -c listen_addresses=127.0.0.1 -p $PG_PORT -c max_connections=200 $*" start >/dev/null \
        || { cat "$PG_DIR/server.log"; exit 1; }
    export ORVO_PG_HOST=127.0.0.1 ORVO_PG_PORT=$PG_PORT ORVO_PG_USER=$PG_USER ORVO_PG_DB=postgres
}
