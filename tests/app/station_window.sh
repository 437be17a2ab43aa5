#!/usr/bin/env bash
# The real station window under Xvfb: a booking number sent with xdotool as a
# scanner sends it (a burst of keys and Enter) is checked in and a note saved
# on it, the new record and its audit rows are read back from the database,
# the record's changes are opened from the location panel's context menu, the
# history is opened from the station and narrowed to that booking, the
# record's changes are opened again from the grid's context menu; then a
# juvenile booking is scanned by an officer whose juvenile-view level is "XX"
# and its record's changes are opened masked. Screenshots of each are kept.
# On the way, every caption is read as the window system shows it, the station
# and the history are checked to be 1024 by 768 pixels frame included, centred
# on the screen, and the site's spelling word list to be copied into the
# user's own configuration folder.
# "framed" runs under a window manager that draws frames (openbox) and checks
# the captions, sizes and spelling folder only, keeping screenshots framed_*.png.
# Usage: station_window.sh <movelog> <movelog-admin> <screenshot folder> [framed]
set -euo pipefail
station=$1 admin=$2 shots=$3 framed=$([ "${4:-}" = framed ] && echo 1 || echo 0)

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools
[ "$framed" = 0 ] || require_window_manager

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
facility=$(sqlite3 "$jail" "SELECT FACILITYID || '|' || FACILITYDESC FROM CFGFACI ORDER BY FACILITYID LIMIT 1")
station_caption="Movelog [ '${facility%%|*}' - '${facility#*|}' ] "
mkdir -p "$shots"
# The site's word list, and the user's own configuration folder without one.
printf 'Movelog\nKIVID\n' >"$work/site/Orvik.Cfg/American.adm"
export XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state" # the offline journal

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb         # a real window, whatever the test runner set
station_logs="$work/station.log"
source "$real_window_drive"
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
# The caption of the one window called \$1, exactly as the window system shows it.
caption_is() {
  local id name
  id=\$(xdotool search --onlyvisible --name "\$1" | head -1)
  name=\$(xdotool getwindowname "\$id")
  [ "\$name" = "\$2" ] || { echo "FAIL: caption '\$name', expected '\$2'"; exit 1; }
}
# The window called \$1 is 1024 by 768 frame included, centred on the 1280 by 1024 screen.
outer_size_is_1024_by_768() {
  local id left=0 right=0 top=0 bottom=0 extents info x y width height
  id=\$(xdotool search --onlyvisible --name "\$1" | head -1)
  # xwininfo, not xdotool, for a window framed by a window manager: xdotool
  # counts the offset inside the frame twice.
  info=\$(xwininfo -id "\$id")
  x=\$(sed -n 's/.*Absolute upper-left X: *//p' <<<"\$info")
  y=\$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"\$info")
  width=\$(sed -n 's/.*Width: *//p' <<<"\$info")
  height=\$(sed -n 's/.*Height: *//p' <<<"\$info")
  extents=\$(xprop -id "\$id" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
  [ -z "\$extents" ] || IFS=, read -r left right top bottom <<<"\$extents"
  local outer="\$((width + left + right))x\$((height + top + bottom))+\$((x - left))+\$((y - top))"
  echo "\$1: inside \${width}x\${height}, frame \$left,\$right,\$top,\$bottom, outside \$outer"
  [ "\$outer" = "1024x768+128+128" ] \
    || { echo "FAIL: \$1 is \$outer outside, expected 1024x768+128+128"; exit 1; }
}
# Spell Check: with no comments, or none misspelt, an information box; \$1 keeps a screenshot.
spell_check_tells_information() {
  key alt+k
  wait_for "^Information\$"
  caption_is "^Information\$" "Information"
  focus "^Information\$"
  [ -z "\${1:-}" ] || import -window root "\$1"
  key Return
  focus "ANNEX"
}
wm=
if [ "$framed" = 1 ]; then
  # Openbox runs its start-up command once it manages windows; a window
  # mapped before that may never be managed.
  openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  wm=\$!
  timeout 10 bash -c 'until [ -e "$work/wm-ready" ]; do sleep 0.2; done' \
    || { echo "FAIL: openbox did not start"; cat "$work/openbox.log"; exit 1; }
