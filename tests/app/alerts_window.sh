#!/usr/bin/env bash
# The station's alerts in the real window under Xvfb. An inmate of one of the
# demo site's keep-separate pairs is checked out towards the place of the
# other: the warning is answered No (nothing written), then Yes (the move is
# written with the override in its note and audit row). The destination's
# transit time is 0 minutes, so the inmate is overdue a second later: the
# strip of overdue arrivals shows at the origin and, once the station's
# current location is the destination, there, where it is acknowledged.
# Screenshots of each step are kept.
# Usage: alerts_window.sh <movelog> <movelog-admin> <screenshot folder>
set -euo pipefail
station=$1 admin=$2 shots=$3

source "$(dirname "$0")/../support/real_window.sh"
require_real_window_tools

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$admin" create-site "$work/site" >/dev/null
"$admin" seed-demo "$work/site" --bookings 40 >/dev/null
jail="$work/site/Orvik.Data/JAIL.sqlite"
sql() { sqlite3 "$jail" "$@"; }
# The pair's inmate checked in somewhere moves to where the other one is
# (checked in there, or on the way there).
read -r mover partner < <(sql "SELECT CASE WHEN M1.Status = 1 THEN K.BookNo1 ELSE K.BookNo2 END,
    CASE WHEN M1.Status = 1 THEN K.BookNo2 ELSE K.BookNo1 END
  FROM KeepSeparate K JOIN Movelog M1 ON M1.BookNo = K.BookNo1 AND M1.Active = 1
  JOIN Movelog M2 ON M2.BookNo = K.BookNo2 AND M2.Active = 1
  WHERE M1.Status = 1 OR M2.Status = 1 ORDER BY K.SeparateSince LIMIT 1" | tr '|' ' ')
[ -n "${mover:-}" ] || { echo "FAIL: no keep-separate pair with an inmate checked in"; exit 1; }
origin=$(sql "SELECT Location FROM Movelog WHERE BookNo = '$mover' AND Active = 1")
destination=$(sql "SELECT CASE Status WHEN 2 THEN NextLocation ELSE Location END FROM Movelog WHERE BookNo = '$partner' AND Active = 1")
[ "$origin" != "$destination" ] || { echo "FAIL: the demo pair is already together at $origin"; exit 1; }
# Nobody else on the way from or to either place (the demo's trips arrive,
# the partner too), so the strip lists the mover alone.
sql "UPDATE Movelog SET Status = 1, Location = NextLocation, NextLocation = NULL
  WHERE Active = 1 AND Status = 2 AND BookNo <> '$mover'
    AND (Location IN ('$origin', '$destination') OR NextLocation IN ('$origin', '$destination'))"
# The place of each location in the station's lists (0 the first).
index_of() { sql "SELECT COUNT(*) FROM CFGMOVE WHERE MOVEMENT < '$1'"; }
origin_at=$(index_of "$origin") destination_at=$(index_of "$destination")
# Only the pair's warning: no capacity anywhere; overdue as soon as the inmate leaves.
for location in $(sql "SELECT replace(MOVEMENT, ' ', '~') FROM CFGMOVE"); do
  "$admin" location set "$work/site" "${location//\~/ }" --capacity "" >/dev/null
done
"$admin" location set "$work/site" "$destination" --transit 0 >/dev/null
partner_name=$(sql "SELECT LName || ', ' || FName FROM JailBook WHERE BookNo = '$partner'")
mkdir -p "$shots"

cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
cd "$work/site"
export QT_QPA_PLATFORM=xcb
station_logs="$work/station.log" failed_shot="$shots/alerts_failed.png"
source "$real_window_drive"
# Picks item \$2 (0 the first) of the list \$1 tabs away from the entry box;
# each choice sends the focus back to the entry box.
choose() {
  key \$(printf 'Tab %.0s' \$(seq "\$1")) Home
  for _ in \$(seq "\$2"); do key \$(printf 'Tab %.0s' \$(seq "\$1")) Down; done
}
"$station" OFFICER FA >"$work/station.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wait_for "Select A Facility"
focus "Select A Facility"
key Return
wait_for "ANNEX"
focus "ANNEX"
key Tab Tab Right                  # Check In
key Tab Tab Right                  # Check Out: both lists open
choose 3 $origin_at
choose 4 $destination_at
scan "$mover"
wait_for "^Warning\$"
import -window root "$shots/alerts_warning.png"
focus "^Warning\$"; key Return
wait_for "^Confirm"
import -window root "$shots/alerts_question_no.png"
focus "^Confirm"; key n
focus "ANNEX"
rows=\$(sqlite3 "$jail" "SELECT COUNT(*) FROM Movelog WHERE BookNo = '$mover' AND Status = 2")
[ "\$rows" = 0 ] || { echo "FAIL: the move answered No was written"; exit 1; }
scan "$mover"
wait_for "^Warning\$"
focus "^Warning\$"; key Return
wait_for "^Confirm"
focus "^Confirm"; key y
focus "ANNEX"
sleep 2                            # past the transit time of 0 minutes
import -window root "$shots/alerts_strip_origin.png"
choose 3 $destination_at           # the station now stands at the destination
sleep 1
import -window root "$shots/alerts_strip_destination.png"
key alt+w                          # Acknowledge
sleep 1
import -window root "$shots/alerts_acknowledged.png"
xdotool key alt+x
timeout 10 tail --pid=\$pid -f /dev/null
DRIVE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh"

row=$(sql "SELECT Status, Location, NextLocation FROM Movelog WHERE BookNo = '$mover' AND Active = 1")
[ "$row" = "2|$origin|$destination" ] || { echo "FAIL: $mover's record is '$row', expected '2|$origin|$destination'"; cat "$work/station.log"; exit 1; }
comments=$(sql "SELECT Comments FROM Movelog WHERE BookNo = '$mover' AND Active = 1")
case "$comments" in
  *"NOTE.  Warning overridden by OFFICER"*"must be kept separate from $partner_name ($partner)"*) ;;
  *) echo "FAIL: no override in the note of $mover's record: '$comments'"; exit 1 ;;
esac
changes=$(sql "SELECT Changes FROM AuditLog WHERE TableName = 'Movelog' AND RecordKey = (SELECT UNIQUEKEY FROM Movelog WHERE BookNo = '$mover' AND Active = 1) ORDER BY SeqNo DESC LIMIT 1")
case "$changes" in *"Warning overridden by OFFICER"*) ;; *) echo "FAIL: the move's audit row lacks the override: $changes"; exit 1 ;; esac
acknowledged=$(sql "SELECT OfficerName || '|' || Location FROM OverdueAcknowledgements WHERE BookNo = '$mover'")
[ "$acknowledged" = "OFFICER|$destination" ] || { echo "FAIL: acknowledgement '$acknowledged', expected 'OFFICER|$destination'"; exit 1; }
[ "$(sql "SELECT COUNT(*) FROM AuditLog WHERE TableName = 'OverdueAcknowledgements'")" = 1 ] \
  || { echo "FAIL: the acknowledgement has no audit row"; exit 1; }
for shot in alerts_warning alerts_question_no alerts_strip_origin alerts_strip_destination alerts_acknowledged; do
  [ -s "$shots/$shot.png" ] || { echo "FAIL: no screenshot $shot.png"; exit 1; }
done
echo "PASS: $mover checked out from $origin to $destination past $partner: No wrote nothing, Yes wrote the override; overdue at both stations, acknowledged at $destination; screenshots in $shots: alerts_*.png"
