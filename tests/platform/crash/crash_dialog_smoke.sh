#!/bin/sh
# Drives crash_dialog_demo on the X display it is given (run under xvfb-run):
# waits for the error dialog, screenshots it, presses Continue, screenshots
# the failure it reports, closes it and ends the program.
# usage: crash_dialog_smoke.sh DEMO STATE_FOLDER SCREENSHOT_FOLDER
set -eu
demo=$1 state=$2 shots=$3
"$demo" "$state" &
pid=$!
dialog=$(timeout 30 xdotool search --sync --name '^Movelog - Error$' | head -n 1)
sleep 1
import -window root "$shots/crash-dialog.png"
xdotool windowfocus --sync "$dialog" key Return
# The refused connection keeps the report; the dialog then says why.
timeout 30 sh -c "until ls '$state'/unsent/*.zip >/dev/null 2>&1; do sleep 0.2; done"
sleep 1
import -window root "$shots/crash-dialog-send-failed.png"
xdotool windowfocus --sync "$dialog" key Return
sleep 1
kill "$pid"
wait "$pid" || true
