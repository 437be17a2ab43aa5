#!/usr/bin/env bash
# The roll and the count in real windows under Xvfb, two station processes on
# one embedded site. Station A opens the roll from its View menu; station B
# checks an adult inmate out of their location towards another; the roll in A
# follows by itself: the destination's en-route number and the last line of
# the en-route list, read back through the window (Ctrl+C and the clipboard),
# change within 2 seconds of the commit. Then A counts the location the inmate
# left: everyone there is scanned, and so is the inmate who left, the one
# discrepancy ("Expected elsewhere"); the count sheet is written as PDF and
# rendered to PNG; the count is closed and read back from the site tool.
# Screenshots of the roll before and after, the count and the sheet are kept.
# Usage: roll_window.sh <movelog> <movelog-admin> <screenshot folder>
set -euo pipefail
station=$(realpath "$1") admin=$(realpath "$2") shots=$(realpath -m "$3")

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools
for tool in xclip pdftoppm python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$admin" create-site "$work/site" >/dev/null
"$admin" seed-demo "$work/site" --bookings 40 >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
facility=ANNEX                     # the first the station's facility choice offers
# An adult of the facility checked in at a location its roll covers, and the
# destination: another location of the roll.
places="SELECT MOVEMENT FROM CFGMOVE WHERE MOVEMENT NOT IN (SELECT MOVEMENT FROM LocationRules WHERE FacilityID IS NOT NULL AND FacilityID <> '$facility')"
read -r bookno from <<<"$(sqlite3 -separator ' ' "$jail" "SELECT M.BookNo, M.Location FROM Movelog M JOIN JailBook J ON J.BookNo = M.BookNo WHERE M.Active = 1 AND M.Status = 1 AND J.FacilityID = '$facility' AND J.ReleaseDate IS NULL AND J.Juvenile = 0 AND M.Location IN ($places) AND M.Location NOT LIKE '% %' ORDER BY M.BookNo LIMIT 1")"
[ -n "${bookno:-}" ] || { echo "FAIL: the demo site has no adult of $facility checked in"; exit 1; }
to=$(sqlite3 "$jail" "$places AND MOVEMENT <> '$from' AND MOVEMENT NOT LIKE '% %' ORDER BY MOVEMENT LIMIT 1")
# The station's location lists are in this order; Down from none takes the first.
list_index() {
  sqlite3 "$jail" "SELECT COUNT(*) FROM CFGMOVE WHERE MOVEMENT < '$1'"
}
from_index=$(list_index "$from") to_index=$(list_index "$to")
# The destination's row on the roll, as the site tool lists it.
# The rows of the two locations on the roll, as the site tool lists them.
read -r from_row to_row <<<"$("$admin" roll "$work/site" --facility "$facility" --json | python3 -c "
import json, sys
names = [l['name'] for l in json.load(sys.stdin)['facilities'][0]['locations']]
print(names.index('$from'), names.index('$to'))")"
en_route_before=$("$admin" roll "$work/site" --facility "$facility" --json | python3 -c "
import json, sys
print([l['enRoute'] for l in json.load(sys.stdin)['facilities'][0]['locations'] if l['name'] == '$to'][0])")
# Who the log places at the location the inmate leaves: they are counted there.
others=$(sqlite3 "$jail" "SELECT M.BookNo FROM Movelog M JOIN JailBook J ON J.BookNo = M.BookNo WHERE M.Active = 1 AND M.Status = 1 AND M.Location = '$from' AND J.ReleaseDate IS NULL AND M.BookNo <> '$bookno' ORDER BY M.BookNo" | tr '\n' ' ')
echo "$bookno checks out of $from (list item $from_index) to $to (list item $to_index, roll row $to_row, en route now $en_route_before); also at $from: ${others:-nobody}"
mkdir -p "$shots"
export XDG_CONFIG_HOME="$work/config"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb
station_logs="$work/station-*.log"
source "$real_window_drive"
focus_window() { xdotool windowraise "\$1" windowfocus --sync "\$1"; sleep 0.5; }
# The cell the window's focused grid has current, as its Ctrl+C copies it.
copied() { xdotool key ctrl+c; sleep 0.1; xclip -o -selection clipboard 2>/dev/null || true; }
# Starts a station as OFFICER, takes the first facility, prints its window.
start_station() {
  "$station" OFFICER FA >"$work/station-\$1.log" 2>&1 &
  echo \$! >"$work/station-\$1.pid"
  wait_for "Select A Facility"
  xdotool search --onlyvisible --name "Select A Facility" windowfocus --sync
  sleep 0.5
  key Return
  local deadline=\$((SECONDS + 30)) id=
  until id=\$(xdotool search --all --onlyvisible --pid "\$(cat "$work/station-\$1.pid")" --name "$facility" 2>/dev/null | head -1) && [ -n "\$id" ]; do
    [ \$SECONDS -lt \$deadline ] || { echo "FAIL: station \$1 did not show"; cat "$work/station-\$1.log"; exit 1; } >&2
    sleep 0.2
  done
  echo "\$id"
}
trap 'kill \$(cat "$work"/station-*.pid 2>/dev/null) 2>/dev/null || true' EXIT
a=\$(start_station a)
b=\$(start_station b)

# A: the roll from the View menu; the destination's en-route cell current.
focus_window "\$a"
key alt+v
key r
wait_for "^Roll\$"
roll=\$(xdotool search --onlyvisible --name "^Roll\$" | head -1)
focus_window "\$roll"
key ctrl+Home \$(for i in \$(seq 1 $to_row); do echo Down; done)
row=\$(copied)
[ "\$row" = "$to" ] || { import -window root "$shots/roll_window.png"; echo "FAIL: the roll's row $to_row is '\$row', not $to"; exit 1; }
key Right Right Right
before=\$(copied)
[ "\$before" = "$en_route_before" ] \
  || { echo "FAIL: the roll shows \$before en route to $to, the log $en_route_before"; exit 1; }
import -window root "$shots/roll_window.png"

# B: Check Out, from and to, then the wristband.
focus_window "\$b"
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
# A list's item: a click opens it, then the first item and down from there.
eval "\$(xdotool getwindowgeometry --shell "\$b")"
choose() {
  xdotool mousemove \$((X + 856)) \$((Y + \$1)) click 1
  sleep 0.5
  key Home \$(for i in \$(seq 1 \$2); do echo Down; done) Return
}
choose 69 $from_index              # Current Location
choose 100 $to_index               # Inmate Destination Location
xdotool mousemove \$((X + 132)) \$((Y + 85)) click 1   # the entry box
sleep 0.3
import -window root "$shots/roll_station_b_chosen.png"
scan "$bookno" 0.5
deadline=\$((SECONDS + 20))
until [ "\$(sqlite3 "$jail" "SELECT Status || NextLocation FROM Movelog WHERE BookNo = '$bookno' AND Active = 1")" = "2$to" ]; do
  [ \$SECONDS -lt \$deadline ] || { echo "FAIL: station B did not check $bookno out to $to"; sqlite3 "$jail" "SELECT Status, Location, NextLocation FROM Movelog WHERE BookNo = '$bookno' AND Active = 1"; import -window root "$shots/roll_station_b.png"; exit 1; }
  sleep 0.05
done
committed=\$(date +%s%3N)
import -window root "$shots/roll_station_b.png"

# A: the roll follows by itself.
focus_window "\$roll"
now=\$before
until [ "\$now" = "\$((before + 1))" ]; do
  if [ \$((\$(date +%s%3N) - committed)) -gt 10000 ]; then
    echo "FAIL: the roll still shows \$now en route to $to"; exit 1
  fi
  now=\$(copied)
done
followed=\$((\$(date +%s%3N) - committed))
echo "the roll showed \$now en route to $to \${followed} ms after the commit"
key alt+e ctrl+End Home            # the en-route list's last line: the newest on the way
last=\$(copied)
[ "\$last" = "$bookno" ] || { echo "FAIL: the en-route list ends with '\$last', not $bookno"; exit 1; }
import -window root "$shots/roll_window_followed.png"
echo "\$followed" >"$work/followed"

# A: a count of the location the inmate left, from the roll: everyone there,
# and the inmate who left, whom the log places elsewhere.
key alt+l ctrl+Home \$(for i in \$(seq 1 $from_row); do echo Down; done)
key alt+c
wait_for "^Count\$"
count=\$(xdotool search --onlyvisible --name "^Count\$" | head -1)
focus_window "\$count"
for inmate in $others $bookno; do scan "\$inmate" 0.5; done
import -window root "$shots/count_window.png"
# The count sheet, while the count is open.
key alt+s
wait_for "^Count sheet\$"
focus_window "\$(xdotool search --onlyvisible --name "^Count sheet\$" | head -1)"
key ctrl+a
xdotool type --delay 20 "$work/sheet.pdf"
key Return
deadline=\$((SECONDS + 20))
until [ -s "$work/sheet.pdf" ]; do
  [ \$SECONDS -lt \$deadline ] || { echo "FAIL: no count sheet written"; exit 1; }
  sleep 0.2
done
focus_window "\$count"
key alt+o                          # Close count
wait_for "^Confirm"
focus_window "\$(xdotool search --onlyvisible --name "^Confirm" | head -1)"
key Return                         # Yes
deadline=\$((SECONDS + 20))
until [ "\$(sqlite3 "$jail" "SELECT COUNT(*) FROM Counts")" = 1 ]; do
  [ \$SECONDS -lt \$deadline ] || { echo "FAIL: the count was not recorded"; exit 1; }
  sleep 0.2
done
focus_window "\$roll"
key alt+o                          # the roll closes
focus_window "\$a"
xdotool key alt+x
focus_window "\$b"
xdotool key alt+x
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash ${ROLL_WINDOW_TRACE:+-x} "$work/drive.sh"

followed=$(cat "$work/followed")
[ "$followed" -le 2000 ] \
  || { echo "FAIL: the roll followed the other station's check-out after $followed ms, more than 2 s"; exit 1; }
# The count as recorded: the one discrepancy is the inmate who left.
recorded=$(sqlite3 "$jail" "SELECT Location || '|' || Discrepancies FROM Counts")
[ "$recorded" = "$from|1" ] || { echo "FAIL: the count recorded is '$recorded', expected '$from|1'"; exit 1; }
line=$(sqlite3 "$jail" "SELECT Outcome || '|' || LoggedStatus || '|' || LoggedNextLocation FROM CountLines WHERE BookNo = '$bookno'")
echo "count line of $bookno: $line"
"$admin" count list "$work/site" | grep -F "$from" \
  || { echo "FAIL: movelog-admin count list does not show the count of $from"; exit 1; }
# The sheet lists the location's inmates; its first page is kept as a picture.
pdftotext "$work/sheet.pdf" - | grep -qF "$from" \
  || { echo "FAIL: the count sheet does not name $from"; exit 1; }
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/sheet.pdf" "$shots/count_sheet"
for shot in roll_window roll_window_followed count_window count_sheet; do
  [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
done
echo "PASS: the roll followed $bookno's check-out from $from to $to in $followed ms; a count of $from with one discrepancy recorded; screenshots in $shots: roll_window.png, roll_window_followed.png, count_window.png, count_sheet.png"
