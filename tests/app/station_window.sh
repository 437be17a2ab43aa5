#!/usr/bin/env bash
# The real station window under Xvfb: a booking number sent with xdotool as a
# scanner sends it (a burst of keys and Enter) is checked in and a note saved
# on it, the new record and its audit rows are read back from the database,
# the record's changes are opened from the location panel's context menu, the
# history is opened from the station and narrowed to that booking, the
# record's changes are opened again from the grid's context menu; then a
# juvenile booking is scanned by an officer whose juvenile-view level is "XX"
# and its record's changes are opened masked. Screenshots of each are kept.
# Usage: station_window.sh <movelog> <movelog-admin> <screenshot folder>
set -euo pipefail
station=$1 admin=$2 shots=$3

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$admin" create-site "$work/site" >/dev/null
"$admin" seed-demo "$work/site" --bookings 40 >/dev/null
"$admin" user grant "$work/site" OFFICER JAIL ALL_APPS VIEWJUV XX >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
bookno=$(untracked_booking "$jail")
juvenile=$(sqlite3 "$jail" "SELECT BookNo FROM JailBook WHERE Juvenile = 1 AND BookNo IN (SELECT BookNo FROM Movelog) ORDER BY BookNo LIMIT 1")
[ -n "$juvenile" ] || { echo "FAIL: the demo site has no tracked juvenile booking"; exit 1; }
first_location=$(first_location "$jail")
mkdir -p "$shots"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb         # a real window, whatever the test runner set
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wait_for() {
  timeout 30 xdotool search --sync --onlyvisible --name "\$1" >/dev/null \
    || { echo "FAIL: no window \"\$1\" appeared"; cat "$work/station.log"; exit 1; }
}
key() { xdotool key --delay 100 "\$@"; sleep 0.3; }
# Right-clicks at x, y of a window, takes the last item of the context menu
# ("Record changes…") and keeps a screenshot of the window it opens.
record_changes() {
  eval "\$(xdotool getwindowgeometry --shell "\$1")"
  xdotool mousemove \$((X + \$2)) \$((Y + \$3)) click 3
  sleep 0.5
  import -window root "$shots/\$4-menu.png"
  key Up Return
  wait_for "^Record changes - "
  xdotool search --onlyvisible --name "^Record changes - " windowfocus --sync
  sleep 0.5
  import -window root "$shots/\$4.png"
  key Escape
}
wait_for "Select A Facility"
key Return                         # the first facility
wait_for "ANNEX"
# No window manager runs here: give the station the keyboard by hand.
xdotool search --onlyvisible --name "ANNEX" windowfocus --sync
sleep 0.5
# Each choice sends the focus back to the entry box.
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
key Tab Tab Tab Down               # the first current location
key Tab Tab Left                   # Check In keeps it
# As a scanner sends it: the characters and Enter a few milliseconds apart.
xdotool key --delay 5 \$(echo "$bookno" | tr 'A-Z' 'a-z' | sed 's/./& /g; s/-/minus/g') Return
sleep 1
station=\$(xdotool search --onlyvisible --name "ANNEX" | head -1)
# A note on the new record: a click in the comments, the words, Save Note.
eval "\$(xdotool getwindowgeometry --shell "\$station")"
xdotool mousemove \$((X + 750)) \$((Y + 640)) click 1
key ctrl+End
xdotool type --delay 30 " Seen by nurse."
xdotool mousemove \$((X + 963)) \$((Y + 715)) click 1
sleep 1
import -window root "$shots/station_window.png"
record_changes "\$station" 133 592 station_record_changes   # the current location's value
xdotool windowfocus --sync "\$station"
sleep 0.5
# The history from the View menu, narrowed to the booking just checked in.
key alt+v
key h
wait_for "Inmate Location History"
xdotool search --onlyvisible --name "Inmate Location History" windowfocus --sync
sleep 0.5
key Right                          # "Select Inmate By Book No:"; the list takes the focus
key shift+Tab                      # back to the booking number box
key ctrl+a
xdotool type --delay 60 "\$(echo "$bookno" | tr 'A-Z' 'a-z')"
key Return
sleep 1
import -window root "$shots/history_window.png"
record_changes "\$(xdotool search --onlyvisible --name "Inmate Location History" | head -1)" \
  60 112 history_record_changes                            # the first row of the grid
xdotool search --onlyvisible --name "Inmate Location History" windowfocus --sync
sleep 0.5
key Escape                         # closes the history
xdotool search --onlyvisible --name "ANNEX" windowfocus --sync
sleep 0.5
# A juvenile booking, Scan Only: level "XX" sees it masked.
key Tab Tab Left                   # Scan Only
xdotool key --delay 5 \$(echo "$juvenile" | tr 'A-Z' 'a-z' | sed 's/./& /g; s/-/minus/g') Return
sleep 1
import -window root "$shots/station_juvenile.png"
record_changes "\$station" 133 592 station_juvenile_record_changes
xdotool windowfocus --sync "\$station"
sleep 0.5
xdotool key alt+x                  # Exit
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

row=$(sqlite3 "$jail" "SELECT Status, Exception, Location, Active, CheckInOfficerName, Comments FROM Movelog WHERE BookNo = '$bookno'")
expected="1|2|$first_location|1|OFFICER|NOTE.  Initial check in. Seen by nurse."
if [ "$row" != "$expected" ]; then
  echo "FAIL: record of $bookno is '$row', expected '$expected'"
  cat "$work/station.log"
  exit 1
fi
audit=$(sqlite3 "$jail" "SELECT Action, LoginName, ScanSource FROM AuditLog WHERE RecordKey = (SELECT UNIQUEKEY FROM Movelog WHERE BookNo = '$bookno') ORDER BY SeqNo" | tr '\n' ' ')
if [ "$audit" != "INSERT|OFFICER|scanned UPDATE|OFFICER| " ]; then
  echo "FAIL: audit rows of $bookno are '$audit', expected 'INSERT|OFFICER|scanned UPDATE|OFFICER| '"
  exit 1
fi
for shot in station_window history_window station_record_changes history_record_changes \
  station_juvenile station_juvenile_record_changes; do
  [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
done
echo "PASS: $bookno scanned in at $first_location, $juvenile seen masked; screenshots in $shots: station_window.png, station_record_changes.png, history_window.png, history_record_changes.png, station_juvenile.png, station_juvenile_record_changes.png"