fi
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid \$wm 2>/dev/null || true' EXIT
wait_for "Select A Facility"
caption_is "Select A Facility" "Select A Facility"
focus "Select A Facility"
key Return                         # the first facility
wait_for "ANNEX"
# Without a window manager nothing gives the station the keyboard: do it by hand.
focus "ANNEX"
sleep 1                            # the frame, where one is drawn, is known by now
caption_is "ANNEX" "$station_caption"
outer_size_is_1024_by_768 "ANNEX"
if [ "$framed" = 1 ]; then
  spell_check_tells_information "$shots/framed_message.png"
  import -window root "$shots/framed_station_window.png"
  key alt+v
  key h
  wait_for "Inmate Location History"
  sleep 1
  caption_is "Inmate Location History" "Inmate Location History"
  outer_size_is_1024_by_768 "Inmate Location History"
  import -window root "$shots/framed_history_window.png"
  focus "Inmate Location History"
  key Escape
  focus "ANNEX"
  xdotool key alt+x
  timeout 10 tail --pid=\$pid -f /dev/null
  exit 0
fi
# Each choice sends the focus back to the entry box.
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: the location lists open
key Tab Tab Tab Down               # the first current location
key Tab Tab Left                   # Check In keeps it
scan "$bookno"
station=\$(xdotool search --onlyvisible --name "ANNEX" | head -1)
# A note on the new record: a click in the comments, the words, Save Note.
eval "\$(xdotool getwindowgeometry --shell "\$station")"
xdotool mousemove \$((X + 750)) \$((Y + 640)) click 1
key ctrl+End
xdotool type --delay 30 " Seen by nurse."
xdotool mousemove \$((X + 963)) \$((Y + 715)) click 1
sleep 1
import -window root "$shots/station_window.png"
spell_check_tells_information      # no spelling errors in the note
record_changes "\$station" 133 592 station_record_changes   # the current location's value
xdotool windowfocus --sync "\$station"
sleep 0.5
# The history from the View menu, narrowed to the booking just checked in.
key alt+v
key h
wait_for "Inmate Location History"
caption_is "Inmate Location History" "Inmate Location History"
outer_size_is_1024_by_768 "Inmate Location History"
focus "Inmate Location History"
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
scan "$juvenile"
import -window root "$shots/station_juvenile.png"
record_changes "\$station" 133 592 station_juvenile_record_changes
xdotool windowfocus --sync "\$station"
sleep 0.5
xdotool key alt+x                  # Exit
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

# The site's word list copied into the user's own folder, the user's spelling
# settings there under the login; nothing of the user's in the shared site folder.
own="$XDG_CONFIG_HOME/Orvik.Cfg"
cmp -s "$work/site/Orvik.Cfg/American.adm" "$own/American.adm" \
  || { echo "FAIL: American.adm was not copied into $own"; exit 1; }
grep -qx '\[OFFICER\]' "$own/spell.cfg" \
  || { echo "FAIL: $own/spell.cfg holds no settings for OFFICER"; exit 1; }
for file in spell.cfg OFFICER_sp.adl; do
  [ ! -e "$work/site/Orvik.Cfg/$file" ] || { echo "FAIL: $file written into the site folder"; exit 1; }
done
if [ "$framed" = 1 ]; then
  for shot in framed_station_window framed_history_window framed_message; do
    [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
  done
  echo "PASS: under openbox the captions are exact, the station and the history are 1024x768 frame included; screenshots in $shots: framed_station_window.png, framed_history_window.png, framed_message.png"
  exit 0
fi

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
