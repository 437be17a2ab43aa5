#!/usr/bin/env bash
# The station's help under Xvfb: F1 opens the site's help file in its own
# viewer process (screenshot), and Escape closes it. Then the site's help
# file is replaced by one built to break the reader (contents nested 80 000
# lists deep): F1 makes the station say the file could not be shown, the
# station stays up, and the next scan is recorded.
# Usage: help_window.sh <movelog> <movelog-admin> <crafted help file> <screenshot folder>
# (HELP_WINDOW_TRACE=1 traces each step of the drive.)
set -euo pipefail
station=$1 admin=$2 crafted=$3 shots=$4

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$admin" create-site "$work/site" >/dev/null
"$admin" seed-demo "$work/site" --bookings 20 >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
bookno=$(untracked_booking "$jail")
help_file=$(find "$work/site" -name Wardex_Movelog.chm | head -1)
[ -n "$help_file" ] || { echo "FAIL: the site has no help file"; exit 1; }
mkdir -p "$shots"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb         # a real window, whatever the test runner set
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
station_logs="$work/station.log"
source "$real_window_drive"
station_up() {
  kill -0 \$pid 2>/dev/null || { echo "FAIL: the station ended \$1"; cat "$work/station.log"; exit 1; }
}
wait_for "Select A Facility"
key Return                         # the first facility
wait_for "ANNEX"
station=\$(xdotool search --onlyvisible --name "ANNEX" | head -1)
# No window manager runs here: give the station the keyboard by hand.
xdotool windowfocus --sync "\$station"
sleep 0.5

# The good file: its own viewer process shows the contents page.
key F1
wait_for "^Movelog Help\$"
help=\$(xdotool search --onlyvisible --name "^Movelog Help\$" | head -1)
pgrep -x -P \$pid movelog-help >/dev/null || { echo "FAIL: the help is not shown by a movelog-help process"; exit 1; }
sleep 1
import -window root "$shots/help_window.png"
xdotool windowfocus --sync "\$help"
key Escape
timeout 10 bash -c "while pgrep -x -P \$pid movelog-help >/dev/null; do sleep 0.2; done" \
  || { echo "FAIL: the help viewer did not end on Escape"; exit 1; }
station_up "after the good help file"

# The crafted file in its place.
cp "$crafted" "$help_file"
xdotool windowfocus --sync "\$station"
sleep 0.3
key F1
wait_for "^Error\$"
sleep 0.5
import -window root "$shots/help_refused.png"
station_up "after the crafted help file"
key Return                         # OK
sleep 0.5
xdotool windowfocus --sync "\$station"
sleep 0.3

# The next scan: a check-in at the first location, as a scanner sends it.
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
key Tab Tab Tab Down               # the first current location
key Tab Tab Left                   # Check In keeps it
scan "$bookno" 1.5
import -window root "$shots/help_then_scan.png"
station_up "after the scan"
xdotool key alt+x                  # Exit
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash ${HELP_WINDOW_TRACE:+-x} "$work/drive.sh"

first_location=$(first_location "$jail")
row=$(sqlite3 "$jail" "SELECT Location, Active FROM Movelog WHERE BookNo = '$bookno'")
if [ "$row" != "$first_location|1" ]; then
  echo "FAIL: the record of $bookno after the scan is '$row', expected '$first_location|1'"
  cat "$work/station.log"
  exit 1
fi
for shot in help_window help_refused help_then_scan; do
  [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
done
echo "PASS: help shown from the good file, the crafted one refused with the station up, $bookno checked in at $first_location after it; screenshots in $shots: help_window.png, help_refused.png, help_then_scan.png"
