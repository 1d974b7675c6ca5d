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
    export DISPLAY=:99
    if [ -e /tmp/.X11-unix/X99 ]; then
        echo "No display found: starting OrvoGate on the X server already running on :99"
    else
        echo "No display found: starting OrvoGate under Xvfb on :99"
        Xvfb :99 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        # The virtual screen goes when OrvoGate ends.
        trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
        for _ in $(seq 50); do
            [ -e /tmp/.X11-unix/X99 ] && break
            sleep 0.1
        done
    fi
fi
./OrvoGate "$@"
