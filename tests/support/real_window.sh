# Shared by the real-window scripts: the tools they need and the demo-site
# facts they start from.

# Exits 77 (CTest's skip) when a tool of the real-window run is missing.
require_real_window_tools() {
  local tool
  for tool in xvfb-run xdotool xprop xwininfo import sqlite3; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (real-window runs need Xvfb, xdotool, x11-utils, ImageMagick, sqlite3)"
      exit 77
    fi
  done
}

# A booking that has never been tracked, so its check-in is the first record.
untracked_booking() {
  local bookno
  bookno=$(sqlite3 "$1" "SELECT BookNo FROM JailBook WHERE BookNo NOT IN (SELECT BookNo FROM Movelog) ORDER BY BookNo LIMIT 1")
  [ -n "$bookno" ] || { echo "FAIL: the demo site has no untracked booking" >&2; exit 1; }
  echo "$bookno"
}

# The location the station's lists offer first.
first_location() {
  sqlite3 "$1" "SELECT MOVEMENT FROM CFGMOVE ORDER BY MOVEMENT, DESCRIPT LIMIT 1"
}

# Exits 77 when the window manager of the framed run is missing.
require_window_manager() {
  if ! command -v openbox >/dev/null; then
    echo "SKIP: openbox is not installed (the framed run needs a window manager that draws frames)"
    exit 77
  fi
}

# The helpers a drive script sources inside Xvfb.
real_window_drive="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/real_window_drive.sh"
