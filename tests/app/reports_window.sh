#!/usr/bin/env bash
# The reports from the real station under Xvfb: an officer granted the
# reports (and no juvenile view) opens View > Reports…, runs the out-of-cell
# report of the station's facility and exports it as PDF, runs movement by
# hour and exports it as CSV; then exports the history window's list as PDF.
# Screenshots of the window with each chart are kept, and every PDF is
# rendered to PNG beside them. Afterwards: three exports recorded under the
# officer, each with its audit row, and no juvenile's booking number in any
# file.
# Usage: reports_window.sh <movelog> <movelog-admin> <screenshot folder>
set -euo pipefail
station=$1 admin=$2 shots=$3

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools
for tool in pdftoppm pdftotext; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (poppler-utils)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$admin" create-site "$work/site" >/dev/null
"$admin" seed-demo "$work/site" --bookings 60 >/dev/null
"$admin" user grant "$work/site" OFFICER JAIL TRACKING REPORTS >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
mkdir -p "$shots"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb
station_logs="$work/station.log"
source "$real_window_drive"
wait_for_file() {
  timeout 60 bash -c "until [ -s '\$1' ]; do sleep 0.2; done" \
    || { echo "FAIL: \$1 was not written"; cat "$work/station.log"; exit 1; }
}
# Export… from the window \$1 to the file \$2, typed into the file dialog.
export_to() {
  focus "\$1"
  key alt+e
  wait_for "^Export\$"
  focus "^Export\$"
  key ctrl+a
  xdotool type --delay 20 "\$2"
  key Return
  wait_for_file "\$2"
}
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wait_for "Select A Facility"
focus "Select A Facility"
key Return                         # the first facility
wait_for "ANNEX"
focus "ANNEX"
key alt+v
key p                              # Reports…
wait_for "^Reports\$"
focus "^Reports\$"
key alt+r                          # Run: out-of-cell time of the station's facility
sleep 3
import -window root "$shots/reports_window_out_of_cell.png"
export_to "^Reports\$" "$work/out-of-cell.pdf"
focus "^Reports\$"
key alt+p Down Down                # Movement by hour
key alt+a Home                     # every facility
key alt+r
sleep 3
import -window root "$shots/reports_window_movement.png"
export_to "^Reports\$" "$work/movement.csv"
focus "^Reports\$"
key Escape
focus "ANNEX"
key alt+v
key h
wait_for "Inmate Location History"
sleep 1
export_to "Inmate Location History" "$work/history.pdf"
focus "Inmate Location History"
key Escape
focus "ANNEX"
xdotool key alt+x
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

for name in out-of-cell history; do
  pdftoppm -png -r 60 -f 1 -l 2 "$work/$name.pdf" "$shots/reports_${name//-/_}_pdf"
done
fail() { echo "FAIL: $*"; cat "$work/station.log"; exit 1; }
recorded=$(sqlite3 "$jail" "SELECT Report || '|' || Format || '|' || LoginName || '|' || OfficerNo FROM ReportExports ORDER BY ExportedAt, Report" | sort | tr '\n' ' ')
[ "$recorded" = "history|PDF|OFFICER|1001 movement|CSV|OFFICER|1001 out-of-cell|PDF|OFFICER|1001 " ] \
  || fail "exports recorded: '$recorded'"
audited=$(sqlite3 "$jail" "SELECT count(*) FROM AuditLog WHERE TableName = 'ReportExports' AND Action = 'INSERT' AND LoginName = 'OFFICER'")
[ "$audited" = 3 ] || fail "$audited audit rows for the exports, expected 3"
rows=$(sqlite3 "$jail" "SELECT RowCount FROM ReportExports WHERE Report = 'movement'")
lines=$(($(wc -l <"$work/movement.csv") - 1))
[ "$rows" = "$lines" ] || fail "movement recorded $rows rows, the file holds $lines"
pdftotext -layout "$work/out-of-cell.pdf" "$work/out-of-cell.txt"
pdftotext -layout "$work/history.pdf" "$work/history.txt"
grep -q "Out-of-cell time" "$work/out-of-cell.txt" || fail "the out-of-cell PDF has no title"
grep -q "by OFFICER (officer 1001)" "$work/out-of-cell.txt" || fail "the out-of-cell PDF names no exporter"
grep -q "\[JUVENILE\]" "$work/history.txt" || fail "the history PDF masks no juvenile"
for juvenile in $(sqlite3 "$jail" "SELECT BookNo FROM JailBook WHERE Juvenile = 1"); do
  for file in out-of-cell.txt history.txt movement.csv; do
    ! grep -q "$juvenile" "$work/$file" || fail "$file shows the juvenile booking $juvenile"
  done
done
for shot in reports_window_out_of_cell reports_window_movement reports_out_of_cell_pdf-1 reports_history_pdf-1; do
  [ -s "$shots/$shot.png" ] || fail "no screenshot $shot.png"
done
echo "PASS: three exports recorded and audited under OFFICER, juveniles masked; screenshots in $shots: reports_window_out_of_cell.png, reports_window_movement.png, reports_out_of_cell_pdf-1.png, reports_history_pdf-1.png"
