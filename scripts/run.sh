#!/usr/bin/env bash
# Installs what the station needs, builds it, prepares the program folder with the
# embedded SQLite site database, simulated reader kits and demo data, and starts OrvoGate.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

orvo_install_packages
orvo_build RelWithDebInfo OFF
if [ -x "$ORVO_ROOT/scripts/prepare-demo.sh" ]; then
    bash "$ORVO_ROOT/scripts/prepare-demo.sh" "$ORVO_PROGRAM_DIR"
fi

cd "$ORVO_PROGRAM_DIR"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: starting OrvoGate under Xvfb on :99"
    Xvfb :99 -screen 0 1600x1000x24 >/dev/null 2>&1 &
    export DISPLAY=:99
    sleep 1
fi
exec ./OrvoGate "$@"
