# Sourced by the scripts that drive a real window under Xvfb: waiting for
# windows and sending keys as an officer or a scanner would. What a failure
# shows: the files in station_logs (a glob), the windows there are, and a
# screenshot in failed_shot when it is set.

# Waits up to 30 s for a visible window whose name matches $1. Asked again
# and again rather than with --sync: a search fails outright when a window
# (the splash) goes while it looks.
wait_for() {
  local deadline=$((SECONDS + 30))
  until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      [ -z "${failed_shot:-}" ] || import -window root "$failed_shot" || true
      { echo "FAIL: no window \"$1\" appeared"
        # shellcheck disable=SC2086 # a glob of the station logs
        cat ${station_logs:-}
        xwininfo -root -tree | grep -F '"' | head -20; } >&2
      exit 1
    fi
    sleep 0.2
  done
}

# Keys as typed by hand.
key() { xdotool key --delay 100 "$@"; sleep 0.3; }

# Gives the window named $1 the keyboard.
focus() { xdotool search --onlyvisible --name "$1" windowfocus --sync; sleep 0.5; }

# A booking number as a scanner sends it: the characters and Enter a few
# milliseconds apart; then $2 seconds (default 1) for the station to answer.
scan() {
  xdotool key --delay 5 $(echo "$1" | tr 'A-Z' 'a-z' | sed 's/./& /g; s/-/minus/g') Return
  sleep "${2:-1}"
}
