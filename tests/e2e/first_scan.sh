#!/usr/bin/env bash
# The whole program as a user meets it, in real windows under Xvfb: a fresh
# demo site, the login dialog filled with the demo officer's password, the
# facility chosen, a Check In read back from the database, the about box and
# the help window opened; screenshots of each are kept.
# Usage: first_scan.sh <movelog> <movelog-admin> <screenshot folder>
set -euo pipefail
movelog=$1 admin=$2 shots=$3

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password=E2EPASS42
"$admin" create-site "$work/site" >/dev/null
# The officer belongs to another account, so the login dialog asks.
"$admin" seed-demo "$work/site" --bookings 30 --officer-password "$password" \
  --windows-user e2e-elsewhere >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
bookno=$(untracked_booking "$jail")
first_location=$(first_location "$jail")
mkdir -p "$shots"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb
"$movelog" >"$work/movelog.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
window() {
  timeout 30 xdotool search --sync --onlyvisible --name "\$1" | head -1 \
    || { echo "FAIL: no window \"\$1\" appeared" >&2; cat "$work/movelog.log" >&2; exit 1; }
}
key() { xdotool key --delay 100 "\$@"; sleep 0.3; }
# No window manager runs here: each window is given the keyboard by hand.
focus() { xdotool windowfocus --sync "\$1"; sleep 0.3; }

login=\$(window "^Velmora Login: Movelog\$")
focus "\$login"
xdotool type --delay 40 officer
key Return
xdotool type --delay 40 "$password"
import -window root "$shots/e2e-login.png"
key Return
focus "\$(window "Select A Facility")"
key Return                         # the first facility
station=\$(window "ANNEX")
focus "\$station"
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
key Tab Tab Tab Down               # the first current location
key Tab Tab Left                   # Check In keeps it
xdotool type --delay 60 "$bookno"
key Return
sleep 1
import -window root "$shots/e2e-check-in.png"

# The history from the View menu.
key alt+v
key h
history=\$(window "^Inmate Location History\$")
sleep 0.5
import -window root "$shots/e2e-history.png"
focus "\$history"
key Escape
focus "\$station"

# Help, About: the menu opened with the mouse on its title.
eval "\$(xdotool getwindowgeometry --shell "\$station")"
xdotool mousemove \$((X + 105)) \$((Y + 9)) click 1
sleep 0.5
key Down Down Return
about=\$(window "^About Movelog\$")
import -window root "$shots/e2e-about.png"
focus "\$about"
key Escape
focus "\$station"
key F1
window "^Movelog Help\$" >/dev/null
sleep 0.5
import -window root "$shots/e2e-help.png"
focus "\$station"
key alt+x                          # Exit
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

row=$(sqlite3 "$jail" "SELECT Status, Exception, Location, Active, CheckInOfficerName FROM Movelog WHERE BookNo = '$bookno'")
expected="1|2|$first_location|1|OFFICER"
if [ "$row" != "$expected" ]; then
  echo "FAIL: record of $bookno is '$row', expected '$expected'"
  cat "$work/movelog.log"
  exit 1
fi
echo "PASS: OFFICER signed in, $bookno checked in at $first_location; history opened; screenshots e2e-*.png in $shots"
