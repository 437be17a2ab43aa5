#!/usr/bin/env bash
# The real station window under Xvfb on a PostgreSQL site whose server stops
# mid-run: one scan goes through, then the server is stopped and three more
# are scanned. The window shows the offline line with the scans waiting and
# says the bookings could not be looked up. The server is started again: the
# station replays the scans by itself, applies the one it can decide and
# lists the two that would be refused for review, which the officer opens.
# Afterwards the database holds one record per booking, the replayed one with
# its journal id and the scan source "offline", and the audit trail verifies.
# Screenshots offline_station.png, offline_replayed.png, offline_review.png.
# Usage: offline_window.sh <movelog> <movelog-admin> <pg-cluster> <screenshot folder>
set -euo pipefail
station=$1 admin=$2 cluster=$3 shots=$4

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools
command -v psql >/dev/null || { echo "SKIP: psql is not installed"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work" # the server's account reaches its socket through it
pg="$work/pg"
cleanup() {
  "$cluster" stop "$pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$cluster" start "$pg" >/dev/null || { rc=$?; [ $rc = 77 ] && echo "SKIP: no PostgreSQL server"; exit $rc; }
"$admin" create-site "$work/site" --provider postgresql --server "$pg/socket:5432" \
  --admin-user movelog >/dev/null
"$admin" seed-demo "$work/site" --bookings 20 >/dev/null
sql() { psql -X -A -t -h "$pg/socket" -U movelog -d jail -c "$1"; }
mapfile -t books < <(sql "SELECT BookNo FROM JailBook WHERE BookNo NOT IN (SELECT BookNo FROM Movelog) ORDER BY BookNo LIMIT 2")
[ "${#books[@]}" = 2 ] || { echo "FAIL: the demo site has no two untracked bookings"; exit 1; }
mkdir -p "$shots"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb
station_logs="$work/station.log"
source "$real_window_drive"
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wait_for "Select A Facility"
focus "Select A Facility"
key Return
wait_for "ANNEX"
focus "ANNEX"
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
key Tab Tab Tab Down               # the first current location
key Tab Tab Left                   # Check In keeps it
scan "${books[0]}"                 # online: checked in
(cd / && "$cluster" stop "$pg" >/dev/null)
scan "${books[1]}"                 # kept: its first check-in
scan "${books[0]}"                 # kept: already there
scan "${books[1]}"                 # kept: behind the first
sleep 1
import -window root "$shots/offline_station.png"
(cd / && "$cluster" start "$pg" >/dev/null)
# The station asks every few seconds and replays by itself.
deadline=\$((SECONDS + 30))
until [ "\$(psql -X -A -t -h "$pg/socket" -U movelog -d jail -c 'SELECT count(*) FROM OfflineReplays' 2>/dev/null)" = 1 ]; do
  [ \$SECONDS -lt \$deadline ] || { echo "FAIL: no scan replayed"; cat "$work/station.log"; exit 1; }
  sleep 0.5
done
sleep 2
import -window root "$shots/offline_replayed.png"
key alt+r                          # Scans for Review
wait_for "Scans Waiting for Review"
focus "Scans Waiting for Review"
import -window root "$shots/offline_review.png"
key Escape
focus "ANNEX"
xdotool key alt+x
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

active=$(sql "SELECT BookNo || ':' || count(*) FROM Movelog WHERE Active = 1 AND BookNo IN ('${books[0]}', '${books[1]}') GROUP BY BookNo ORDER BY BookNo" | tr '\n' ' ')
[ "$active" = "${books[0]}:1 ${books[1]}:1 " ] \
  || { echo "FAIL: active records '$active', expected one for each of ${books[*]}"; exit 1; }
source=$(sql "SELECT string_agg(DISTINCT ScanSource, ',') FROM AuditLog WHERE RecordKey = (SELECT RecordKey FROM OfflineReplays)")
[ "$source" = offline ] || { echo "FAIL: the replayed record's audit rows say '$source'"; exit 1; }
"$admin" audit verify "$work/site" >/dev/null || { echo "FAIL: audit verify"; exit 1; }
for shot in offline_station offline_replayed offline_review; do
  [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
done
echo "PASS: 3 scans kept while the server was down, 1 replayed by itself, 2 listed for review; screenshots in $shots: offline_station.png, offline_replayed.png, offline_review.png"
