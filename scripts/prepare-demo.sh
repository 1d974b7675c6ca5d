#!/usr/bin/env bash
# prepare-demo.sh <programdir>: gives the program folder its embedded demo database
# (Data/orvo.db with schema, seed and demo data) when it has none, and the connection
# template in Config/Config.ini when the shipped template lacks it, and the demo station
# identity in Config/Station.ini when there is none, and the terminals' backup zips when a
# terminal changed. Safe to run again.
set -euo pipefail

PROGRAM_DIR=${1:?usage: prepare-demo.sh <programdir>}
PROGRAM_DIR=$(cd "$PROGRAM_DIR" && pwd)
TEMPLATE='QSQLITE;database=Data/orvo.db'
CONFIG="$PROGRAM_DIR/Config/Config.ini"

mkdir -p "$PROGRAM_DIR/Config" "$PROGRAM_DIR/Data"

# The template goes into [SysInfo] only when no DBConn is there (an operator's own
# template is never replaced). Config.ini is GBK with CR LF lines; the lines added here
# are ASCII.
if ! grep -qi '^[[:space:]]*DBConn[[:space:]]*=' "$CONFIG" 2>/dev/null; then
    if [ -f "$CONFIG" ] && grep -qi '^\[SysInfo\]' "$CONFIG"; then
        sed -i "0,/^\[SysInfo\]/I s#^\[SysInfo\]#&\r\nDBConn=$TEMPLATE#I" "$CONFIG"
    else
        printf '[SysInfo]\r\nDBConn=%s\r\n' "$TEMPLATE" >> "$CONFIG"
    fi
    echo "Config.ini: DBConn set to $TEMPLATE"
fi

if [ ! -s "$PROGRAM_DIR/Data/orvo.db" ]; then
    "$PROGRAM_DIR/orvo-db" create --template "$TEMPLATE" --demo --if-missing \
        --db-dir "$PROGRAM_DIR/Lib/db"
else
    echo "Demo database present: $PROGRAM_DIR/Data/orvo.db"
fi

# The station identity store (Config/Station.ini, owner-only) of the demo station; an
# existing store is never replaced. ORVO_ADMIN_PASSWORD, when set, chooses the super
# administrator's password instead of the demo one in Lib/db/demo/station.ini.
"$PROGRAM_DIR/orvo-db" identity --demo --if-missing --program-dir "$PROGRAM_DIR" \
    --db-dir "$PROGRAM_DIR/Lib/db"

# The terminals' backup zips beside the station, made from the built terminals with the
# backup-zip password of the program folder's settings (the default when unset): delete
# OrvoManual or OrvoQuery and the station restores it at its next start. Making them takes
# seconds, so a zip is made again only when it is missing or older than its terminal or than
# the settings that hold the password.
STALE=()
for program in OrvoManual OrvoQuery; do
    zip="$PROGRAM_DIR/$program.zip"
    if [ ! -f "$zip" ] || [ "$PROGRAM_DIR/$program" -nt "$zip" ] || [ "$CONFIG" -nt "$zip" ]; then
        STALE+=("$program")
    fi
done
if [ ${#STALE[@]} -gt 0 ]; then
    "$PROGRAM_DIR/orvo-backupzip" --program-dir "$PROGRAM_DIR" "${STALE[@]}" || echo "Backup zips of the terminals not made"
else
    echo "Backup zips of the terminals up to date"
fi
